// Filter records and the filtered flush: program reuse, remembered lengths,
// program number 0, chains, incomplete blocks, the window end, skip_once,
// solid continuation, failed records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/filter_scheduler.h"
#include "pack/filter_asm.h"
#include "pack/filter_record.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes program(const char* src) {
    AssembledFilter a = assemble_filter(src);
    EXPECT_TRUE(a.ok) << a.error;
    return a.bytes;
}

// Inverts every byte of the block in place.
const char* kInvert = R"(
    loop:
        cmp   r1, r4
        jae   done
        not.b [r1]
        inc   r1
        jmp   loop
    done:
)";
// Output: the first half of the block, each byte plus R0.
const char* kHalfPlus = R"(
        shr   r4, 1
        mov   [r3+0x1C], r4
    loop:
        cmp   r1, r4
        jae   done
        add.b [r1], r0
        inc   r1
        jmp   loop
    done:
)";
// Writes R6 (the file position) and R5 (the run count) over the block's
// first eight bytes.
const char* kStamp = R"(
        mov   [0], r6
        mov   [4], r5
)";

// The decoder side of a test: a window, the positions and the output.
struct Harness : FilterOutput {
    FilterScheduler s;
    Bytes window = Bytes(lz::kWindowSize, 0);
    uint32_t out_pos = 0;
    uint32_t flushed_pos = 0;
    Bytes out;
    uint64_t produced_count = 0;

    void write_window(uint32_t start, uint32_t end) override {
        if (start <= end) {
            out.insert(out.end(), window.begin() + start, window.begin() + end);
            produced_count += end - start;
        } else {
            out.insert(out.end(), window.begin() + start, window.end());
            out.insert(out.end(), window.begin(), window.begin() + end);
            produced_count += lz::kWindowSize - start + end;
        }
    }
    void write_filtered(const uint8_t* data, uint32_t size) override {
        out.insert(out.end(), data, data + size);
        produced_count += size;
    }
    uint64_t produced() const override { return produced_count; }

    void produce(const Bytes& b) {
        for (uint8_t x : b) {
            window[out_pos] = x;
            out_pos = (out_pos + 1) & lz::kWindowMask;
        }
    }
    void produce(size_t n, uint8_t start) {
        for (size_t i = 0; i < n; i++) produce(Bytes{uint8_t(start + i)});
    }
    bool record(const FilterRecord& r) {
        FilterRecordBytes b = build_filter_record(r);
        return s.parse_record(b.flags, b.body.data(), b.body.size(), out_pos, flushed_pos);
    }
    void flush() { s.flush(window.data(), out_pos, flushed_pos, *this); }
};

FilterRecord rec(int32_t prog, uint32_t offset, int64_t length, const char* code = nullptr) {
    FilterRecord r;
    r.program = prog;
    r.offset = offset;
    if (length >= 0) {
        r.has_length = true;
        r.length = uint32_t(length);
    }
    if (code) r.code = program(code);
    return r;
}

Bytes inverted(const Bytes& b) {
    Bytes o(b);
    for (auto& x : o) x = uint8_t(~x);
    return o;
}

Bytes seq(size_t n, uint8_t start) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(start + i);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes o;
    for (const Bytes& p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
}

TEST(FilterScheduler, HandBuiltRecordLayout) {
    // flags 0xA0 | body length 4: program number 1, offset 3, length 5, then
    // code length 1 and the one-byte program 00 (just ret).
    //   00 0001 | 00 0011 | 00 0101 | 00 0001 | 00000000
    FilterBitWriter w;
    w.put_bits(0b000001, 6);
    w.put_bits(0b000011, 6);
    w.put_bits(0b000101, 6);
    w.put_bits(0b000001, 6);
    w.put_bits(0, 8);
    Bytes body = w.bytes();
    ASSERT_EQ(body.size(), 4u);
    Harness h;
    h.produce(seq(10, 1));
    ASSERT_TRUE(h.s.parse_record(0xA0 | 3, body.data(), body.size(), h.out_pos, h.flushed_pos));
    ASSERT_EQ(h.s.program_count(), 1u);
    ASSERT_EQ(h.s.pending_slots(), 1u);
    const PendingFilter* f = h.s.pending(0);
    EXPECT_EQ(f->block_start, 13u);
    EXPECT_EQ(f->block_length, 5u);
    EXPECT_EQ(f->regs[3], kVmGlobalBase);
    EXPECT_EQ(f->regs[4], 5u);
    EXPECT_EQ(f->global.size(), 64u);
    EXPECT_EQ(h.s.last_program_index(), 0);
}

TEST(FilterScheduler, RecordWithoutProgramOrLengthReusesTheLast) {
    Harness h;
    ASSERT_TRUE(h.record(rec(1, 2, 4, kInvert)));
    FilterRecord second = rec(-1, 8, -1);  // same program, same length
    ASSERT_TRUE(h.record(second));
    ASSERT_EQ(h.s.program_count(), 1u);
    EXPECT_EQ(h.s.program(0)->run_count, 1);
    EXPECT_EQ(h.s.pending(1)->block_length, 4u);
    EXPECT_EQ(h.s.pending(1)->regs[5], 1u);  // R5 = run count
    Bytes data = seq(16, 0x10);
    h.produce(data);
    h.flush();
    Bytes want = cat({seq(2, 0x10), inverted(seq(4, 0x12)), seq(2, 0x16), inverted(seq(4, 0x18)), seq(4, 0x1C)});
    EXPECT_EQ(h.out, want);
    EXPECT_EQ(h.flushed_pos, 16u);
    EXPECT_FALSE(h.s.has_pending());
}

TEST(FilterScheduler, ProgramNumberZeroForgetsEverything) {
    Harness h;
    ASSERT_TRUE(h.record(rec(1, 0, 4, kInvert)));
    ASSERT_TRUE(h.record(rec(2, 8, 4, kStamp)));
    ASSERT_EQ(h.s.program_count(), 2u);
    ASSERT_TRUE(h.record(rec(0, 20, 2, kHalfPlus)));
    EXPECT_EQ(h.s.program_count(), 1u);
    EXPECT_EQ(h.s.last_program_index(), 0);
    // The earlier pending filters are gone: only the new one is left.
    size_t filled = 0;
    for (size_t i = 0; i < h.s.pending_slots(); i++) filled += h.s.pending(i) != nullptr;
    EXPECT_EQ(filled, 1u);
    // Index 1 no longer exists: a record naming program 2 fails...
    EXPECT_FALSE(h.record(rec(2, 0, 4)));
    // ...and the new program is index 0 (number 1).
    ASSERT_TRUE(h.record(rec(1, 30, -1)));
    EXPECT_EQ(h.s.program(0)->run_count, 1);
}

TEST(FilterScheduler, TwoChainedFiltersOnOneBlock) {
    Harness h;
    FilterRecord a = rec(1, 4, 8, kHalfPlus);
    a.register_mask = 1;
    a.registers[0] = 1;
    ASSERT_TRUE(h.record(a));
    FilterRecord b = rec(2, 4, 4, kInvert);  // its length is the first output's size
    ASSERT_TRUE(h.record(b));
    h.produce(seq(16, 0x40));
    h.flush();
    // First: 8 bytes 44..4B -> 4 bytes 45..48; then inverted. Only that reaches the output.
    Bytes want = cat({seq(4, 0x40), inverted(seq(4, 0x45)), seq(4, 0x4C)});
    EXPECT_EQ(h.out, want);
}

TEST(FilterScheduler, ChainNeedsMatchingLength) {
    Harness h;
    ASSERT_TRUE(h.record(rec(1, 0, 8, kHalfPlus)));
    ASSERT_TRUE(h.record(rec(2, 0, 8, kInvert)));  // 8 is not the 4 bytes of output
    h.produce(seq(16, 0x40));
    h.flush();
    // The second filter's block start (0) now lies before the flush position:
    // it is not run, and the rest passes unchanged.
    Bytes want = cat({seq(4, 0x40), seq(8, 0x48)});
    EXPECT_EQ(h.out, want);
    EXPECT_TRUE(h.s.has_pending());
}

TEST(FilterScheduler, BlockNotCompleteAtFlush) {
    Harness h;
    ASSERT_TRUE(h.record(rec(1, 6, 10, kInvert)));
    h.produce(seq(12, 0));
    h.flush();
    EXPECT_EQ(h.out, seq(6, 0));  // data before the block is written
    EXPECT_EQ(h.flushed_pos, 6u);
    h.produce(seq(8, 12));
    h.flush();
    EXPECT_EQ(h.out, cat({seq(6, 0), inverted(seq(10, 6)), seq(4, 16)}));
    EXPECT_EQ(h.flushed_pos, 20u);
}

TEST(FilterScheduler, BlockStraddlingTheWindowEnd) {
    Harness h;
    h.out_pos = h.flushed_pos = lz::kWindowSize - 16;
    ASSERT_TRUE(h.record(rec(1, 10, 12, kInvert)));
    EXPECT_EQ(h.s.pending(0)->block_start, lz::kWindowSize - 6);
    h.produce(seq(32, 0x80));
    h.flush();
    EXPECT_EQ(h.out, cat({seq(10, 0x80), inverted(seq(12, 0x8A)), seq(10, 0x96)}));
    EXPECT_EQ(h.flushed_pos, 16u);
}

TEST(FilterScheduler, FilterPositionAndRunCountReachTheProgram) {
    Harness h;
    h.produce(seq(100, 0));
    h.flush();
    ASSERT_TRUE(h.record(rec(1, 5, 8, kStamp)));
    ASSERT_TRUE(h.record(rec(-1, 20, -1)));
    h.produce(seq(40, 0));
    h.flush();
    ASSERT_EQ(h.out.size(), 140u);
    // The first block starts at file position 105, the second at 120.
    EXPECT_EQ(vm_read32(&h.out[105]), 105u);
    EXPECT_EQ(vm_read32(&h.out[109]), 0u);
    EXPECT_EQ(vm_read32(&h.out[120]), 120u);
    EXPECT_EQ(vm_read32(&h.out[124]), 1u);
}

// All runs of a program share its prepared code. Each run here swaps R6
// (the block's file position) with an immediate and stamps R6 over the
// block, so a block shows the position of the block filtered before it and
// the first one the immediate it was sent with. In byte mode only the low
// bytes trade places.
TEST(FilterScheduler, LaterRunsSeeAWriteToAnImmediate) {
    struct Case {
        const char* name;
        const char* src;
        uint32_t stamps[3];
    };
    const Case cases[] = {
        {"32-bit", "xchg r6, 0x777\nmov [0], r6", {0x777, 305, 320}},
        {"byte mode", "xchg.b r6, 0x77\nmov [0], r6", {0x177, 305, 320}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.produce(Bytes(300, 0));
        h.flush();
        ASSERT_TRUE(h.record(rec(1, 5, 8, c.src)));
        ASSERT_TRUE(h.record(rec(-1, 20, -1)));
        ASSERT_TRUE(h.record(rec(-1, 35, -1)));
        h.produce(Bytes(60, 0));
        h.flush();
        ASSERT_EQ(h.out.size(), 360u) << c.name;
        EXPECT_EQ(vm_read32(&h.out[305]), c.stamps[0]) << c.name;
        EXPECT_EQ(vm_read32(&h.out[320]), c.stamps[1]) << c.name;
        EXPECT_EQ(vm_read32(&h.out[335]), c.stamps[2]) << c.name;
    }
}

TEST(FilterScheduler, SkipOnceForABlockInTheNextWindowPass) {
    Harness h;
    // 100 bytes decoded but nothing handed on yet (flushed_pos 0, out_pos 100).
    h.produce(seq(100, 0));
    // The block starts S = 4194300 bytes ahead: window position 96, which
    // still holds older data not handed on. The next flush must ignore it.
    ASSERT_TRUE(h.record(rec(1, lz::kWindowSize - 4, 4, kInvert)));
    EXPECT_TRUE(h.s.pending(0)->skip_once);
    EXPECT_EQ(h.s.pending(0)->block_start, 96u);
    h.flush();
    EXPECT_EQ(h.out, seq(100, 0));
    EXPECT_FALSE(h.s.pending(0)->skip_once);
    EXPECT_TRUE(h.s.has_pending());
}

TEST(FilterScheduler, NoSkipWhenEverythingIsFlushed) {
    Harness h;
    h.produce(seq(100, 0));
    h.flush();
    ASSERT_TRUE(h.record(rec(1, 0, 4, kInvert)));
    EXPECT_FALSE(h.s.pending(0)->skip_once);
}

TEST(FilterScheduler, PendingFilterCarriedIntoTheNextSolidFile) {
    Harness h;
    h.produce(seq(10, 0));
    ASSERT_TRUE(h.record(rec(1, 20, 6, kStamp)));  // block lies in the next file
    h.flush();
    EXPECT_EQ(h.out, seq(10, 0));
    // Next solid file: the caller keeps the scheduler; produced counts restart.
    h.out.clear();
    h.produced_count = 0;
    h.produce(seq(30, 10));
    h.flush();
    ASSERT_EQ(h.out.size(), 30u);
    // The block starts at window 30, 20 bytes into the new file's data.
    EXPECT_EQ(vm_read32(&h.out[20]), 20u);
    EXPECT_EQ(Bytes(h.out.begin(), h.out.begin() + 10), seq(10, 10));
}

TEST(FilterScheduler, FailedRecordsLeaveNoPendingFilter) {
    struct Case {
        const char* name;
        FilterRecord r;
    };
    FilterRecord far_index = rec(3, 0, 4);
    FilterRecord no_code = rec(1, 0, 4);  // a new program without code
    FilterRecord big_data = rec(1, 0, 4, kInvert);
    big_data.has_data = true;
    big_data.data.assign(10, 0);
    Case cases[] = {{"index beyond the list", far_index}, {"new program without code", no_code}};
    for (Case& c : cases) {
        Harness h;
        EXPECT_FALSE(h.record(c.r)) << c.name;
        EXPECT_FALSE(h.s.has_pending()) << c.name;
    }
    // Data length 0x10000 is refused (written by hand: the writer never does it).
    Harness h;
    FilterBitWriter w;
    w.put_number(1);        // program 1
    w.put_number(0);        // offset
    w.put_number(1);        // code length 1
    w.put_byte(0);          // program: ret
    w.put_number(0x10000);  // data length
    Bytes body = w.bytes();
    EXPECT_FALSE(h.s.parse_record(0x80 | 0x08 | 7, body.data(), body.size(), 0, 0));
    EXPECT_FALSE(h.s.has_pending());
    // A data length within the body is accepted and lands behind the header.
    Harness ok;
    ASSERT_TRUE(ok.record(big_data));
    EXPECT_EQ(ok.s.pending(0)->global.size(), 74u);
}

TEST(FilterScheduler, RegistersAndDataFromTheRecord) {
    Harness h;
    FilterRecord r = rec(1, 0, 16, kStamp);
    r.register_mask = 0x41;  // R0 and R6
    r.registers[0] = 7;
    r.registers[6] = 0x12345678;
    r.has_data = true;
    r.data = {1, 2, 3};
    ASSERT_TRUE(h.record(r));
    const PendingFilter* f = h.s.pending(0);
    EXPECT_EQ(f->regs[0], 7u);
    EXPECT_EQ(f->regs[6], 0x12345678u);
    EXPECT_EQ(vm_read32(f->global.data()), 7u);
    EXPECT_EQ(vm_read32(f->global.data() + 0x18), 0x12345678u);
    EXPECT_EQ(vm_read32(f->global.data() + 0x1C), 16u);
    EXPECT_EQ(f->global[64], 1);
    EXPECT_EQ(f->global[66], 3);
}

TEST(FilterScheduler, CompactionFillsTheFirstFreeSlot) {
    Harness h;
    ASSERT_TRUE(h.record(rec(1, 0, 2, kInvert)));
    ASSERT_TRUE(h.record(rec(-1, 4, -1)));
    ASSERT_TRUE(h.record(rec(-1, 40, -1)));
    h.produce(seq(10, 0));
    h.flush();  // runs the first two; the third waits
    ASSERT_EQ(h.s.pending_slots(), 3u);
    EXPECT_EQ(h.s.pending(0), nullptr);
    ASSERT_TRUE(h.record(rec(-1, 0, -1)));
    // Compacted: the waiting filter moved to slot 0, the new one is in slot 1.
    ASSERT_NE(h.s.pending(0), nullptr);
    EXPECT_EQ(h.s.pending(0)->block_start, 40u);
    ASSERT_NE(h.s.pending(1), nullptr);
    EXPECT_EQ(h.s.pending(1)->block_start, 10u);
    EXPECT_EQ(h.s.pending(2), nullptr);
}

TEST(FilterScheduler, RecordWriterOmitsWhatTheDecoderRemembers) {
    Bytes code = program(kInvert);
    FilterRecordWriter w;
    uint32_t regs[7] = {};
    Harness h;
    h.produce(seq(64, 0));
    struct Step {
        uint32_t offset, length;
        uint8_t want_flag_mask;  // flags bits 0x80 | 0x20 expected
    };
    const Step steps[] = {{0, 8, 0xA0}, {16, 8, 0x00}, {32, 4, 0x20}, {48, 4, 0x00}};
    for (const Step& s : steps) {
        FilterRecordBytes b = w.make(code, s.offset, s.length, 0, regs);
        EXPECT_EQ(b.flags & 0xA0, s.want_flag_mask) << s.offset;
        ASSERT_TRUE(h.s.parse_record(b.flags, b.body.data(), b.body.size(), 0, 0));
    }
    h.flush();
    Bytes want = seq(64, 0);
    for (auto [o, n] : {std::pair{0, 8}, {16, 8}, {32, 4}, {48, 4}})
        for (int i = o; i < o + n; i++) want[i] = uint8_t(~want[i]);
    EXPECT_EQ(h.out, want);
}

}  // namespace
}  // namespace vok
