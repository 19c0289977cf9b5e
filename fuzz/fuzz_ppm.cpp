// Fuzz target for PPM blocks: arbitrary bytes as a sequence of block headers
// and range-coded data. Each block decodes until the model reports damage or
// a symbol budget runs out, then the next header is read from where the
// range decoder stopped (continuations, order-1 releases and heap reuse all
// come up). The first header's memory byte is reduced so that runs stay fast.
// A header the model refuses must never be taken for a lack of memory (only
// a heap the pool refused may be reported as one).
// The model heap comes from a pool that keeps it for the next input (handed
// back zeroed). An input that starts with the archive marker is a whole
// archive instead, tested entry by entry (archive_input.h).
// Inputs up to 16 KiB (fuzz-max-len: 16384): small archives, raw blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive_input.h"
#include "decode/ppm_decoder.h"

namespace {

struct FuzzSource {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t next_byte() { return p < end ? *p++ : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (vok_fuzz::starts_with_marker(data, size)) {
        vok_fuzz::test_archive(data, size, "ppm");
        return 0;
    }
    // The first byte picks the memory (1..4 MiB for every reset header).
    if (size < 2) return 0;
    const uint8_t memory = data[0] & 3;
    std::vector<uint8_t> copy(data + 1, data + size);
    // Keep the first header's memory small; later headers may ask for up
    // to 256 MiB, which the pool refuses above 8 MiB (a lack of memory the
    // decoder must report as such).
    if (copy.size() > 1 && (copy[0] & 0x20) != 0) copy[1] = memory;
    vok_fuzz::BlockPool::clear_refused();
    FuzzSource src{copy.data(), copy.data() + copy.size()};
    vok::PpmDecoder<FuzzSource> dec(src, vok_fuzz::kPooledBlocks);
    int budget = 6000;  // symbols per input, over all blocks
    for (int block = 0; block < 8 && src.p < src.end && budget > 0; block++) {
        int32_t escape = 2;
        if (!dec.start_block(escape)) {
            if (dec.out_of_memory() && !vok_fuzz::BlockPool::refused()) std::abort();
            continue;
        }
        for (int i = 0; budget > 0; i++, budget--) {
            if (dec.next_symbol() < 0) break;
            if (src.p >= src.end && i > 64) break;
        }
    }
    return 0;
}
