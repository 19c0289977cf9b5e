// Round-trip fuzz target: arbitrary data packed by the PPM encoder at an
// order chosen by the first byte's low bits (the smallest model, so restarts
// come quickly) must come back unchanged through the Decompressor. The
// encoder may refuse (a model state it cannot code from); anything else is a
// finding.
// One encoder per order and one decompressor serve every input: each input
// starts a new model in both (the block header's reset), whose heap is kept
// from the input before. Fuzz builds shrink the model's heap to a sixteenth
// (64 KiB here), so that high orders run it out, and the allocator's rare
// paths run, within an input.
// Inputs up to 2 KiB (fuzz-max-len: 2048): the coders' time grows with the
// input, and with the small heap 2 KiB reach every edge that 4 KiB did.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/decompressor.h"
#include "pack/ppm_encoder.h"

namespace {

class Sink : public vok::UnpackedSink {
public:
    void write_unpacked(const uint8_t* p, size_t n) override { out.insert(out.end(), p, p + n); }
    std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::unique_ptr<vok::PpmEncoder> encoders[65];
    static std::vector<uint8_t> packed;
    static vok::MemorySource src;
    static Sink sink;
    static vok::Decompressor* dec = [] {
        auto* d = new vok::Decompressor(src, sink, vok::kSystemBlocks);
        if (!d->init()) std::abort();
        return d;
    }();
    int order = 2 + (data[0] & 0x7F) % 63;
    if (!encoders[order]) encoders[order] = std::make_unique<vok::PpmEncoder>(order, 1);
    vok::PpmEncoder& enc = *encoders[order];
    enc.reset_model();
    // Long matches as the encoder uses them (orders up to 12) only with the
    // first byte's top bit: their finder clears a 4 MiB table per file, more
    // than coding a small input costs.
    enc.set_long_matches((data[0] & 0x80) != 0 && order <= vok::kPpmMaxMatchOrder);
    packed.clear();
    if (!enc.encode(data + 1, size - 1, packed)) return 0;
    src.reset(packed.data(), packed.size());
    sink.out.clear();
    dec->set_expected_size(int64_t(size - 1));
    dec->run(vok::lz::kVersion29, false);
    if (dec->out_of_memory() || sink.out.size() != size - 1 ||
        (size > 1 && std::memcmp(sink.out.data(), data + 1, size - 1) != 0))
        std::abort();
    return 0;
}
