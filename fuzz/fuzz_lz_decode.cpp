// Fuzz target: arbitrary bytes as packed LZ data. The first byte picks the
// file size limit and whether a second, solid file follows in the rest of
// the input. The decoder must stay inside its buffers, never hand on more
// than the file size, and never take damaged data for a lack of memory
// (only a block the pool refused, fuzz_support.h, may be reported as one).
// An input that starts with the archive marker is a whole archive instead,
// tested entry by entry (archive_input.h).
// Inputs up to 16 KiB (fuzz-max-len: 16384): small archives, raw streams.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive_input.h"
#include "decode/decompressor.h"

namespace {

class Source : public vok::PackedSource {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int read_packed(uint8_t* dst, int count) override {
        if (count <= 0 || count % 16 != 0) std::abort();
        size_t n = size - pos < size_t(count) ? size - pos : size_t(count);
        std::memcpy(dst, data + pos, n);
        pos += n;
        return int(n);
    }
};

class Sink : public vok::UnpackedSink {
public:
    size_t total = 0;
    void write_unpacked(const uint8_t* p, size_t n) override {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < n; i++) sum = uint8_t(sum + p[i]);  // touch every byte
        total += n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (vok_fuzz::starts_with_marker(data, size)) {
        vok_fuzz::test_archive(data, size, "lz-decode");
        return 0;
    }
    if (size < 1) return 0;
    // A new decompressor per input, so that no state (the PPM model above
    // all) carries over from the input before; its window comes from the
    // pool, zeroed.
    vok_fuzz::BlockPool::clear_refused();
    static Source source;
    static Sink sink;
    static vok_fuzz::Renewed<vok::Decompressor> renewed;
    vok::Decompressor* dec = &renewed.make(source, sink, vok_fuzz::kPooledBlocks);
    if (!dec->init()) std::abort();
    uint8_t mode = data[0];
    data++;
    size--;
    int64_t limit = int64_t(mode & 0x3F) << 12;
    size_t first = size;
    if (mode & 0x80) first = size / 2;

    source.data = data;
    source.size = first;
    source.pos = 0;
    sink.total = 0;
    dec->set_expected_size(limit);
    dec->run((mode & 0x40) ? vok::lz::kVersion36 : vok::lz::kVersion29, false);
    if (int64_t(sink.total) > limit || (dec->out_of_memory() && !vok_fuzz::BlockPool::refused())) std::abort();

    if (mode & 0x80) {
        source.data = data + first;
        source.size = size - first;
        source.pos = 0;
        sink.total = 0;
        dec->run(vok::lz::kVersion29, true);
        if (int64_t(sink.total) > limit || (dec->out_of_memory() && !vok_fuzz::BlockPool::refused())) std::abort();
    }
    return 0;
}
