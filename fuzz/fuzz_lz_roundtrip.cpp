// Fuzz target: arbitrary bytes through the LzEncoder at the level (and with
// or without the filter stage) chosen by the first byte, then through the
// Decompressor; the output must equal the input. The second byte splits the
// input into two solid files.
// One encoder per level and filter choice serves every input, reset before
// each (a new history, the match finder's tables cleared where the input
// before used them): no state carries over, and a small input costs no new
// tables.
// Inputs up to 4 KiB (fuzz-max-len: 4096): every match length fits, and files
// from 1 KiB on are planned for filters; the parse of levels 4 and 5 costs
// time in proportion to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/decompressor.h"
#include "pack/lz_encoder.h"

namespace {

class Sink : public vok::UnpackedSink {
public:
    std::vector<uint8_t> data;
    void write_unpacked(const uint8_t* p, size_t n) override { data.insert(data.end(), p, p + n); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vok::MemorySource source;
    static std::vector<uint8_t> packed;
    static Sink sink;
    static vok::Decompressor* dec = [] {
        auto* d = new vok::Decompressor(source, sink, vok::kSystemBlocks);
        if (!d->init()) std::abort();
        return d;
    }();
    static vok::LzEncoder* encoders[10] = {};
    if (size < 2) return 0;
    int level = 1 + data[0] % 5;
    // The filter stage's planning packs trial samples with encoders of its
    // own, which costs more than a small input; only every other level
    // choice plans filters.
    bool filters = (data[0] / 5) % 2 != 0;
    int slot = (level - 1) * 2 + (filters ? 1 : 0);
    if (!encoders[slot]) encoders[slot] = new vok::LzEncoder(vok::EncodeOptions{level, filters});
    vok::LzEncoder& enc = *encoders[slot];
    enc.reset();
    size_t split = size > 2 ? data[1] % (size - 1) : 0;
    data += 2;
    size -= 2;
    const uint8_t* parts[2] = {data, data + split};
    size_t sizes[2] = {split, size - split};
    for (int i = 0; i < 2; i++) {
        packed.clear();
        enc.encode(parts[i], sizes[i], i == 1, packed);
        source.reset(packed.data(), packed.size());
        sink.data.clear();
        dec->set_expected_size(int64_t(sizes[i]));
        dec->run(vok::lz::kVersion29, i == 1);
        if (dec->out_of_memory() || sink.data.size() != sizes[i] ||
            (sizes[i] && std::memcmp(sink.data.data(), parts[i], sizes[i]) != 0))
            std::abort();
    }
    return 0;
}
