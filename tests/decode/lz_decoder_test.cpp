// The LZ decoder against hand-built streams: every construct is written on
// purpose by LzStreamBuilder and the expected bytes come from its reference
// model of the rules.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "decode/decompressor.h"
#include "lz_stream_builder.h"

namespace vok {
namespace {

using testing::LzStreamBuilder;
using testing::TableSet;
using testing::VectorSink;
using testing::VectorSource;

struct Harness {
    VectorSource src;
    VectorSink sink;
    std::unique_ptr<Decompressor> dec;
    Harness() {
        dec = std::make_unique<Decompressor>(src, sink);
        dec->init();
    }
    std::vector<uint8_t> run(const std::vector<uint8_t>& packed, int64_t size, bool solid,
                             int version = lz::kVersion29) {
        return testing::decode_file(*dec, src, sink, packed, size, solid, version);
    }
};

// Random literals, enough to give every later match distinct source bytes.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

void expect_decodes(LzStreamBuilder& b, int version = lz::kVersion29) {
    auto f = b.end_file(false);
    Harness h;
    auto got = h.run(f.packed, int64_t(f.expected.size()), false, version);
    ASSERT_EQ(got.size(), f.expected.size());
    EXPECT_TRUE(got == f.expected);
}

TEST(LzDecoder, LiteralsAndBothVersions) {
    for (int version : {lz::kVersion29, lz::kVersion36}) {
        LzStreamBuilder b;
        b.tables(testing::full_table_set(), false);
        b.literals(random_bytes(1000, 1));
        b.literals({'a', 'b', 'c', 'd', 'a'});
        expect_decodes(b, version);
    }
}

TEST(LzDecoder, OtherVersionsProduceNothing) {
    for (int version : {0, 15, 20, 26, 28, 30, 35, 37, 50}) {
        LzStreamBuilder b;
        b.tables(testing::full_table_set(), false);
        b.literals({'x', 'y'});
        auto f = b.end_file(false);
        Harness h;
        EXPECT_TRUE(h.run(f.packed, 2, false, version).empty()) << version;
    }
}

TEST(LzDecoder, EveryLengthSlotWithSmallestAndLargestExtra) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(600, 2));
    for (int slot = 0; slot < 28; slot++) {
        uint32_t max_extra = (1u << LzStreamBuilder::kLengthExtra[slot]) - 1;
        for (uint32_t extra : {0u, max_extra}) {
            b.long_match(slot, extra, 9, 5, -1);     // distance 24 + 1 + 5 = 30, overlapping copies
            b.long_match(slot, extra, 20, 3, 7);     // distance 1024 + 1 + 0x37, no overlap
            b.literal(uint8_t(slot));
        }
    }
    expect_decodes(b);
}

// Fills more than the whole window with distinct bytes, then uses every
// distance slot with its smallest and largest extra value, including the
// largest distance 4194304 and the length increases at 0x2000 and 0x40000.
TEST(LzDecoder, EveryDistanceSlotAndTheLongDistanceAdjustments) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(lz::kWindowSize + 5000, 3));
    for (int slot = 0; slot < 60; slot++) {
        int n = LzStreamBuilder::kDistanceExtra[slot];
        uint32_t max_all = n ? (1u << n) - 1 : 0;
        if (slot < 10) {
            b.long_match(slot % 28, 0, slot, 0, -1);
            b.long_match(5, 0, slot, max_all, -1);
        } else {
            uint32_t max_high = n > 4 ? (1u << (n - 4)) - 1 : 0;
            b.long_match(3, 0, slot, 0, 0);
            b.long_match(9, 1, slot, max_high, 15);
        }
        b.literal(uint8_t(slot));
    }
    // Around the adjustment thresholds.
    for (uint32_t d : {0x1FFFu, 0x2000u, 0x2001u, 0x3FFFFu, 0x40000u, 0x40001u, lz::kWindowSize}) {
        uint32_t adjust = (d >= 0x2000) + (d >= 0x40000);
        b.match(3 + adjust, d);
        b.match(40, d);
        b.literal('a');
    }
    expect_decodes(b);
}

TEST(LzDecoder, ShortMatchesEverySlot) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(300, 4));
    for (int slot = 0; slot < 8; slot++) {
        uint32_t max_extra = (1u << LzStreamBuilder::kShortExtra[slot]) - 1;
        b.short_match(slot, 0);
        b.short_match(slot, max_extra);
        b.repeat_last();  // repeats the short match: length 2, same distance
        b.literal('c');
    }
    expect_decodes(b);
}

TEST(LzDecoder, RepeatBeforeAnyMatchProducesNothing) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.repeat_last();
    b.literals({'a', 'b'});
    b.repeat_last();
    b.match(5, 2);
    b.repeat_last();
    expect_decodes(b);
    // The model agrees that the first repeat was empty.
    LzStreamBuilder c;
    c.tables(testing::full_table_set(), false);
    c.repeat_last();
    EXPECT_TRUE(c.take_file().expected.empty());
}

TEST(LzDecoder, DistanceOneRepeatsThePreviousByte) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literal('q');
    b.match(10, 1);
    auto f = b.end_file(false);
    EXPECT_EQ(f.expected, std::vector<uint8_t>(11, 'q'));
    Harness h;
    EXPECT_EQ(h.run(f.packed, 11, false), f.expected);
}

// A distance that reaches back past the window's start takes its source
// from ahead of the output: here 15 bytes ahead, overlapping the 44 bytes
// written (a forward copy; the sanitizer build reports an overlapping
// memcpy).
TEST(LzDecoder, DistanceBeyondTheStartCopiesFromAheadOfTheOutput) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(100, 7));
    b.match(44, lz::kWindowSize - 15);
    b.literals(random_bytes(10, 8));
    expect_decodes(b);
}

// Recent-distance matches rotate the list; their lengths come from the
// repeat-length table (every slot) and get no increase at long distances.
TEST(LzDecoder, RecentDistancesAndRepeatLengthSlots) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(0x50000, 5));
    b.match(10, 7);
    b.match(10, 0x2000);
    b.match(10, 300);
    b.match(10, 0x40000);
    const int order[] = {3, 1, 2, 0, 3, 3, 2, 1};
    int k = 0;
    for (int slot = 0; slot < 28; slot++) {
        uint32_t max_extra = (1u << LzStreamBuilder::kLengthExtra[slot]) - 1;
        b.recent_match(order[k++ % 8], slot, 0);
        b.recent_match(order[k++ % 8], slot, max_extra);
        b.repeat_last();
        b.literal('d');
    }
    expect_decodes(b);
}

// Symbol 16 makes this and the next 15 long distances (slots >= 10) reuse the
// last low bits; slots below 10 neither read a low symbol nor use the run.
TEST(LzDecoder, LowDistanceRuns) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(70000, 6));
    b.long_match(2, 0, 20, 9, 16);  // run before any low symbol: last low bits 0
    for (int i = 0; i < 15; i++) {
        b.long_match(1, 0, 12 + i, 1, -1);
        if (i % 4 == 0) b.long_match(1, 0, 7, 2, -1);  // slot < 10 does not count
        if (i % 5 == 0) b.short_match(3, 9);
    }
    b.long_match(0, 0, 30, 3, 11);  // the run is over: a low symbol again
    b.long_match(0, 0, 31, 3, 16);  // a new run reusing 11
    for (int i = 0; i < 15; i++) b.long_match(4, 0, 12 + (i * 7) % 36, uint32_t(i) & 1, -1);
    b.long_match(0, 0, 25, 1, 4);
    expect_decodes(b);
}

TEST(LzDecoder, NewTableSetsMidFileDeltaAndLevelRuns) {
    LzStreamBuilder b;
    TableSet t1 = testing::full_table_set();
    b.tables(t1, false);
    b.literals(random_bytes(2000, 7));
    b.match(20, 1000);

    // Shift some lengths around and send the set as a delta.
    TableSet t2 = t1;
    std::swap(t2['a'], t2['z']);
    std::swap(t2[300], t2[350]);
    t2[376] = 13;
    t2[390] = 2;
    b.new_tables(t2, true);
    b.literals({'z', 'a', 'q'});
    b.match(30, 1500);
    b.recent_match(0, 1, 0);

    // Non-delta, with few symbols: long zero runs in the header.
    TableSet t3{};
    t3['x'] = 1;
    t3['y'] = 2;
    t3[280] = 3;
    t3[264] = 4;
    t3[256] = 4;
    t3[299 + 15] = 1;
    t3[299 + 16] = 1;
    t3[359 + 5] = 1;
    t3[376] = 1;
    b.new_tables(t3, false);
    b.literals({'x', 'y', 'x'});
    b.long_match(9, 1, 15, 3, 5);
    b.short_match(1, 2);

    // The same again without level runs.
    b.use_level_runs = false;
    b.new_tables(t2, true);
    b.literals({'z', 'z'});
    b.match(4, 2);
    expect_decodes(b);
}

// A level table with escapes in its header: a length of 15 and a run of zeros.
TEST(LzDecoder, LevelTableHeaderEscapes) {
    LzStreamBuilder b;
    b.level_lengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 3, 15, 4, 4, 4};
    TableSet t{};  // only lengths 0..9 are needed
    for (int i = 0; i < 299; i++) t[size_t(i)] = 9;
    for (int i = 299; i < 404; i++) t[size_t(i)] = 7;
    b.tables(t, false);
    b.literals(random_bytes(500, 8));
    b.match(12, 100);
    b.recent_match(0, 8, 1);
    expect_decodes(b);
}

// A match that crosses the window end as destination, then as source.
TEST(LzDecoder, MatchCrossingWindowEnd) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    const uint32_t kWindow = lz::kWindowSize;
    b.literals(random_bytes(kWindow - 100, 9));
    b.match(200, 5000);  // destination crosses: 100 bytes before, 100 after
    b.match(50, 120);    // source crosses (starts before the end), destination does not
    b.match(258, 3);     // overlapping copy just past the wrap
    b.match(100, kWindow);
    expect_decodes(b);
}

// The output stops at the file's size even in the middle of a copy.
TEST(LzDecoder, FileEndingMidEmit) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(100, 10));
    b.match(200, 50);
    b.literals(random_bytes(5000, 11));
    auto f = b.end_file(false);
    for (int64_t size : {int64_t(0), int64_t(1), int64_t(150), int64_t(301), int64_t(5299)}) {
        Harness h;
        auto got = h.run(f.packed, size, false);
        EXPECT_TRUE(got == std::vector<uint8_t>(f.expected.begin(), f.expected.begin() + size))
            << size;
    }
    // Past the window size the decoder stops handing data on once the size is reached.
    LzStreamBuilder big;
    big.tables(testing::full_table_set(), false);
    big.literals(random_bytes(3u << 20, 12));
    for (int i = 0; i < 20000; i++) big.match(200, 1 + uint32_t(i) * 97);
    auto g = big.end_file(false);
    Harness h;
    int64_t cut = int64_t(g.expected.size()) - 123456;
    auto got = h.run(g.packed, cut, false);
    ASSERT_EQ(got.size(), size_t(cut));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), g.expected.begin()));
}

// Solid files: with bit 14 clear the next file reuses the tables without a
// header; with it set the next file reads one (here as a delta). Matches
// reach back into the previous file.
TEST(LzDecoder, SolidHandover) {
    LzStreamBuilder b;
    TableSet t1 = testing::full_table_set();
    b.tables(t1, false);
    b.literals(random_bytes(3000, 13));
    b.match(10, 5);
    auto f1 = b.end_file(false);

    b.match(100, 2000);  // into file 1
    b.recent_match(1, 3, 0);  // distance 5 from file 1
    b.literals({'a', 'b'});
    auto f2 = b.end_file(true);

    TableSet t3 = t1;
    t3['k'] = 4;
    t3['a'] = 9;
    b.tables(t3, true);
    b.literals({'k', 'k'});
    b.match(50, 3100);
    auto f3 = b.end_file(false);

    Harness h;
    EXPECT_TRUE(h.run(f1.packed, int64_t(f1.expected.size()), false) == f1.expected);
    EXPECT_TRUE(h.run(f2.packed, int64_t(f2.expected.size()), true) == f2.expected);
    EXPECT_TRUE(h.run(f3.packed, int64_t(f3.expected.size()), true) == f3.expected);

    // A non-solid file after them starts over: the same bytes as in a fresh decoder.
    LzStreamBuilder c;
    c.tables(t1, false);
    c.literals({'p'});
    c.match(9, 1);
    auto f4 = c.end_file(false);
    EXPECT_TRUE(h.run(f4.packed, 10, false) == f4.expected);
}

// Input handed over in small pieces decodes the same, and every request is
// a multiple of 16 that fits the input buffer.
TEST(LzDecoder, RefillInSmallPieces) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    auto data = random_bytes(200000, 14);
    b.literals(data);
    for (int i = 0; i < 3000; i++) b.match(5 + uint32_t(i % 250), 1 + uint32_t(i * 31) % 150000);
    auto f = b.end_file(false);
    for (size_t chunk : {size_t(16), size_t(48), size_t(4096), size_t(1) << 30}) {
        Harness h;
        h.src.chunk = chunk;
        auto got = h.run(f.packed, int64_t(f.expected.size()), false);
        EXPECT_TRUE(got == f.expected) << chunk;
        for (int r : h.src.requests) {
            EXPECT_EQ(r % 16, 0);
            EXPECT_GT(r, 0);
            EXPECT_LE(r, 32768);
        }
    }
}

// Broken table reads end the file without output.
TEST(LzDecoder, FailedTableReads) {
    // A repeat code first, with no previous length.
    testing::BitWriter w;
    w.put(0, 2);
    for (int i = 0; i < 20; i++) w.put(5, 4);  // level codes: symbol s = 5-bit code s
    w.put(16, 5);
    w.put(0, 3);
    auto packed = w.finish();
    packed.resize(packed.size() + 200, 0);
    Harness h;
    EXPECT_TRUE(h.run(packed, 100, false).empty());

    // A PPM block header (bit 15).
    std::vector<uint8_t> ppm(200, 0);
    ppm[0] = 0x80;
    EXPECT_TRUE(h.run(ppm, 100, false).empty());

    // A table set cut short by the end of the input.
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    auto f = b.take_file();
    f.packed.resize(f.packed.size() / 2);
    EXPECT_TRUE(h.run(f.packed, 100, false).empty());
}

// Corrupt and truncated streams stop without touching memory they do not own
// (checked under the sanitizers) and never produce more than the file size.
TEST(LzDecoder, CorruptInputStaysBounded) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(20000, 15));
    for (int i = 0; i < 500; i++) b.match(5 + uint32_t(i % 200), 1 + uint32_t(i * 37) % 20000);
    auto f = b.end_file(false);
    std::mt19937 rng(16);
    Harness h;
    for (int round = 0; round < 200; round++) {
        auto bad = f.packed;
        int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; k++) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        if (round % 3 == 0) bad.resize(rng() % bad.size());
        auto got = h.run(bad, int64_t(f.expected.size()), false);
        EXPECT_LE(got.size(), f.expected.size());
    }
    for (int round = 0; round < 50; round++) {
        auto noise = random_bytes(1 + rng() % 70000, uint32_t(round));
        noise[0] &= 0x7F;
        auto got = h.run(noise, 1 << 20, round % 2 == 1);
        EXPECT_LE(got.size(), size_t(1) << 20);
    }
}

}  // namespace
}  // namespace vok
