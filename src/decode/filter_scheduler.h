// FilterScheduler: the filter state of a Decompressor. It parses filter
// records (program list, remembered block lengths, pending applications) and,
// when finished window data is handed on, runs each pending filter whose block
// is complete and writes the filter's output in place of the block.
//
// The scheduler does not own the window or the output: `flush` receives the
// window and positions and talks to the output through FilterOutput. The
// window is the decoder's (lz::kWindowSize bytes, positions wrap with
// lz::kWindowMask).
//
// Memory that cannot be had (programs, pending filters, their buffers, the
// machine's memory) fails the record or the flush and sets out_of_memory();
// the decoder then stops, as it does for a damaged record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/codec_io.h"
#include "decode/filter_machine.h"
#include "decode/lz_format.h"
#include "fsys/byte_buffer.h"

namespace vok {

constexpr uint32_t kMaxRecordBody = 32768;  // record bytes the parser looks at

// The output side of a flush, implemented by the Decompressor.
class FilterOutput {
public:
    // Hands on window bytes start..end-1 (wrapping at the window's end),
    // subject to the file's expected size.
    virtual void write_window(uint32_t start, uint32_t end) = 0;
    // Hands on a filter's output in full and counts it as produced.
    virtual void write_filtered(const uint8_t* data, uint32_t size) = 0;
    // Bytes of the current file handed on so far.
    virtual uint64_t produced() const = 0;

protected:
    ~FilterOutput() = default;
};

struct FilterProgram {
    FilterCode code;
    int32_t run_count = 0;
};

struct PendingFilter {
    uint32_t block_start = 0;
    uint32_t block_length = 0;
    int32_t run_count = 0;
    bool skip_once = false;
    uint32_t regs[7] = {};
    ByteBuffer global;
    ByteBuffer static_data;
    FilterCode* code = nullptr;
};

class FilterScheduler {
public:
    // The machine's memory comes from `blocks`, which must outlive the scheduler.
    explicit FilterScheduler(const BlockAllocator& blocks = kSystemBlocks) : machine_(blocks) {}
    FilterScheduler(const FilterScheduler&) = delete;
    FilterScheduler& operator=(const FilterScheduler&) = delete;
    ~FilterScheduler() { reset(); }

    // Forgets all programs, pending filters and lengths (full reset) and
    // clears out_of_memory().
    void reset();

    // Parses one record: `flags` and the n body bytes (either record form
    // yields these). out_pos / flushed_pos are the decoder's window positions.
    // False means a damaged record or, with out_of_memory(), memory that
    // could not be had; either way the decoder stops.
    bool parse_record(uint8_t flags, const uint8_t* body, size_t n, uint32_t out_pos,
                      uint32_t flushed_pos);

    // Body length from the flags and the bytes that follow them: `next_byte`
    // yields the next 8-bit field (the LZ form reads bits, the PPM form symbols).
    // Returns the length 0..65535, or -1 when next_byte reports failure (< 0).
    template <typename NextByte>
    static int32_t body_length(uint8_t flags, NextByte next_byte) {
        int32_t n = (flags & 7) + 1;
        if (n == 7) {
            int32_t b = next_byte();
            if (b < 0) return -1;
            n = 7 + b;
        } else if (n == 8) {
            int32_t hi = next_byte();
            if (hi < 0) return -1;
            int32_t lo = next_byte();
            if (lo < 0) return -1;
            n = hi << 8 | lo;
        }
        return n;
    }

    // A buffer for the record body, at least n bytes (the caller fills it);
    // nullptr, with out_of_memory() set, when there is no room.
    uint8_t* body_buffer(size_t n);

    // True once an allocation failed, until reset().
    bool out_of_memory() const { return out_of_memory_; }

    bool has_pending() const;

    // Hands on window data from flushed_pos to out_pos, running every pending
    // filter whose block is complete; flushed_pos moves to where it stopped
    // (also where a filter could not run for want of the machine's memory:
    // out_of_memory() tells).
    void flush(const uint8_t* window, uint32_t out_pos, uint32_t& flushed_pos, FilterOutput& out);

    // Runs f in the machine and returns its output range in machine memory.
    FilterRange run_filter(PendingFilter& f, uint64_t produced);

    FilterMachine& machine() { return machine_; }
    size_t program_count() const { return programs_.size(); }
    const FilterProgram* program(size_t i) const { return programs_[i]; }
    size_t pending_slots() const { return pending_.size(); }
    const PendingFilter* pending(size_t i) const { return pending_[i]; }
    int32_t last_program_index() const { return last_program_; }

private:
    void drop_pending(size_t slot);
    bool oom() {
        out_of_memory_ = true;
        return false;
    }

    FilterMachine machine_;
    GrowBuffer<FilterProgram*> programs_;
    GrowBuffer<uint32_t> lengths_;
    GrowBuffer<PendingFilter*> pending_;  // nullptr marks an empty slot
    int32_t last_program_ = 0;
    FilterBitReader reader_;
    ByteBuffer body_;
    bool out_of_memory_ = false;
};

}  // namespace vok
