// FilterScheduler: filter records and the filtered flush of the window.
#include "decode/filter_scheduler.h"

#include <cstdlib>
#include <new>

namespace vok {

namespace {

// A new T on the C heap, or nullptr when there is no room.
template <typename T>
T* make_object() {
    // Placement new on malloc makes a failed allocation return nullptr instead of throwing, and
    // T() value-initialises the object.
    void* p = std::malloc(sizeof(T));
    return p ? new (p) T() : nullptr;
}

template <typename T>
void destroy_object(T* p) {
    if (!p) return;
    p->~T();
    std::free(p);
}

void put32(uint8_t* p, uint32_t v) { vm_write32(p, v); }

}  // namespace

// Every program and pending filter is destroyed. A pending filter points into a program's code, so
// both lists go together.
void FilterScheduler::reset() {
    for (size_t i = 0; i < programs_.size(); i++) destroy_object(programs_[i]);
    for (size_t i = 0; i < pending_.size(); i++) destroy_object(pending_[i]);
    programs_.resize(0);
    pending_.resize(0);
    lengths_.resize(0);
    last_program_ = 0;
    out_of_memory_ = false;
}

uint8_t* FilterScheduler::body_buffer(size_t n) {
    // A record may declare an empty body (a 16-bit length of 0): it still
    // needs a buffer, or the missing one reads as a failed allocation.
    if (n == 0) n = 1;
    // The shared buffer only grows. A failure is recorded in out_of_memory_ before nullptr is
    // returned.
    if (body_.size() < n && !body_.resize(n)) {
        out_of_memory_ = true;
        return nullptr;
    }
    return body_.data();
}

// Slots emptied by drop_pending stay in the list as null until the next record compacts it.
bool FilterScheduler::has_pending() const {
    for (size_t i = 0; i < pending_.size(); i++)
        if (pending_[i]) return true;
    return false;
}

void FilterScheduler::drop_pending(size_t slot) {
    destroy_object(pending_[slot]);
    pending_[slot] = nullptr;
}

// The flag bits read below are 0x80 for a program number, 0x40 to add 258 to the start, 0x20 for
// an explicit length, 0x10 for a register mask and 0x08 for extra data. Without 0x80 the record
// reuses the last program. Number 0 clears everything and starts at program 0, and number p means
// index p-1.
bool FilterScheduler::parse_record(uint8_t flags, const uint8_t* body, size_t n, uint32_t out_pos,
                                   uint32_t flushed_pos) {
    if (!machine_.init()) return oom();
    FilterBitReader& in = reader_;
    if (!in.load(body, n < kMaxRecordBody ? n : kMaxRecordBody)) return oom();

    uint32_t index;
    if (flags & 0x80) {
        uint32_t p = in.read_number();
        if (p == 0) {
            reset();
            index = 0;
        } else {
            index = p - 1;
        }
    } else {
        index = uint32_t(last_program_);
    }
    // An index equal to the count adds a program. A larger one rejects the record without counting
    // as out of memory.
    if (index > programs_.size() || index > lengths_.size()) return false;

    last_program_ = int32_t(index);
    bool new_program = index == programs_.size();
    FilterProgram* prog;
    if (new_program) {
        prog = make_object<FilterProgram>();
        // Until its code is read the program is a bare ret.
        if (!prog || !prog->code.instructions.push_back(vm_ret()) || !programs_.push_back(prog)) {
            destroy_object(prog);
            return oom();
        }
        // lengths_ runs parallel to programs_, one entry per program.
        if (!lengths_.push_back(0)) {
            programs_.resize(index);  // shrinking cannot fail
            destroy_object(prog);
            return oom();
        }
    } else {
        prog = programs_[index];
        prog->run_count++;
    }

    // Place the new filter: compact the list, then take the first free slot.
    size_t filled = 0;
    // Compaction keeps the order. For example, A, null, B becomes A, B, null, and the new filter
    // takes slot 2.
    for (size_t i = 0; i < pending_.size(); i++)
        if (pending_[i]) pending_[filled++] = pending_[i];
    for (size_t i = filled; i < pending_.size(); i++) pending_[i] = nullptr;
    PendingFilter* f = make_object<PendingFilter>();
    if (!f) return oom();
    size_t slot = filled;
    if (slot < pending_.size()) {
        pending_[slot] = f;
    } else if (!pending_.push_back(f)) {
        destroy_object(f);
        return oom();
    }
    // Both failure paths remove the half-built filter from its slot.
    auto fail = [&] {
        drop_pending(slot);
        return false;
    };
    auto fail_out_of_memory = [&] {
        drop_pending(slot);
        return oom();
    };

    f->run_count = prog->run_count;
    // The start is an offset from out_pos and wraps around the window.
    uint32_t s = in.read_number();
    if (flags & 0x40) s += 258;
    f->block_start = (out_pos + s) & lz::kWindowMask;
    // Without 0x20 the length of this program's previous record is reused.
    f->block_length = (flags & 0x20) ? in.read_number() : lengths_[index];
    // This is true when the start, counted forward from out_pos, reaches flushed_pos after
    // wrapping around the window. With 100 unflushed bytes, any offset from window size minus 100
    // upward qualifies, and the next flush passes this filter over once.
    f->skip_once = flushed_pos != out_pos && s >= ((flushed_pos - out_pos) & lz::kWindowMask);
    lengths_[index] = f->block_length;

    // R3, R4 and R5 get defaults, and the 0x10 mask can override any of R0 to R6, with bit i
    // meaning Ri. R6 is set when the filter runs.
    uint32_t* r = f->regs;
    r[3] = kVmGlobalBase;
    r[4] = f->block_length;
    r[5] = uint32_t(f->run_count);
    if (flags & 0x10) {
        uint32_t mask = in.get_bits(7);
        for (int i = 0; i < 7; i++)
            if (mask & (1u << i)) r[i] = in.read_number();
    }

    // Only a new program carries code. Its length must be from 1 to 0xFFFF and fit in the rest of
    // the body. The bytes are read bit by bit, since the reader need not be at a byte boundary.
    if (new_program) {
        uint32_t len = in.read_number();
        if (len == 0 || len >= 0x10000 || len > in.bytes_left()) return fail();
        ByteBuffer code(len);
        // A buffer shorter than requested is treated as a failed allocation.
        if (code.size() != len) return fail_out_of_memory();
        for (uint32_t i = 0; i < len; i++) code[i] = uint8_t(in.get_bits(8));
        if (!machine_.prepare(code.data(), len, prog->code)) return fail_out_of_memory();
    }

    // The filter points into its program's code, so that code must outlive the filter.
    f->code = &prog->code;
    size_t static_size = prog->code.static_data.size();
    // Each filter takes its own copy of the static data, and only when it is between 1 and 8191
    // bytes.
    if (static_size >= 1 && static_size <= 8191 &&
        !f->static_data.append(prog->code.static_data.data(), static_size))
        return fail_out_of_memory();

    uint32_t data_len = 0;
    if (flags & 0x08) {
        data_len = in.read_number();
        if (data_len >= 0x10000 || data_len > in.bytes_left()) return fail();
    }
    // The global block is the 0x40-byte header followed by the extra data. R0 to R6 go at 0x00 to
    // 0x18, the block length at 0x1C and the run count at 0x2C. The file position at 0x24 and 0x28
    // is written by run_filter.
    if (!f->global.resize(kVmGlobalHeaderSize + data_len)) return fail_out_of_memory();
    uint8_t* g = f->global.data();
    for (int i = 0; i < 7; i++) put32(g + 4 * i, r[i]);
    put32(g + 0x1C, f->block_length);
    put32(g + 0x2C, uint32_t(f->run_count));
    for (uint32_t i = 0; i < data_len; i++) g[kVmGlobalHeaderSize + i] = uint8_t(in.get_bits(8));
    return true;
}

// R6 and global offset 0x24 get the low 32 bits of the output position, and 0x28 gets the high 32
// bits.
FilterRange FilterScheduler::run_filter(PendingFilter& f, uint64_t produced) {
    f.regs[6] = uint32_t(produced);
    put32(f.global.data() + 0x24, uint32_t(produced));
    put32(f.global.data() + 0x28, uint32_t(produced >> 32));
    return machine_.execute(*f.code, f.regs, f.global.data(), f.global.size(), f.static_data.data(),
                            f.static_data.size());
}

void FilterScheduler::flush(const uint8_t* window, uint32_t out_pos, uint32_t& flushed_pos,
                            FilterOutput& out) {
    // avail is the number of decoded bytes between the flush point and out_pos, measured around
    // the ring.
    uint32_t start = flushed_pos;
    uint32_t avail = (out_pos - start) & lz::kWindowMask;
    for (size_t i = 0; i < pending_.size(); i++) {
        PendingFilter* f = pending_[i];
        if (!f) continue;
        if (f->skip_once) {
            f->skip_once = false;
            continue;
        }
        uint32_t block_start = f->block_start;
        uint32_t block_length = f->block_length;
        // A filter whose block starts outside the unflushed data waits for a later flush. For
        // example, start 100, out_pos 300 and block_start 400 give 300, which is at least 200, so
        // it waits.
        if (((block_start - start) & lz::kWindowMask) >= avail) continue;
        // Unfiltered bytes before the block are written first.
        if (start != block_start) {
            out.write_window(start, block_start);
            start = block_start;
            avail = (out_pos - start) & lz::kWindowMask;
        }
        // The block is not fully decoded yet. Flushing stops here and clears skip_once on this
        // filter and every later one, so they are considered next time.
        if (block_length > avail) {
            for (size_t j = i; j < pending_.size(); j++)
                if (pending_[j]) pending_[j]->skip_once = false;
            flushed_pos = start;
            return;
        }
        // The machine exists once a record was parsed; without it the
        // filter cannot run and nothing more goes out.
        if (!machine_.init()) {
            out_of_memory_ = true;
            flushed_pos = start;
            return;
        }
        uint32_t end = (start + block_length) & lz::kWindowMask;
        // A block that is contiguous or ends exactly at the window end is copied in one piece.
        // Otherwise it is copied in two: with start at window size minus 10 and length 30, 10
        // bytes come from the end and 20 from the window start.
        if (start < end || end == 0) {
            machine_.set_memory(0, window + start, block_length);
        } else {
            uint32_t first = lz::kWindowSize - start;
            machine_.set_memory(0, window + start, first);
            machine_.set_memory(first, window, end);
        }
        // All chained filters on this block see the same output position, the one before the
        // block's output.
        uint64_t produced = out.produced();
        FilterRange range = run_filter(*f, produced);
        drop_pending(i);
        // A following filter on the same block, whose length equals the previous output size, runs
        // on that output. The output is moved to memory offset 0 first.
        while (i + 1 < pending_.size()) {
            PendingFilter* next = pending_[i + 1];
            if (!next || next->block_start != block_start || next->block_length != range.size ||
                next->skip_once)
                break;
            machine_.set_memory(0, machine_.memory() + range.offset, range.size);
            range = run_filter(*next, produced);
            drop_pending(i + 1);
            i++;
        }
        out.write_filtered(machine_.memory() + range.offset, range.size);
        // The flush continues right after the block, in window positions.
        start = end;
        avail = (out_pos - end) & lz::kWindowMask;
    }
    // The remaining plain bytes are written up to out_pos.
    out.write_window(start, out_pos);
    flushed_pos = out_pos;
}

}  // namespace vok
