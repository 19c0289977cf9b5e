// Round-trip fuzz target: arbitrary data packed by the PPM encoder at an
// order chosen by the first byte (1 MiB model, so restarts come quickly)
// must come back unchanged through the Decompressor. The encoder may refuse
// (a model state it cannot code from); anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    int order = 2 + data[0] % 63;
    std::vector<uint8_t> packed;
    if (!vok::ppm_encode(data + 1, size - 1, order, 1, packed)) return 0;
    vok::MemorySource src(packed.data(), packed.size());
    Sink sink;
    vok::Decompressor dec(src, sink, vok::kSystemBlocks);
    if (!dec.init()) std::abort();
    dec.set_expected_size(int64_t(size - 1));
    dec.run(vok::lz::kVersion29, false);
    if (dec.out_of_memory() || sink.out != std::vector<uint8_t>(data + 1, data + size)) std::abort();
    return 0;
}
