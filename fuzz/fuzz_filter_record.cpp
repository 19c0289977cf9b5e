// Fuzz target: arbitrary bytes as a sequence of filter records, each
// followed by some decoded bytes and a flush. Input layout, repeated:
//   flags, body length (1 byte), body, count of bytes to produce (2 bytes).
// Records may name any program, length or offset; the scheduler must keep
// its lists consistent, never read or write outside the window or the
// machine, hand on each window byte at most once per pass, and never take a
// damaged record for a lack of memory. The machine's memory comes from a
// pool that keeps it for the next input (handed back zeroed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/filter_scheduler.h"
#include "fuzz_support.h"

namespace {

class Output : public vok::FilterOutput {
public:
    uint64_t produced_bytes = 0;
    void write_window(uint32_t start, uint32_t end) override {
        if (start >= vok::lz::kWindowSize || end >= vok::lz::kWindowSize) std::abort();
        produced_bytes += (end - start) & vok::lz::kWindowMask;
    }
    void write_filtered(const uint8_t* data, uint32_t size) override {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; i++) sum = uint8_t(sum + data[i]);
        produced_bytes += size;
    }
    uint64_t produced() const override { return produced_bytes; }
};

std::vector<uint8_t>& window() {
    static std::vector<uint8_t> w(vok::lz::kWindowSize, 0x5A);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vok::FilterScheduler s(vok_fuzz::kPooledBlocks);  // the machine's memory kept across inputs
    Output out;
    uint32_t out_pos = vok::lz::kWindowSize - 1000;  // passes the window's end early
    uint32_t flushed_pos = out_pos;
    size_t pos = 0;
    while (pos + 2 <= size) {
        uint8_t flags = data[pos];
        size_t n = data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        bool ok = s.parse_record(flags, data + pos, n, out_pos, flushed_pos);
        pos += n;
        if (s.out_of_memory()) std::abort();
        if (!ok) break;
        uint32_t produce = 0;
        if (pos + 2 <= size) {
            produce = (uint32_t(data[pos]) << 8 | data[pos + 1]) * 4;
            pos += 2;
        }
        // Produce in steps, flushing as the decoder does before the window
        // catches up with unflushed data.
        while (produce > 0) {
            uint32_t room = (flushed_pos - out_pos - 1) & vok::lz::kWindowMask;
            uint32_t step = produce < room ? produce : room;
            if (room < 260) {
                s.flush(window().data(), out_pos, flushed_pos, out);
                if (((flushed_pos - out_pos - 1) & vok::lz::kWindowMask) < 260) break;  // stuck on a block
                continue;
            }
            out_pos = (out_pos + step) & vok::lz::kWindowMask;
            produce -= step;
        }
    }
    s.flush(window().data(), out_pos, flushed_pos, out);
    return 0;
}
