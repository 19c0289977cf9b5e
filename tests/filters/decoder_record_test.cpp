// Filter records inside a hand-built LZ stream, through the Decompressor:
// main symbol 257, the record's 8-bit fields, the filtered flush with the
// block's file position, and a record that ends the data early.
#include <gtest/gtest.h>

#include <vector>

#include "decode/decompressor.h"
#include "decode/lz_stream_builder.h"
#include "pack/filter_asm.h"
#include "pack/filter_programs.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes run(const Bytes& packed, size_t size) {
    testing::VectorSource src;
    testing::VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    return testing::decode_file(dec, src, sink, packed, int64_t(size), false);
}

// 'A', 'B', then a record for the x86 call filter on the next nine bytes (a
// call field at file position 3), then eleven literals.
// The body of a record (flags 0x80 | 0x20) that brings the x86 call filter
// as program number 1 for the nine bytes from the current position.
Bytes x86_program_record() {
    const Bytes& program = standard_filter_program(kFilterX86Call);
    EXPECT_EQ(program.size(), 53u);
    FilterBitWriter body;
    body.put_number(1);   // program number 1: a new program
    body.put_number(0);   // the block starts here
    body.put_number(9);   // nine bytes
    body.put_number(uint32_t(program.size()));
    for (uint8_t b : program) body.put_byte(b);
    return body.bytes();
}

Bytes x86_block_stream() {
    testing::LzStreamBuilder s;
    s.tables(testing::full_table_set(), false);
    s.literals({'A', 'B'});
    s.filter_record(0x80 | 0x20, x86_program_record());
    s.literals({0xE8, 0x05, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 'C', 'D'});
    return s.end_file(true).packed;
}

// The field sits at file position 3: 5 - 3 = 2.
const Bytes kX86Decoded = {'A', 'B', 0xE8, 0x02, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 'C', 'D'};

TEST(DecoderFilterRecord, X86BlockConvertedAtItsFilePosition) {
    EXPECT_EQ(run(x86_block_stream(), kX86Decoded.size()), kX86Decoded);
}

TEST(DecoderFilterRecord, FilteredBlockIsCutAtTheFileSize) {
    // The block (bytes 2..10) ends beyond a file size of 6 or 2: the filtered
    // output is cut there like any window data; nothing past the size
    // reaches the sink.
    Bytes packed = x86_block_stream();
    for (size_t size : {size_t(13), size_t(11), size_t(6), size_t(2)}) {
        EXPECT_EQ(run(packed, size), Bytes(kX86Decoded.begin(), kX86Decoded.begin() + long(size))) << size;
    }
}

TEST(DecoderFilterRecord, EmptyRecordBodyIsDataNotAFailedAllocation) {
    // The 16-bit length form can declare an empty body; its fields then read
    // as zeros. After a record that brought the x86 program, an empty one
    // runs that program again on a block at the current position with the
    // remembered length. The decoder took the missing body buffer for a
    // failed allocation.
    testing::LzStreamBuilder s;
    s.tables(testing::full_table_set(), false);
    s.literals({'A', 'B'});
    s.filter_record(0x80 | 0x20, x86_program_record());
    s.literals({0xE8, 0x05, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44});
    s.filter_record(0, {});
    s.literals({0xE8, 0x10, 0x00, 0x00, 0x00, 0x55, 0x66, 0x77, 0x88, 'C'});
    testing::LzStreamBuilder::File f = s.end_file(true);
    testing::VectorSource src;
    testing::VectorSink sink;
    Decompressor dec(src, sink);
    ASSERT_TRUE(dec.init());
    Bytes out = testing::decode_file(dec, src, sink, f.packed, 21, false);
    EXPECT_FALSE(dec.out_of_memory());
    // Fields at file positions 3 and 12: 5 - 3 = 2 and 0x10 - 12 = 4.
    EXPECT_EQ(out, (Bytes{'A', 'B', 0xE8, 0x02, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xE8, 0x04, 0, 0, 0, 0x55, 0x66,
                          0x77, 0x88, 'C'}));

    // With no program yet, an empty record would bring one of no code, which
    // ends the file as damaged data, still no allocation failure.
    testing::LzStreamBuilder t;
    t.tables(testing::full_table_set(), false);
    t.literals({'a', 'b'});
    t.filter_record(0, {});
    t.literals({'c'});
    Decompressor dec2(src, sink);
    ASSERT_TRUE(dec2.init());
    EXPECT_EQ(testing::decode_file(dec2, src, sink, t.end_file(true).packed, 3, false), (Bytes{'a', 'b'}));
    EXPECT_FALSE(dec2.out_of_memory());
}

TEST(DecoderFilterRecord, ProgramReusedByLaterRecordsAndLength258Offsets) {
    AssembledFilter invert = assemble_filter(R"(
        loop:   cmp   r1, r4
                jae   done
                not.b [r1]
                inc   r1
                jmp   loop
        done:
    )");
    ASSERT_TRUE(invert.ok);
    FilterBitWriter first;
    first.put_number(1);
    first.put_number(1);  // one byte ahead
    first.put_number(3);
    first.put_number(uint32_t(invert.bytes.size()));
    for (uint8_t b : invert.bytes) first.put_byte(b);
    FilterBitWriter second;  // same program and length, 258 + 2 bytes ahead
    second.put_number(2);

    testing::LzStreamBuilder s;
    s.tables(testing::full_table_set(), false);
    s.filter_record(0x80 | 0x20, first.bytes());
    s.literals({1, 2, 3, 4, 5});
    s.filter_record(0x40, second.bytes());
    Bytes tail(270);
    for (size_t i = 0; i < tail.size(); i++) tail[i] = uint8_t(i);
    s.literals(tail);
    testing::LzStreamBuilder::File f = s.end_file(true);

    Bytes want = {1, uint8_t(~2), uint8_t(~3), uint8_t(~4), 5};
    for (size_t i = 0; i < tail.size(); i++) {
        bool inside = i >= 260 && i < 263;
        want.push_back(inside ? uint8_t(~tail[i]) : tail[i]);
    }
    EXPECT_EQ(run(f.packed, want.size()), want);
}

TEST(DecoderFilterRecord, FailedRecordEndsTheFileAfterFlushingWhatCameBefore) {
    FilterBitWriter body;
    body.put_number(5);  // program 5 does not exist
    body.put_number(0);
    testing::LzStreamBuilder s;
    s.tables(testing::full_table_set(), false);
    s.literals({7, 8, 9});
    s.filter_record(0x80, body.bytes());
    s.literals({10, 11});
    testing::LzStreamBuilder::File f = s.end_file(true);
    EXPECT_EQ(run(f.packed, 5), (Bytes{7, 8, 9}));
}

}  // namespace
}  // namespace vok
