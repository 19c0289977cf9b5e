// LzEncoder -> Decompressor round trips at every level over varied data,
// single files and solid sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decode/decompressor.h"
#include "lz_stream_builder.h"
#include "pack/lz_encoder.h"
#include "pack/lz_match_finder.h"
#include "support/sample_files.h"

namespace vok {
namespace {

using testing::VectorSink;
using testing::VectorSource;

std::vector<uint8_t> text_data(size_t n, uint32_t seed) {
    static const char* kWords[] = {"the ", "window ", "archive ", "decoder ", "of ", "and ",
                                   "match ", "table ", "solid ", "file ", "\n", "bits, ",
                                   "length ", "distance ", "a ", "Huffman "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = kWords[rng() % 16];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> random_data(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Structured binary: little-endian records with small fields and stride-16
// pointers, so long distances repeat their low bits.
std::vector<uint8_t> binary_data(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    uint32_t addr = 0x401000;
    while (v.size() < n) {
        uint32_t rec[4] = {addr, uint32_t(rng() % 7), addr + 16 * uint32_t(rng() % 4096), 0xE8000000u};
        addr += 16;
        v.insert(v.end(), reinterpret_cast<uint8_t*>(rec), reinterpret_cast<uint8_t*>(rec) + 16);
        if (rng() % 5 == 0) {
            auto r = random_data(rng() % 40, rng());
            v.insert(v.end(), r.begin(), r.end());
        }
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> runs_data(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) v.insert(v.end(), 1 + rng() % 600, uint8_t(rng() % 3));
    v.resize(n);
    return v;
}

// Large data whose repeats sit up to the whole window back: a 64 KiB random
// block repeated as filler (cheap to code), with unique random segments each
// repeated once about 4 MiB later, where no nearer copy exists.
std::vector<uint8_t> far_repeats(size_t n, uint32_t seed) {
    auto filler = random_data(65536, seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = filler[i % filler.size()];
    const size_t kBack = lz::kWindowSize - 4096;
    uint32_t k = 0;
    for (size_t i = kBack; i + 20000 < n; i += 60000, k++) {
        auto unique = random_data(20000, seed + 1 + k);
        std::memcpy(&v[i - kBack], unique.data(), unique.size());
        std::memcpy(&v[i], unique.data(), unique.size());
    }
    return v;
}

struct Roundtrip {
    VectorSource src;
    VectorSink sink;
    Decompressor dec{src, sink};
    Roundtrip() { dec.init(); }
    std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, size_t size, bool solid) {
        return testing::decode_file(dec, src, sink, packed, int64_t(size), solid, 29);
    }
};

struct DataCase {
    const char* name;
    std::vector<uint8_t> (*make)(size_t, uint32_t);
    size_t size;
    double max_ratio;  // packed / original that any level must reach
};

const DataCase kCases[] = {
    {"text", text_data, 120000, 0.3},      {"random", random_data, 30000, 1.02},
    {"binary", binary_data, 80000, 0.75},  {"runs", runs_data, 60000, 0.1},
    {"tiny_text", text_data, 1, 50.0},     {"empty", text_data, 0, 0},
    {"small", binary_data, 37, 3.0},
};

class LzRoundtripLevels : public ::testing::TestWithParam<int> {};

TEST_P(LzRoundtripLevels, VariedData) {
    int level = GetParam();
    for (const auto& c : kCases) {
        auto data = c.make(c.size, 42);
        LzEncoder enc({level, true});
        std::vector<uint8_t> packed;
        enc.encode(data.data(), data.size(), false, packed);
        Roundtrip rt;
        auto got = rt.decode(packed, data.size(), false);
        ASSERT_EQ(got.size(), data.size()) << c.name;
        EXPECT_TRUE(got == data) << c.name << " level " << level;
        EXPECT_LE(double(packed.size()), c.max_ratio * double(data.size()) + 80) << c.name;
    }
}

// Solid sequences: later files refer back into earlier ones, tables carry
// over or are replaced, and a non-solid file in between starts afresh.
TEST_P(LzRoundtripLevels, SolidSequence) {
    int level = GetParam();
    std::vector<std::vector<uint8_t>> files;
    auto base = text_data(50000, 7);
    files.push_back(base);
    files.push_back(std::vector<uint8_t>(base.begin() + 1000, base.begin() + 30000));  // repeats file 0
    files.push_back({});
    files.push_back(binary_data(40000, 8));  // different statistics
    files.push_back({'x'});
    files.push_back(text_data(20000, 7));
    files.push_back(random_data(3000, 9));
    const bool solid[] = {false, true, true, true, true, true, false};

    LzEncoder enc({level, true});
    Roundtrip rt;
    size_t solid_total = 0, separate_total = 0;
    for (size_t i = 0; i < files.size(); i++) {
        std::vector<uint8_t> packed;
        enc.encode(files[i].data(), files[i].size(), solid[i], packed);
        auto got = rt.decode(packed, files[i].size(), solid[i]);
        EXPECT_TRUE(got == files[i]) << "file " << i << " level " << level;
        solid_total += packed.size();
        LzEncoder alone({level, true});
        std::vector<uint8_t> p2;
        alone.encode(files[i].data(), files[i].size(), false, p2);
        separate_total += p2.size();
    }
    EXPECT_LT(solid_total, separate_total);
}

// The match tree sorts a position near the end of the data with the end in
// view; bytes appended after it (a solid file, the next segment of a large
// file) may sort it otherwise, and the prefix the tree promises no longer
// holds. The optimal levels claimed a 6-byte match of which 4 bytes were
// the same here (a fuzzing finding): the second file came out wrong.
TEST_P(LzRoundtripLevels, MatchesStayTrueWhenDataFollowsTheEnd) {
    const int level = GetParam();
    const std::vector<uint8_t> first = {0xff, 0x28, 0x28, 0x28, 0x28, 0x28, 0x29, 0x40,
                                        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28};
    const std::vector<uint8_t> second = {0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x29, 0x29};
    for (bool filters : {false, true}) {
        // Two solid files.
        LzEncoder enc({level, filters});
        Roundtrip rt;
        for (int i = 0; i < 2; i++) {
            const std::vector<uint8_t>& f = i == 0 ? first : second;
            std::vector<uint8_t> packed;
            enc.encode(f.data(), f.size(), i == 1, packed);
            EXPECT_TRUE(rt.decode(packed, f.size(), i == 1) == f) << "file " << i << " filters " << filters;
        }
    }
    // One file whose first segment (a window) ends with the first part.
    std::vector<uint8_t> big = random_data(lz::kWindowSize - first.size(), 5);
    for (uint8_t& b : big) b |= 0x80;  // no 0x28 before the pattern
    big.insert(big.end(), first.begin(), first.end());
    big.insert(big.end(), second.begin(), second.end());
    LzEncoder enc({level, false});
    std::vector<uint8_t> packed;
    enc.encode(big.data(), big.size(), false, packed);
    Roundtrip rt;
    EXPECT_TRUE(rt.decode(packed, big.size(), false) == big) << "across a segment, level " << level;
}

// Two random blocks, then the first again. The fast levels search fewer and
// fewer positions inside a long stretch of literals; the repeat must still
// be found once it starts (and followed through its recent distance), and
// the skipped literals must come out right.
TEST_P(LzRoundtripLevels, RepeatAfterIncompressibleStretch) {
    int level = GetParam();
    auto a = random_data(100000, 31);
    auto b = random_data(100000, 32);
    std::vector<uint8_t> data = a;
    data.insert(data.end(), b.begin(), b.end());
    data.insert(data.end(), a.begin(), a.end());
    LzEncoder enc({level, true});
    std::vector<uint8_t> packed;
    enc.encode(data.data(), data.size(), false, packed);
    Roundtrip rt;
    auto got = rt.decode(packed, data.size(), false);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    // Both blocks once, the repeat nearly free.
    EXPECT_LT(packed.size(), 200000u + 200000u / 50 + 2000u) << level;
}

// After reset(), `used` codes `next` byte for byte as a new encoder of the
// same options does, and the stream decodes.
void expect_reset_like_new(LzEncoder& used, const EncodeOptions& options, const std::vector<uint8_t>& next) {
    LzEncoder fresh(options);
    std::vector<uint8_t> expected;
    fresh.encode(next.data(), next.size(), false, expected);
    used.reset();
    std::vector<uint8_t> packed;
    used.encode(next.data(), next.size(), false, packed);
    EXPECT_TRUE(packed == expected) << "level " << options.level;
    Roundtrip rt;
    EXPECT_TRUE(rt.decode(packed, next.size(), false) == next) << "level " << options.level;
}

// clear() forgets every position: after the data before `at` went in, a
// search at `at` (whose bytes repeat those 500 back, and nothing else
// repeats) finds nothing, as in a new finder. Bucket and tree finders; a
// short history is cleared entry by entry, a long one (the tree's last
// case) whole.
TEST(LzMatchFinder, ClearForgetsEveryPosition) {
    std::vector<uint8_t> buf(1, 0);  // position 0 means "none"
    auto data = random_data(20000, 5);
    buf.insert(buf.end(), data.begin(), data.end());
    for (uint32_t at : {3000u, 11111u, 19000u}) std::memcpy(&buf[at], &buf[at - 500], 100);
    const uint32_t end = uint32_t(buf.size());
    buf.resize(buf.size() + 8, 0);  // slack for word compares
    pack::LzMatch out[pack::LzMatchFinder::kMaxMatch + 2];
    for (bool tree : {false, true}) {
        for (uint32_t at : {3000u, 11111u, 19000u}) {
            pack::LzMatchFinder filled, cleared;
            for (pack::LzMatchFinder* f : {&filled, &cleared}) {
                f->configure(tree, 16, 8, 32, pack::LzMatchFinder::kMaxMatch);
                // Positions below `at`, each with its bytes below `at`.
                for (uint32_t p = 1; p + 3 <= at; p++) f->insert(buf.data(), p, at, 1);
            }
            cleared.clear(buf.data(), at);
            EXPECT_GT(filled.find(buf.data(), at, end, 1, out), 0) << tree << " " << at;
            EXPECT_EQ(cleared.find(buf.data(), at, end, 1, out), 0) << tree << " " << at;
        }
    }
}

// reset() after a solid sequence: the next file repeats the earlier data, so
// any table entry or price left over would change the parse. Twice, so that
// a reset after a reset is covered too.
TEST_P(LzRoundtripLevels, ResetEncoderWritesWhatANewOneWrites) {
    const EncodeOptions options{GetParam(), true};
    auto first = text_data(50000, 7);
    auto second = binary_data(30000, 8);
    std::vector<uint8_t> next(first.begin() + 5000, first.begin() + 25000);
    next.insert(next.end(), second.begin(), second.begin() + 10000);
    LzEncoder used(options);
    std::vector<uint8_t> scratch;
    used.encode(first.data(), first.size(), false, scratch);
    used.encode(second.data(), second.size(), true, scratch);
    expect_reset_like_new(used, options, next);
    expect_reset_like_new(used, options, next);
}

INSTANTIATE_TEST_SUITE_P(Levels, LzRoundtripLevels, ::testing::Values(1, 2, 3, 4, 5));

// One encoder reused across inputs: after reset(), whatever it coded before
// (a large or a tiny file, a solid run, filtered code, history from another
// coder) leaves no trace, so input B comes out as from a new encoder, which
// a reset that kept table entries, prices, distances, table sets or filter
// programs would break (B repeats A's data where it can, so old entries
// would be found). Levels 1-5, with and without filters.
struct CodingStep {
    enum Kind { kFile, kSolidFile, kHistory } kind;
    std::vector<uint8_t> data;
};
using CodingScript = std::vector<CodingStep>;

std::vector<uint8_t> run_script(LzEncoder& enc, const CodingScript& script) {
    std::vector<uint8_t> out;
    for (const CodingStep& s : script) {
        if (s.kind == CodingStep::kHistory) enc.append_history(s.data.data(), s.data.size());
        else enc.encode(s.data.data(), s.data.size(), s.kind == CodingStep::kSolidFile, out);
    }
    return out;
}

TEST(LzEncoderReuse, ResetThenBCodesAsANewEncoder) {
    using K = CodingStep::Kind;
    const auto text = text_data(100000, 31);
    const auto pe = testing::pe_file(20000, 32);
    const auto pe2 = testing::pe_file(12000, 33);
    const auto bin = binary_data(30000, 34);
    const std::vector<uint8_t> tiny = {'t', 'h', 'e', ' ', 'w'};
    std::vector<uint8_t> periodic(7000);
    for (size_t i = 0; i < periodic.size(); i++) periodic[i] = uint8_t('a' + i % 7);
    auto part = [](const std::vector<uint8_t>& v, size_t from, size_t n) {
        return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + n));
    };
    const struct {
        const char* name;
        CodingScript a, b;
    } kCases[] = {
        {"large A, tiny B", {{K::kFile, text}}, {{K::kFile, tiny}}},
        {"tiny A, large B", {{K::kFile, tiny}}, {{K::kFile, text}}},
        {"empty A", {{K::kFile, {}}}, {{K::kFile, part(text, 0, 3000)}}},
        {"filtered code twice", {{K::kFile, pe}}, {{K::kFile, pe2}}},
        // Entries of A's positions that B's positions pass (other bytes
        // there now, the same words).
        {"short A, B longer", {{K::kFile, part(text, 0, 8000)}}, {{K::kFile, text_data(30000, 35)}}},
        {"short code A, B longer", {{K::kFile, pe2}}, {{K::kFile, pe}}},
        {"solid run A, B repeats it", {{K::kFile, part(text, 0, 40000)}, {K::kSolidFile, bin}},
         {{K::kFile, part(text, 20000, 9000)}}},
        {"B a solid run", {{K::kFile, pe}, {K::kSolidFile, text}},
         {{K::kFile, part(text, 50000, 20000)}, {K::kSolidFile, pe}, {K::kSolidFile, tiny}}},
        {"history from another coder", {{K::kFile, bin}, {K::kHistory, pe2}, {K::kSolidFile, pe}},
         {{K::kFile, pe}, {K::kSolidFile, part(bin, 1000, 5000)}}},
        {"B after the history", {{K::kFile, tiny}}, {{K::kFile, tiny}, {K::kHistory, pe2}, {K::kSolidFile, pe}}},
        {"A ends with history", {{K::kFile, bin}, {K::kHistory, pe2}}, {{K::kFile, pe}}},
        // A new encoder may start with a solid file (nothing before it).
        {"B starts solid", {{K::kFile, pe}, {K::kFile, text}},
         {{K::kSolidFile, part(text, 10000, 20000)}, {K::kSolidFile, pe2}}},
        // A's last distance would code B's first repeat more cheaply.
        {"B starts solid, as A ended", {{K::kFile, periodic}}, {{K::kSolidFile, part(periodic, 0, 50)}}},
    };
    for (int level = 1; level <= 5; level++) {
        for (bool filters : {false, true}) {
            const EncodeOptions options{level, filters};
            for (const auto& c : kCases) {
                SCOPED_TRACE(::testing::Message() << c.name << ", level " << level << ", filters " << filters);
                LzEncoder fresh(options);
                const auto expected = run_script(fresh, c.b);
                LzEncoder used(options);
                run_script(used, c.a);
                used.reset();
                EXPECT_TRUE(run_script(used, c.b) == expected);
                // The first file of B decodes on its own.
                LzEncoder single(options);
                std::vector<uint8_t> packed;
                single.encode(c.b[0].data.data(), c.b[0].data.size(), false, packed);
                Roundtrip rt;
                EXPECT_TRUE(rt.decode(packed, c.b[0].data.size(), false) == c.b[0].data);
            }
        }
    }
    // The filtered cases code something other than the plain ones: the
    // filters really were planned for the code.
    LzEncoder plain({3, false}), filtered({3, true});
    std::vector<uint8_t> a, b;
    plain.encode(pe.data(), pe.size(), false, a);
    filtered.encode(pe.data(), pe.size(), false, b);
    EXPECT_FALSE(a == b);
}

// More than the window: the decoder's window wraps and matches reach the
// full distance. One level keeps the run time modest.
TEST(LzRoundtrip, LargerThanWindow) {
    auto data = far_repeats(lz::kWindowSize + 200000, 11);
    for (int level : {3}) {
        LzEncoder enc({level, true});
        std::vector<uint8_t> packed;
        enc.encode(data.data(), data.size(), false, packed);
        Roundtrip rt;
        auto got = rt.decode(packed, data.size(), false);
        ASSERT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data) << level;
        // The filler and each unique segment are paid for once (65536 + 4 *
        // 20000 bytes); without the far matches the segments would cost twice.
        EXPECT_LT(packed.size(), 65536u + 5 * 20000) << level;
    }
}

// reset() after more than a window of history: level 1 drops old history
// on the way (more than three windows), the tree level fills every link
// slot.
TEST(LzRoundtrip, ResetAfterMoreThanAWindow) {
    const struct {
        int level;
        size_t size;
    } kRuns[] = {{1, 3 * lz::kWindowSize + 100000}, {4, lz::kWindowSize + 100000}};
    for (const auto& run : kRuns) {
        const EncodeOptions options{run.level, false};
        auto big = far_repeats(run.size, 21);
        LzEncoder used(options);
        std::vector<uint8_t> scratch;
        used.encode(big.data(), big.size(), false, scratch);
        expect_reset_like_new(used, options,
                              std::vector<uint8_t>(big.begin() + lz::kWindowSize, big.begin() + lz::kWindowSize + 30000));
    }
}

// A solid run of several windows, in pieces: the encoder drops old history
// and renumbers its positions on the way, while matches keep reaching back
// across file boundaries (each piece repeats a segment of the previous one).
TEST(LzRoundtrip, SolidRunOfSeveralWindows) {
    // Level 1 keeps one position per bucket, level 3 several (renumbered with
    // their tags).
    for (int level : {1, 3}) {
        LzEncoder enc({level, true});
        Roundtrip rt;
        std::vector<uint8_t> previous_unique;
        size_t total = 0, packed_total = 0;
        for (uint32_t i = 0; i < 7; i++) {
            auto piece = far_repeats(2u << 20, 100 + i % 2);  // below the window: filler only
            auto unique = random_data(30000, 200 + i);
            std::memcpy(piece.data(), unique.data(), unique.size());
            if (!previous_unique.empty())
                std::memcpy(piece.data() + (1u << 20), previous_unique.data(), previous_unique.size());
            previous_unique = unique;
            std::vector<uint8_t> packed;
            enc.encode(piece.data(), piece.size(), i > 0, packed);
            auto got = rt.decode(packed, piece.size(), i > 0);
            ASSERT_TRUE(got == piece) << i << " level " << level;
            total += piece.size();
            packed_total += packed.size();
        }
        EXPECT_GT(total, size_t(3) * lz::kWindowSize);
        // Two fillers and seven unique segments, each paid for about once.
        EXPECT_LT(packed_total, 2 * 65536u + 7 * 30000u + 60000u) << level;
    }
}

}  // namespace
}  // namespace vok
