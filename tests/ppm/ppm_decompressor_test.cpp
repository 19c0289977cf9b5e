// PPM blocks inside the version-29 stream: our encoder through the
// Decompressor at several orders and memories, escape-byte handling, the
// commands after the escape byte, block headers, switching between LZ and
// PPM blocks, and the model's life across files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/decompressor.h"
#include "decode/lz_stream_builder.h"
#include "decode/ppm_decoder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "pack/ppm_range_encoder.h"
#include "ppm/ppm_test_support.h"

namespace vok {
namespace {

using ppm_test::DataKind;
using testing::VectorSink;
using testing::VectorSource;

std::vector<uint8_t> decode(Decompressor& dec, VectorSource& src, VectorSink& sink,
                            const std::vector<uint8_t>& packed, size_t size, bool solid) {
    return testing::decode_file(dec, src, sink, packed, int64_t(size), solid);
}

std::vector<uint8_t> round_trip(const std::vector<uint8_t>& data, int order, int mem_mb, size_t* packed_size = nullptr) {
    std::vector<uint8_t> packed;
    EXPECT_TRUE(ppm_encode(data.data(), data.size(), order, mem_mb, packed));
    if (packed_size) *packed_size = packed.size();
    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    return decode(dec, src, sink, packed, data.size(), false);
}

struct RoundTripCase {
    DataKind kind;
    size_t size;
    int order;
    int mem_mb;
};
const RoundTripCase kRoundTrips[] = {
    {DataKind::kText, 300000, 2, 1},   {DataKind::kText, 300000, 6, 1},      {DataKind::kText, 200000, 16, 4},
    {DataKind::kText, 200000, 64, 1},  {DataKind::kBinary, 200000, 4, 1},    {DataKind::kBinary, 200000, 10, 8},
    {DataKind::kRandom, 150000, 8, 1}, {DataKind::kRepetitive, 300000, 6, 2}, {DataKind::kRepetitive, 300000, 40, 1},
};

class PpmRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTrip, EncoderToDecompressor) {
    const RoundTripCase& c = GetParam();
    auto data = ppm_test::make_data(c.kind, c.size, uint32_t(c.order + 17 * c.mem_mb));
    size_t packed = 0;
    EXPECT_EQ(round_trip(data, c.order, c.mem_mb, &packed), data);
    if (c.kind == DataKind::kText || c.kind == DataKind::kRepetitive) {
        EXPECT_LT(packed, data.size() / 3) << "the model does not compress";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(ppm_test::kind_name(info.param.kind)) + "_o" +
                                    std::to_string(info.param.order) + "_m" + std::to_string(info.param.mem_mb);
                         });

TEST(PpmEscape, PicksTheLeastFrequentByte) {
    std::vector<uint8_t> data;
    for (int b = 0; b < 256; b++) data.insert(data.end(), size_t(b == 0x37 ? 1 : 3), uint8_t(b));
    EXPECT_EQ(ppm_pick_escape(data.data(), data.size()), 0x37);
    data.push_back(0x37);
    data.push_back(0x37);
    EXPECT_EQ(ppm_pick_escape(data.data(), data.size()), 0) << "ties go to the smallest value";
    const uint8_t ab[] = {'a', 'b'};
    EXPECT_EQ(ppm_pick_escape(ab, 2), 0);
}

// Every byte value is equally frequent, so the escape byte is 0, and in the
// data it comes before every code the decoder knows (0..5 and others), in
// runs and at the very end.
TEST(PpmEscape, LiteralsEqualToTheEscapeByteSurvive) {
    std::vector<uint8_t> data;
    for (int round = 0; round < 40; round++)
        for (int b = 0; b < 256; b++) {
            data.push_back(uint8_t(b));
            data.push_back(uint8_t((b * 7 + round) & 0xFF));  // a permutation: counts stay equal
        }
    for (int b = 1; b < 256; b++) data.insert(data.end(), 100, uint8_t(b));
    data.insert(data.end(), 100, 0);  // a run of the escape byte itself, up to the end
    ASSERT_EQ(ppm_pick_escape(data.data(), data.size()), 0);
    EXPECT_EQ(round_trip(data, 6, 1), data);
    EXPECT_EQ(round_trip(data, 2, 1), data);
}

TEST(PpmEscape, RunsUseTheRunCommand) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 30; i++) {
        data.insert(data.end(), size_t(1 + i * 37), uint8_t('a' + i % 5));
        data.push_back('|');
    }
    size_t packed = 0;
    EXPECT_EQ(round_trip(data, 4, 1, &packed), data);
    // 30 runs of up to 1000 bytes: a few symbols each.
    EXPECT_LT(packed, 400u);
}

using ppm_test::SymbolBlockWriter;

TEST(PpmCommands, MatchRunAndEscapedLiterals) {
    const int esc = 0xE5;
    std::vector<int> symbols = {'a', 'b', 'c', 'd',
                                esc, 4, 0, 0, 2, 3,  // distance 2 + 2 = 4, length 3 + 32 = 35
                                esc, 5, 6,           // 10 more of the last byte
                                esc, 1,              // the escape byte itself
                                esc, 7,              // unknown codes also stand for it
                                'z', esc, 2};
    std::vector<uint8_t> packed;
    SymbolBlockWriter w;
    w.block(ppm_block::kFlagPpm | ppm_block::kFlagReset | ppm_block::kFlagEscape | 5, 0, esc, symbols, packed);

    std::vector<uint8_t> expected = {'a', 'b', 'c', 'd'};
    for (int i = 0; i < 35; i++) expected.push_back(expected[expected.size() - 4]);
    expected.insert(expected.end(), 10, expected.back());
    expected.push_back(uint8_t(esc));
    expected.push_back(uint8_t(esc));
    expected.push_back('z');

    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    EXPECT_EQ(decode(dec, src, sink, packed, expected.size(), false), expected);
}

TEST(PpmCommands, NewBlockHeadersChangeEscapeAndModel) {
    // Block 1: order 3, escape 'x', ends with (escape, 0). Block 2 continues
    // the model with escape 'y'. Block 3 builds an order-8 model and keeps 'y'.
    std::vector<uint8_t> packed;
    SymbolBlockWriter w;
    w.block(ppm_block::kFlagPpm | ppm_block::kFlagReset | ppm_block::kFlagEscape | 2, 1, 'x',
            {'x', 1, 'y', 'q', 'x', 0}, packed);
    w.block(ppm_block::kFlagPpm | ppm_block::kFlagEscape, 0, 'y', {'x', 'y', 9, 'q', 'y', 0}, packed);
    w.block(ppm_block::kFlagPpm | ppm_block::kFlagReset | 7, 0, 0, {'a', 'y', 1, 'b', 'y', 2}, packed);
    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    auto out = decode(dec, src, sink, packed, 9, false);
    EXPECT_EQ(std::string(out.begin(), out.end()), "xyqxyqayb");
}

// Headers through PpmDecoder directly.
struct HeaderCase {
    std::vector<uint8_t> header;
    bool ok;
    int order;  // expected model order when ok
};

TEST(PpmHeader, OrderCodesAndOrderOne) {
    const HeaderCase kCases[] = {
        {{0xA0, 0x00}, false, 0},       // order code 0: order 1 releases the heap
        {{0xA0, 0xFF}, false, 0},       // whatever the memory byte
        {{0xA1, 0x00}, true, 2},        {{0xAF, 0x01}, true, 16},
        {{0xB0, 0x00}, true, 19},       {{0xBF, 0x00}, true, 64},
        {{0xE5, 0x00, 0x41}, true, 6},  // with an escape byte
    };
    for (const HeaderCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "flags " << int(c.header[0]));
        std::vector<uint8_t> bytes = c.header;
        bytes.insert(bytes.end(), 8, 0);
        ppm_test::MemorySource src{bytes.data(), bytes.data() + bytes.size()};
        PpmDecoder<ppm_test::MemorySource> dec(src);
        int32_t escape = 2;
        EXPECT_EQ(dec.start_block(escape), c.ok);
        EXPECT_EQ(dec.model().has_heap(), c.ok);
        if (c.ok) {
            EXPECT_EQ(dec.model().max_order(), c.order);
            EXPECT_EQ(dec.model().heap_size(), uint32_t(c.header[1] + 1) << 20);
        }
        EXPECT_EQ(escape, c.header[0] & 0x40 ? int32_t(c.header[2]) : 2);
        EXPECT_EQ(src.p - bytes.data(), ptrdiff_t(c.header.size() + 4)) << "header plus four code bytes";
    }
}

TEST(PpmHeader, ContinuationNeedsAModel) {
    std::vector<uint8_t> bytes = {0x80,                     // no model yet: fails at once
                                  0xA3, 0x00, 0, 0, 0, 0,   // order 4, 1 MiB
                                  0x80, 0, 0, 0, 0,         // continues
                                  0xA3, 0x00, 0, 0, 0, 0,   // same size: heap kept
                                  0xA3, 0x01, 0, 0, 0, 0,   // other size: heap replaced
                                  0xA0, 0x05, 0, 0, 0, 0,   // order 1: released
                                  0x80};                    // fails again
    ppm_test::MemorySource src{bytes.data(), bytes.data() + bytes.size()};
    PpmDecoder<ppm_test::MemorySource> dec(src);
    int32_t escape = 2;
    EXPECT_FALSE(dec.start_block(escape));
    ASSERT_TRUE(dec.start_block(escape));
    const uint8_t* heap = dec.model().heap_base();
    EXPECT_TRUE(dec.start_block(escape));
    EXPECT_EQ(dec.model().heap_base(), heap);
    ASSERT_TRUE(dec.start_block(escape));
    EXPECT_EQ(dec.model().heap_base(), heap) << "a reset of the same size reuses the heap";
    ASSERT_TRUE(dec.start_block(escape));
    EXPECT_EQ(dec.model().heap_size(), 2u << 20);
    EXPECT_FALSE(dec.start_block(escape));
    EXPECT_FALSE(dec.model().has_heap());
    EXPECT_FALSE(dec.start_block(escape));
    EXPECT_EQ(src.p, bytes.data() + bytes.size());
}

// Found by fuzzing: four order-64 blocks continuing one 4 MiB model drive a
// suffix state's successor into the history, where successor creation finds
// a "context" at an odd address. It is read byte-wise and fails the creation,
// which restarts the model; the undefined-behaviour sanitizer checks the rest.
TEST(PpmHeader, HistoryPositionReachedAsAContextRestartsTheModel) {
    const std::vector<uint8_t> bytes = {
        0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC8,
        0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8,
        0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xA3, 0x01, 0x01, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8,
        0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8,
        0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE5, 0x9A, 0x9A};
    ppm_test::MemorySource src{bytes.data(), bytes.data() + bytes.size()};
    PpmDecoder<ppm_test::MemorySource> dec(src);
    for (int block = 0; block < 4; block++) {
        int32_t escape = 2;
        ASSERT_TRUE(dec.start_block(escape));
        EXPECT_EQ(dec.model().max_order(), 64);
        for (int i = 0; i < 1000 && dec.next_symbol() >= 0; i++) {
        }
    }
    EXPECT_GE(dec.model().restart_count(), 1u) << "the failed creation restarts the model";
    EXPECT_TRUE(dec.model().has_context());
}

// Solid files continue the model; a non-solid reset of the Decompressor
// keeps it too, so a block without the reset flag still decodes.
TEST(PpmFiles, ModelOutlivesFilesAndResets) {
    auto a = ppm_test::make_data(DataKind::kText, 60000, 1);
    auto b = ppm_test::make_data(DataKind::kText, 60000, 2);
    auto c = ppm_test::make_data(DataKind::kBinary, 30000, 3);
    PpmEncoder enc(8, 4);
    std::vector<uint8_t> pa, pb, pc;
    ASSERT_TRUE(enc.encode(a.data(), a.size(), pa));
    ASSERT_TRUE(enc.encode(b.data(), b.size(), pb));
    ASSERT_TRUE(enc.encode(c.data(), c.size(), pc));
    std::vector<uint8_t> fresh_b;
    ASSERT_TRUE(ppm_encode(b.data(), b.size(), 8, 4, fresh_b));
    EXPECT_LT(pb.size(), fresh_b.size()) << "the continued model knows the first file";
    EXPECT_EQ(pb[0] & ppm_block::kFlagReset, 0);

    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    EXPECT_EQ(decode(dec, src, sink, pa, a.size(), false), a);
    EXPECT_EQ(decode(dec, src, sink, pb, b.size(), true), b);
    EXPECT_EQ(decode(dec, src, sink, pc, c.size(), false), c) << "non-solid file, continued model";

    // Without any model the continuation block fails and produces nothing.
    Decompressor other(src, sink);
    ASSERT_TRUE(other.init());
    EXPECT_TRUE(decode(other, src, sink, pb, b.size(), false).empty());
    EXPECT_FALSE(other.out_of_memory()) << "damaged data, not a lack of memory";
}

// One file: LZ block, PPM block, LZ block, PPM block to the end.
TEST(PpmFiles, SwitchesBetweenLzAndPpmBlocks) {
    auto t1 = ppm_test::make_data(DataKind::kText, 5000, 11);
    auto t2 = ppm_test::make_data(DataKind::kText, 7000, 12);
    testing::LzStreamBuilder lz;
    lz.tables(testing::full_table_set(), false);
    lz.literals({'L', 'Z', '1'});
    lz.match(20, 2);
    lz.main.write(lz.w, 256);  // end of block, bit 15 set: a new block header follows
    lz.w.put(1, 1);
    auto part = lz.take_file();
    std::vector<uint8_t> packed = part.packed;
    std::vector<uint8_t> expected = part.expected;

    PpmEncoder enc(6, 2);
    ASSERT_TRUE(enc.encode(t1.data(), t1.size(), packed, PpmBlockEnd::kNewBlock));
    expected.insert(expected.end(), t1.begin(), t1.end());

    testing::LzStreamBuilder lz2;
    lz2.tables(testing::full_table_set(), false);
    lz2.literals({'a', 'b', 'c', 'd'});
    lz2.match(30, 4);
    lz2.main.write(lz2.w, 256);
    lz2.w.put(1, 1);
    part = lz2.take_file();
    packed.insert(packed.end(), part.packed.begin(), part.packed.end());
    expected.insert(expected.end(), part.expected.begin(), part.expected.end());

    ASSERT_TRUE(enc.encode(t2.data(), t2.size(), packed));  // continues the model, ends the data
    expected.insert(expected.end(), t2.begin(), t2.end());

    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    EXPECT_EQ(decode(dec, src, sink, packed, expected.size(), false), expected);
}

// A solid sequence that alternates LZ and PPM files: an LZ file that
// announces a new table set for the next file, PPM files that continue one
// model, and an LZ file in between.
TEST(PpmFiles, SolidSequenceMixesLzAndPpmFiles) {
    auto t1 = ppm_test::make_data(DataKind::kText, 8000, 21);
    auto t2 = ppm_test::make_data(DataKind::kBinary, 8000, 22);
    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    PpmEncoder enc(5, 1);

    testing::LzStreamBuilder lz1;
    lz1.tables(testing::full_table_set(), false);
    lz1.literals({'o', 'n', 'e'});
    lz1.match(12, 3);
    auto f1 = lz1.end_file(true);
    EXPECT_EQ(decode(dec, src, sink, f1.packed, f1.expected.size(), false), f1.expected);

    std::vector<uint8_t> p2;
    ASSERT_TRUE(enc.encode(t1.data(), t1.size(), p2));
    EXPECT_EQ(decode(dec, src, sink, p2, t1.size(), true), t1);

    testing::LzStreamBuilder lz3;
    lz3.tables(testing::full_table_set(), false);
    lz3.literals({'t', 'h', 'r', 'e', 'e'});
    lz3.match(40, 5);
    auto f3 = lz3.end_file(true);
    EXPECT_EQ(decode(dec, src, sink, f3.packed, f3.expected.size(), true), f3.expected);

    std::vector<uint8_t> p4;
    ASSERT_TRUE(enc.encode(t2.data(), t2.size(), p4));
    ASSERT_EQ(p4[0] & ppm_block::kFlagReset, 0) << "the fourth file continues the model";
    EXPECT_EQ(decode(dec, src, sink, p4, t2.size(), true), t2);
}

// The LZ coder of a solid stream takes the model's files into its history;
// after several of them in a row, the next LZ file finds matches in every
// one of them that lies within the window (the last model file, one before
// it, and the LZ file before them), and the stream decodes. At each level:
// the greedy and lazy coders use the hash chains, levels 4 and 5 the tree.
TEST(PpmFiles, LzFindsTheModelFilesBeforeIt) {
    auto lz_first = ppm_test::make_data(DataKind::kRandom, 30000, 51);
    auto model_a = ppm_test::make_data(DataKind::kRandom, 40000, 52);
    auto model_b = ppm_test::make_data(DataKind::kRandom, 25000, 53);
    // Random bytes: without the matches the LZ file would not shrink.
    std::vector<uint8_t> repeat(model_b.begin() + 5000, model_b.begin() + 20000);
    repeat.insert(repeat.end(), model_a.begin() + 1000, model_a.begin() + 16000);
    repeat.insert(repeat.end(), lz_first.begin() + 2000, lz_first.begin() + 17000);
    for (int level = 1; level <= 5; level++) {
        SCOPED_TRACE(level);
        VectorSource src;
        VectorSink sink;
        Decompressor dec(src, sink);
        dec.init();
        LzEncoder lz(EncodeOptions{level, false});
        PpmEncoder model(4, 4);
        std::vector<uint8_t> packed;
        lz.encode(lz_first.data(), lz_first.size(), false, packed, true);
        EXPECT_EQ(decode(dec, src, sink, packed, lz_first.size(), false), lz_first);
        for (const auto* f : {&model_a, &model_b}) {
            packed.clear();
            ASSERT_TRUE(model.encode(f->data(), f->size(), packed));
            lz.append_history(f->data(), f->size());
            EXPECT_EQ(decode(dec, src, sink, packed, f->size(), true), *f);
        }
        packed.clear();
        lz.encode(repeat.data(), repeat.size(), true, packed);
        EXPECT_LT(packed.size(), repeat.size() / 20) << "three matches and their tables";
        EXPECT_EQ(decode(dec, src, sink, packed, repeat.size(), true), repeat);
    }
}

// The automatic method's comparison on a sample: prose favours PPM, a random
// block repeated at long distances favours LZ matches.
TEST(PpmAuto, SampleComparisonPicksTheSmallerMethod) {
    auto text = ppm_test::make_data(DataKind::kText, 200000, 31);
    EXPECT_TRUE(ppm_wins_on_sample(text.data(), text.size(), PpmOptions{6, 16}, 3));
    auto block = ppm_test::make_data(DataKind::kRandom, 50000, 32);
    std::vector<uint8_t> repeated;
    for (int i = 0; i < 6; i++) repeated.insert(repeated.end(), block.begin(), block.end());
    EXPECT_FALSE(ppm_wins_on_sample(repeated.data(), repeated.size(), PpmOptions{6, 16}, 3));
}

// Damaged and truncated PPM data: decoding stops early, never reads or
// writes out of bounds, and the next file still decodes.
TEST(PpmFiles, DamagedDataStopsAndTheNextFileDecodes) {
    auto data = ppm_test::make_data(DataKind::kText, 40000, 5);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ppm_encode(data.data(), data.size(), 6, 1, packed));
    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + long(packed.size() / 2));
    auto out = decode(dec, src, sink, truncated, data.size(), false);
    EXPECT_LT(out.size(), data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(std::min<size_t>(out.size(), 1000)), data.begin()));

    std::vector<uint8_t> damaged = packed;
    for (size_t i = 40; i < damaged.size(); i += 97) damaged[i] ^= 0x5A;
    out = decode(dec, src, sink, damaged, data.size(), false);
    EXPECT_NE(out, data);
    EXPECT_LE(out.size(), data.size());
    EXPECT_FALSE(dec.out_of_memory());

    EXPECT_EQ(decode(dec, src, sink, packed, data.size(), false), data);
}

}  // namespace
}  // namespace vok

// ---- Encoder: the automatic order ----
namespace vok {
namespace {

std::vector<uint8_t> decode_alone(const std::vector<uint8_t>& packed, size_t size) {
    VectorSource src;
    VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    return decode(dec, src, sink, packed, size, false);
}

// The race codes 1 MiB blocks that continue the model: sizes around the
// block boundary, an empty file, and a file of several blocks. Each winner
// must decode, and the reported order must be one of the candidates.
struct AutoCase {
    DataKind kind;
    size_t size;
    int mem_mb;
    int expected_order;  // 0: either
};
const AutoCase kAutoCases[] = {
    {DataKind::kText, 0, 4, 0},
    {DataKind::kText, 1, 4, 0},
    {DataKind::kBinary, (size_t(1) << 20) - 1, 8, 0},
    {DataKind::kText, size_t(1) << 20, 8, 0},
    {DataKind::kRepetitive, (size_t(1) << 20) + 1, 16, 0},
    {DataKind::kText, (size_t(5) << 19) + 77, 1, 8},  // 2.5 MiB in 1 MiB: the long order keeps restarting
};

// Pieces of 80 bytes taken from random places of a text: a context of 8
// bytes recurs with many continuations, one of 22 bytes names its place,
// and the pieces are too short for long matches.
std::vector<uint8_t> recurring_pieces(size_t n) {
    auto text = ppm_test::make_data(DataKind::kText, 100000, 7);
    std::mt19937 rng(8);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        size_t at = rng() % (text.size() - 80);
        out.insert(out.end(), text.begin() + long(at), text.begin() + long(at + 80));
    }
    out.resize(n);
    return out;
}

TEST(PpmAutoOrder, RaceWinnerDecodes) {
    for (const AutoCase& c : kAutoCases) {
        SCOPED_TRACE(std::string(ppm_test::kind_name(c.kind)) + " " + std::to_string(c.size));
        auto data = ppm_test::make_data(c.kind, c.size, uint32_t(c.size));
        std::vector<uint8_t> packed = {0xEE};  // the result is appended
        int order = -1;
        ASSERT_TRUE(ppm_encode_auto(data.data(), data.size(), c.mem_mb, packed, &order));
        ASSERT_EQ(packed[0], 0xEE);
        packed.erase(packed.begin());
        EXPECT_TRUE(order == kPpmAutoOrders[0] || order == kPpmAutoOrders[1]) << order;
        if (c.expected_order) {
            EXPECT_EQ(order, c.expected_order);
        }
        EXPECT_EQ(decode_alone(packed, data.size()), data);
        std::vector<uint8_t> fixed;
        ASSERT_TRUE(ppm_encode(data.data(), data.size(), order, ppm_memory_for(data.size(), order, c.mem_mb), fixed));
        if (c.size <= (size_t(1) << 20)) {
            EXPECT_EQ(packed, fixed) << "one block: the fixed-order stream";
        }
    }
}

TEST(PpmAutoOrder, LongOrderWinsOnRecurringPieces) {
    auto data = recurring_pieces((size_t(3) << 20) / 2);
    std::vector<uint8_t> packed;
    int order = 0;
    ASSERT_TRUE(ppm_encode_auto(data.data(), data.size(), 32, packed, &order));
    EXPECT_EQ(order, kPpmAutoOrders[1]);
    EXPECT_EQ(decode_alone(packed, data.size()), data);
}

// PpmOptions with order 0 takes the race; a given order codes one block.
TEST(PpmAutoOrder, OptionsSelectRaceOrFixedOrder) {
    auto data = ppm_test::make_data(DataKind::kText, 100000, 41);
    std::vector<uint8_t> via_options, direct;
    int order = 0;
    ASSERT_TRUE(ppm_encode(data.data(), data.size(), PpmOptions{0, 8}, via_options, &order));
    ASSERT_TRUE(ppm_encode_auto(data.data(), data.size(), 8, direct));
    EXPECT_EQ(via_options, direct);
    via_options.clear();
    ASSERT_TRUE(ppm_encode(data.data(), data.size(), PpmOptions{5, 2}, via_options, &order));
    EXPECT_EQ(order, 5);
    EXPECT_EQ(via_options[0] & ppm_block::kOrderMask, ppm_block::code_for_order(5));
    EXPECT_EQ(decode_alone(via_options, data.size()), data);
}

}  // namespace
}  // namespace vok

// ---- Encoder: long matches ----
namespace vok {
namespace {

// What an independent reader of the symbol stream met.
struct CommandLog {
    size_t matches = 0;
    size_t max_distance = 0;
    size_t min_distance = SIZE_MAX;
    size_t overlapping = 0;                // distance below the length
    size_t escape_literals_by_match = 0;   // escaped literal right before or after a match
    size_t reaching_earlier_blocks = 0;    // source starts before the current block
};

// Decodes the model's symbols with PpmDecoder and applies the commands here,
// apart from the Decompressor: literals, escaped literals, runs, matches
// (from the bytes of this stream only) and new PPM block headers.
std::vector<uint8_t> apply_commands(const std::vector<uint8_t>& packed, CommandLog& log) {
    ppm_test::MemorySource src{packed.data(), packed.data() + packed.size()};
    PpmDecoder<ppm_test::MemorySource> dec(src);
    int32_t escape = 2;
    std::vector<uint8_t> out;
    size_t block_start = 0;
    bool last_was_match = false, last_was_escaped = false;
    if (!dec.start_block(escape)) return out;
    for (;;) {
        int c = dec.next_symbol();
        if (c < 0) {
            ADD_FAILURE() << "model failed at " << out.size();
            break;
        }
        if (c != escape) {
            out.push_back(uint8_t(c));
            last_was_match = last_was_escaped = false;
            continue;
        }
        int code = dec.next_symbol();
        if (code == ppm_block::kEscEndOfData) break;
        if (code == ppm_block::kEscNewTables) {
            if (!dec.start_block(escape)) break;
            block_start = out.size();
            continue;
        }
        if (code == ppm_block::kEscMatch || code == ppm_block::kEscRun) {
            size_t distance = 1, length = 0;
            if (code == ppm_block::kEscMatch) {
                int b[4];
                for (int& v : b) v = dec.next_symbol();
                distance = ((size_t(b[0]) << 16) | (size_t(b[1]) << 8) | size_t(b[2])) + 2;
                length = size_t(b[3]) + 32;
                log.matches++;
                log.max_distance = std::max(log.max_distance, distance);
                log.min_distance = std::min(log.min_distance, distance);
                log.overlapping += distance < length;
                log.escape_literals_by_match += last_was_escaped;
                log.reaching_earlier_blocks += out.size() - distance < block_start;
            } else {
                length = size_t(dec.next_symbol()) + 4;
            }
            if (distance > out.size() || distance > kPpmMatchMaxDistance) {
                ADD_FAILURE() << "distance " << distance << " at " << out.size();
                break;
            }
            for (size_t k = 0; k < length; k++) out.push_back(out[out.size() - distance]);
            last_was_match = code == ppm_block::kEscMatch;
            last_was_escaped = false;
            continue;
        }
        EXPECT_EQ(code, 1) << "the encoder escapes the escape byte with 1";
        log.escape_literals_by_match += last_was_match;
        out.push_back(uint8_t(escape));
        last_was_match = false;
        last_was_escaped = true;
    }
    return out;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) { return ppm_test::make_data(DataKind::kRandom, n, seed); }

// Repeats at the shortest distance (overlapping the copy), at exactly the
// window size, just beyond it (must not be used), next to escaped literals,
// and across a block boundary.
std::vector<uint8_t> two_byte_pattern() {
    auto d = ppm_test::make_data(DataKind::kText, 3000, 51);
    for (int i = 0; i < 400; i++) d.insert(d.end(), {'a', 'b'});
    return d;
}
// Two random stretches in zeros (which go out as runs, quickly): one
// recurs at exactly the window size, the other one byte further.
std::vector<uint8_t> window_limits() {
    std::vector<uint8_t> d(kPpmMatchMaxDistance + 200000, 0);
    auto a = random_bytes(400, 52);
    auto b = random_bytes(400, 56);
    for (size_t at : {size_t(0), kPpmMatchMaxDistance}) std::copy(a.begin(), a.end(), d.begin() + long(at));
    for (size_t at : {size_t(100000), kPpmMatchMaxDistance + 100001}) std::copy(b.begin(), b.end(), d.begin() + long(at));
    return d;
}
// 0x07 is the rarest byte (twice), so it is the escape byte; it stands just
// before and just after the second copy of a 200-byte stretch.
std::vector<uint8_t> escape_around_match() {
    std::vector<uint8_t> d;
    for (int copy = 0; copy < 3; copy++)
        for (int b = 0; b < 256; b++)
            if (b != 7) d.push_back(uint8_t(b));
    auto y = random_bytes(200, 53);
    for (auto& v : y) v = v == 7 ? 6 : v;
    d.push_back(8);
    d.insert(d.end(), y.begin(), y.end());
    d.insert(d.end(), {9, 'z', 'z', 'y'});
    d.push_back(7);
    d.insert(d.end(), y.begin(), y.end());
    d.push_back(7);
    d.insert(d.end(), {'e', 'n', 'd'});
    return d;
}
std::vector<uint8_t> repeat_across_blocks() {
    auto d = ppm_test::make_data(DataKind::kBinary, 60000, 54);
    auto y = random_bytes(1000, 55);
    d.insert(d.begin() + 1000, y.begin(), y.end());
    d.insert(d.end() - 1000, y.begin(), y.end());
    return d;
}

struct MatchCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    int order;
    size_t split;  // > 0: two blocks, the second from this offset
    size_t want_min_distance, want_max_distance;  // 0: any
    bool want_overlap, want_escape_next_to_match, want_reach_back;
};
const MatchCase kMatchCases[] = {
    {"two_byte_pattern", two_byte_pattern, 6, 0, 2, 0, true, false, false},
    {"window_limits", window_limits, 3, 0, 0, kPpmMatchMaxDistance, false, false, false},
    {"escape_around_match", escape_around_match, 8, 0, 0, 0, false, true, false},
    {"repeat_across_blocks", repeat_across_blocks, 12, 30000, 0, 0, false, false, true},
};

TEST(PpmLongMatch, CommandsDecodeAndMeetTheLimits) {
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(c.name);
        auto data = c.make();
        PpmEncoder enc(c.order, 1);
        ASSERT_TRUE(enc.long_matches());
        std::vector<uint8_t> packed;
        if (c.split) {
            ASSERT_TRUE(enc.encode_part(data.data(), 0, c.split, packed, PpmBlockEnd::kNewBlock));
            ASSERT_TRUE(enc.encode_part(data.data(), c.split, data.size(), packed));
        } else {
            ASSERT_TRUE(enc.encode(data.data(), data.size(), packed));
        }
        CommandLog log;
        EXPECT_EQ(apply_commands(packed, log), data) << "independent reader";
        EXPECT_EQ(decode_alone(packed, data.size()), data) << "Decompressor";
        EXPECT_GE(log.matches, 1u);
        if (c.want_min_distance) {
            EXPECT_EQ(log.min_distance, c.want_min_distance);
        }
        if (c.want_max_distance) {
            EXPECT_EQ(log.max_distance, c.want_max_distance);
        }
        if (c.want_overlap) {
            EXPECT_GE(log.overlapping, 1u);
        }
        if (c.want_escape_next_to_match) {
            EXPECT_EQ(enc.escape(), 7);
            EXPECT_EQ(log.escape_literals_by_match, 2u) << "one before, one after";
        }
        if (c.want_reach_back) {
            EXPECT_GE(log.reaching_earlier_blocks, 1u);
        }
    }
}

// An encoder that coded other files codes the next one (after reset_model)
// byte for byte as a new encoder does: model, escape byte and long-match
// table start afresh. The earlier files hold the next file's bytes at other
// offsets, and the next file has long matches.
TEST(PpmLongMatch, EarlierFilesLeaveNoCandidates) {
    auto next = repeat_across_blocks();
    std::vector<uint8_t> shifted(next.begin() + 500, next.end());
    std::vector<uint8_t> earlier[] = {shifted, two_byte_pattern(), next};
    PpmEncoder fresh(6, 2);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(fresh.encode(next.data(), next.size(), expected));
    PpmEncoder used(6, 2);
    for (const auto& e : earlier) {
        std::vector<uint8_t> scratch;
        ASSERT_TRUE(used.encode(e.data(), e.size(), scratch));
        used.reset_model();
        std::vector<uint8_t> packed;
        ASSERT_TRUE(used.encode(next.data(), next.size(), packed));
        EXPECT_TRUE(packed == expected);
        used.reset_model();
    }
    CommandLog log;
    EXPECT_EQ(apply_commands(expected, log), next);
    EXPECT_GE(log.matches, 1u);
}

// Long orders code repeats with the model alone; so do short ones when told.
TEST(PpmLongMatch, OnlyWithShortOrdersOrWhenEnabled) {
    auto data = repeat_across_blocks();
    for (int order : {kPpmMaxMatchOrder, kPpmMaxMatchOrder + 1, 22}) {
        for (bool disable : {false, true}) {
            PpmEncoder enc(order, 2);
            if (disable) enc.set_long_matches(false);
            std::vector<uint8_t> packed;
            ASSERT_TRUE(enc.encode(data.data(), data.size(), packed));
            CommandLog log;
            EXPECT_EQ(apply_commands(packed, log), data);
            EXPECT_EQ(log.matches > 0, order <= kPpmMaxMatchOrder && !disable) << order << " " << disable;
        }
    }
}

// A file too small to fill the model memory asks for less, and the stream is
// otherwise the same: the lowered memory never runs out earlier. Random data
// is the hungriest input (every context new); order 64 the deepest model.
TEST(PpmMemory, SmallFilesAskForLessWithTheSameStream) {
    struct Case {
        DataKind kind;
        size_t size;
        int order;
    } const cases[] = {
        {DataKind::kRandom, 30000, 64}, {DataKind::kRandom, 200000, 8},  {DataKind::kRandom, 60000, 22},
        {DataKind::kText, 60000, 22},   {DataKind::kBinary, 100000, 16}, {DataKind::kRepetitive, 20000, 64},
        {DataKind::kText, 1000, 2},
    };
    const int full = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ppm_test::kind_name(c.kind)) + " " + std::to_string(c.size) + " order " +
                     std::to_string(c.order));
        auto data = ppm_test::make_data(c.kind, c.size, uint32_t(c.size + c.order));
        const int lowered = ppm_memory_for(c.size, c.order, full);
        ASSERT_LT(lowered, full);
        ASSERT_GE(lowered, 1);
        PpmEncoder big(c.order, full), small(c.order, lowered);
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(big.encode(data.data(), data.size(), a));
        ASSERT_TRUE(small.encode(data.data(), data.size(), b));
        EXPECT_EQ(small.restarts(), 0u);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(a[1], full - 1);  // the header's memory byte: MiB - 1
        EXPECT_EQ(b[1], lowered - 1);
        b[1] = a[1];
        EXPECT_EQ(a, b);
        EXPECT_EQ(decode_alone(a, data.size()), data);
    }
    // A file that can fill the memory keeps it.
    EXPECT_EQ(ppm_memory_for(size_t(100) << 20, 8, full), full);
    EXPECT_EQ(ppm_memory_for(0, 64, full), 1);
}

}  // namespace
}  // namespace vok
