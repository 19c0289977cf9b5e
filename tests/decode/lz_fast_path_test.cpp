// The edges of the decoder's fast loop, against hand-built streams whose
// expected bytes come from LzStreamBuilder's byte-by-byte model: the wide
// match copies (16- and 8-byte steps, the distance-1 pattern) next to the
// window's end where they may not run over, the main symbol's lookup made
// before the refill after the longest item, and table headers and file ends
// placed across the input buffer's refill margin.
#include <gtest/gtest.h>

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

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Decodes the builder's file in a fresh decoder; the input arrives in
// pieces of `chunk` bytes.
void expect_decodes(LzStreamBuilder& b, size_t chunk = size_t(1) << 30) {
    auto f = b.end_file(false);
    VectorSource src;
    VectorSink sink;
    src.chunk = chunk;
    Decompressor dec(src, sink);
    ASSERT_TRUE(dec.init());
    auto got = testing::decode_file(dec, src, sink, f.packed, int64_t(f.expected.size()), false);
    ASSERT_EQ(got.size(), f.expected.size());
    // The first difference, not the whole buffers, on failure.
    size_t i = 0;
    while (i < got.size() && got[i] == f.expected[i]) i++;
    EXPECT_EQ(i, got.size()) << "first difference at " << i;
}

// Output up to `target` bytes (from at most `target - 300` on): long
// matches over random bytes, then literals for the rest.
void fill_to(LzStreamBuilder& b, uint32_t target) {
    if (b.model.output.empty()) b.literals(random_bytes(3000, 1));
    while (b.model.output.size() + 258 + 300 <= target) b.match(258, 2999);
    std::vector<uint8_t> rest = random_bytes(target - b.model.output.size(), uint32_t(target));
    b.literals(rest);
}

// Every copy form at every short distance and at lengths around the step
// sizes: the bytes after each match are written by the next item, so a
// copy that ran over its end and left wrong bytes would show there only if
// a later match read them; the reads of the next case cover that.
TEST(LzFastPath, ShortDistancesAtLengthsAroundTheCopySteps) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(64, 2));
    const uint32_t distances[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 64};
    const uint32_t lengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 100, 255, 258};
    uint32_t seed = 3;
    for (uint32_t d : distances) {
        for (uint32_t len : lengths) {
            b.match(len, d);
            b.literals(random_bytes(1 + seed % 3, seed));  // new bytes for the next source
            b.match(len, d + 5);  // reads what the copy above wrote and what lay beyond it
            seed++;
        }
    }
    expect_decodes(b);
}

// A match ending exactly at the window's end, or 15..17 bytes before it
// (where a wide copy would reach past the end), at every copy form's
// distances; then matches that read across the end.
TEST(LzFastPath, MatchEndingAtOrJustBeforeTheWindowEnd) {
    const uint32_t kWindow = lz::kWindowSize;
    struct Case {
        uint32_t distance, length, end_gap;  // the match ends end_gap bytes before the window's end
    };
    const Case cases[] = {
        {1, 40, 0},   {1, 40, 15},  {1, 40, 16},  {1, 40, 17},  {3, 40, 0},    {3, 40, 16},
        {8, 40, 0},   {8, 40, 15},  {8, 40, 16},  {13, 33, 0},  {13, 33, 17},  {16, 40, 0},
        {16, 40, 15}, {16, 40, 16}, {16, 40, 17}, {100, 258, 0}, {100, 258, 16}, {5000, 17, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "distance " << c.distance << " length " << c.length
                                          << " gap " << c.end_gap);
        LzStreamBuilder b;
        b.tables(testing::full_table_set(), false);
        fill_to(b, kWindow - c.end_gap - c.length);
        b.match(c.length, c.distance);
        ASSERT_EQ(b.model.output.size(), kWindow - c.end_gap);
        b.literals(random_bytes(c.end_gap + 3, 4));
        b.match(30, 20);  // source before the end, destination after it
        b.match(40, 70);
        expect_decodes(b);
    }
}

// Long codes everywhere: 15-bit codes for the distance slots, the low
// distance bits and the repeat lengths, and for some literals and every
// command. A long match at the largest slot (a 15-bit slot code, 14 extra
// bits, a 15-bit low code) leaves the fewest bits before the next refill;
// the next main symbol, looked up before that refill, is a long or a short
// code. The bit alignment changes from one case to the next.
TEST(LzFastPath, LongestItemsFollowedByLongAndShortCodes) {
    TableSet t{};
    for (int i = 0; i < 256; i++) t[size_t(i)] = 15;
    for (int c = 'a'; c <= 'p'; c++) t[size_t(c)] = 5;  // 16/32 of the code space
    for (int c = 'q'; c <= 'z'; c++) t[size_t(c)] = 12;  // at the lookup's length
    for (int i = 256; i < 299; i++) t[size_t(i)] = 15;
    for (int i = 299; i < 404; i++) t[size_t(i)] = 15;
    LzStreamBuilder b;
    b.tables(t, false);
    b.literals(random_bytes(5000, 5));
    std::mt19937 rng(6);
    for (int i = 0; i < 4000; i++) {
        // Slot 59: 18 extra bits, 14 of them sent above the low 4.
        uint32_t high = rng() & 0x3FFF;
        int low = int(rng() % 16);
        b.long_match(27, rng() & 31, 59, high, b.model.low_run > 0 ? -1 : low);
        switch (i % 4) {
            case 0: b.literal(uint8_t(0x80 + i % 64)); break;  // 15 bits
            case 1: b.literal(uint8_t('a' + i % 16)); break;   // 5 bits
            case 2: b.literal(uint8_t('q' + i % 10)); break;   // 12 bits
            default: b.recent_match(1, int(rng() % 28), 0); break;
        }
        for (uint32_t k = 0; k < uint32_t(i % 3); k++) b.literal(uint8_t('a' + k));
    }
    expect_decodes(b);
    // Low-bit runs (symbol 16) between the longest items.
    LzStreamBuilder r;
    r.tables(t, false);
    r.literals(random_bytes(100, 7));
    r.long_match(27, 31, 59, 0x3FFF, 9);
    for (int i = 0; i < 40; i++) {
        r.long_match(27, uint32_t(i) & 31, 59, uint32_t(i) * 301, i % 16 == 0 ? 16 : -1);
        r.literal(uint8_t(0x90 + i));
    }
    expect_decodes(r);
}

// Table headers and file ends at every byte position around the input
// buffer's end, where the fast loop hands over to the checked path: the
// items before them are decoded with the refill checks, the header is read
// across a refill, and the last item of the file lies in the padding behind
// the data.
TEST(LzFastPath, BlockAndFileEndsAcrossTheRefillMargin) {
    TableSet t1 = testing::full_table_set();
    TableSet t2 = t1;
    t2['x'] = 4;
    t2['a'] = 9;
    // 9-bit literals after the header: the cases place the next header from
    // 40 bytes before the 32 KiB buffer's end to 12 bytes after it, one or
    // two bytes apart.
    LzStreamBuilder probe;
    probe.tables(t1, false);
    const uint32_t header_bits = uint32_t(probe.w.bit_count());
    const uint32_t first = (32768 * 8 - 40 * 8 - header_bits) / 9;
    for (uint32_t n = first; n < first + 52 * 8 / 9; n += 1 + n % 2) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> lits = random_bytes(n, n);
        for (auto& c : lits)
            if (c >= 'a' && c <= 'd') c = 'e';  // keep them all 9 bits long
        LzStreamBuilder b;
        b.tables(t1, false);
        b.literals(lits);
        b.new_tables(t2, true);
        b.literals({'x', 'x'});
        b.match(20, 1000);
        expect_decodes(b);

        LzStreamBuilder e;  // the file ends there, its last item a long match
        e.tables(t1, false);
        e.literals(lits);
        e.match(258, 20000);
        expect_decodes(e, 48);
    }
}

// A match whose distance is within 16 of the window size reads the bytes
// just ahead of the output: data of the previous pass through the window
// (or, before the first wrap, the zeros of a new window). A wide copy just
// before it must leave those bytes as they were.
TEST(LzFastPath, SourceJustAheadOfTheOutputAfterAWideCopy) {
    const uint32_t kWindow = lz::kWindowSize;
    for (uint32_t before : {uint32_t(3100), kWindow + 5000}) {  // first pass, after the wrap
        LzStreamBuilder b;
        b.tables(testing::full_table_set(), false);
        fill_to(b, before);
        for (uint32_t d : {1u, 8u, 12u, 20u, 100u}) {
            for (uint32_t len : {5u, 13u, 40u}) {
                for (uint32_t far : {kWindow, kWindow - 1, kWindow - 3, kWindow - 15, kWindow - 16}) {
                    b.match(len, d);
                    b.match(12, far);
                    b.literals(random_bytes(3, far));
                }
            }
        }
        expect_decodes(b);
    }
}

// Before the fourth match the recent distances not yet set are 0: a copy
// from distance 0 writes every byte onto itself. After the window's first
// pass those bytes are the data of 4 MiB before, which must stay.
TEST(LzFastPath, RecentDistanceZeroLeavesTheWindowAsItIs) {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(lz::kWindowSize + 1000, 10));
    ASSERT_EQ(b.model.recent[0], 0u);
    b.recent_match(0, 10, 1);  // 15 bytes from distance 0
    b.literals(random_bytes(20, 11));
    b.match(9, 1);             // the first distance that is set
    b.recent_match(2, 27, 31);  // 257 bytes from distance 0 again
    b.literals(random_bytes(20, 12));
    expect_decodes(b);
}

}  // namespace
}  // namespace vok
