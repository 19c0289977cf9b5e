// HuffmanTable: the direct lookup must decode exactly what the limit search
// decodes, for proper, incomplete and damaged length sets alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/huffman.h"

namespace vok {
namespace {

// The limit search written out plainly, with its own copy of the table rules.
struct ReferenceTable {
    uint32_t limit[16] = {}, first[16] = {};
    std::vector<uint32_t> symbols;
    uint32_t count = 0;

    explicit ReferenceTable(const std::vector<uint8_t>& lengths) {
        uint32_t cnt[16] = {};
        for (uint8_t l : lengths) cnt[l & 15]++;
        cnt[0] = 0;
        count = uint32_t(lengths.size());
        symbols.assign(lengths.size(), 0);
        uint64_t acc = 0;
        for (int L = 1; L <= 15; L++) {
            acc = (acc + cnt[L]) * 2;
            uint64_t lim = acc << (15 - L);
            limit[L] = lim > 0xFFFF ? 0xFFFF : uint32_t(lim);
            first[L] = first[L - 1] + cnt[L - 1];
        }
        for (int L = 1; L <= 15; L++) {
            uint32_t k = first[L];
            for (size_t i = 0; i < lengths.size(); i++)
                if ((lengths[i] & 15) == L) symbols[k++] = uint32_t(i);
        }
    }
    // Returns symbol and consumed length for the 16-bit value v.
    std::pair<uint32_t, int> decode(uint32_t v) const {
        v &= 0xFFFE;
        int L = 15;
        for (int l = 1; l <= 14; l++)
            if (v < limit[l]) {
                L = l;
                break;
            }
        uint32_t index = ((v - limit[L - 1]) >> (16 - L)) + first[L];
        if (index >= count) index = 0;
        return {symbols[index], L};
    }
};

// Decodes v through a BitReader over its two bytes.
std::pair<uint32_t, int> decode_value(const HuffmanTable& t, uint32_t v) {
    uint8_t buf[2 + BitReader::kSlack] = {uint8_t(v >> 8), uint8_t(v)};
    BitReader r;
    r.buffer = buf;
    uint32_t sym = decode_symbol(t, r);
    return {sym, r.byte_pos * 8 + r.bit_pos};
}

void expect_same_as_reference(const std::vector<uint8_t>& lengths) {
    HuffmanTable t;
    build_table(t, lengths.data(), int(lengths.size()));
    ReferenceTable ref(lengths);
    for (uint32_t v = 0; v < 0x10000; v++) {
        auto got = decode_value(t, v);
        auto want = ref.decode(v);
        ASSERT_EQ(got, want) << "v=" << v << " n=" << lengths.size();
    }
}

TEST(HuffmanTable, AllLengthsZeroConsumes15BitsAndGivesZero) {
    std::vector<uint8_t> lengths(20, 0);
    HuffmanTable t;
    build_table(t, lengths.data(), 20);
    for (uint32_t v : {0u, 0x1234u, 0xFFFFu}) {
        auto [sym, used] = decode_value(t, v);
        EXPECT_EQ(sym, 0u);
        EXPECT_EQ(used, 15);
    }
    expect_same_as_reference(lengths);
}

TEST(HuffmanTable, TwoOneBitCodes) {
    std::vector<uint8_t> lengths(28, 0);
    lengths[5] = 1;
    lengths[9] = 1;
    HuffmanTable t;
    build_table(t, lengths.data(), 28);
    EXPECT_EQ(t.limit[1], 0xFFFFu);
    EXPECT_EQ(decode_value(t, 0x0000), std::make_pair(5u, 1));
    EXPECT_EQ(decode_value(t, 0x7FFF), std::make_pair(5u, 1));
    EXPECT_EQ(decode_value(t, 0x8000), std::make_pair(9u, 1));
    EXPECT_EQ(decode_value(t, 0xFFFF), std::make_pair(9u, 1));
}

TEST(HuffmanTable, LengthsAreTakenModulo16) {
    std::vector<uint8_t> a = {1, 2, 3, 3}, b = {17, 18, 19, 35};
    HuffmanTable ta, tb;
    build_table(ta, a.data(), 4);
    build_table(tb, b.data(), 4);
    for (uint32_t v = 0; v < 0x10000; v += 97) EXPECT_EQ(decode_value(ta, v), decode_value(tb, v));
}

// Random length sets of every alphabet size, from complete codes to
// over-subscribed and sparse ones, and sets whose longest code is shorter
// than the largest direct lookup (the table then shrinks to it), each
// checked for all 65536 inputs.
TEST(HuffmanTable, DirectLookupMatchesLimitSearch) {
    std::mt19937 rng(77);
    for (int n : {17, 20, 28, 60, 299}) {
        for (int round = 0; round < 20; round++) {
            std::vector<uint8_t> lengths(static_cast<size_t>(n));
            int kind = round % 5;
            uint32_t longest = 1 + uint32_t(round) % 11;  // kind 4: lengths 0..longest
            for (auto& l : lengths) {
                switch (kind) {
                case 0: l = uint8_t(rng() % 16); break;                      // damaged in general
                case 1: l = uint8_t(rng() % 3 == 0 ? 0 : 9 + rng() % 7); break;  // long codes
                case 2: l = uint8_t(rng() % 5 == 0 ? 1 + rng() % 15 : 0); break;  // sparse
                case 4: l = uint8_t(rng() % (longest + 1)); break;           // short codes only
                default: l = uint8_t(1 + rng() % 15); break;
                }
            }
            if (kind == 4 && round % 2 == 0) {
                // A proper code within `longest` bits: symbol i gets `longest`
                // bits while there is room, and none after.
                for (size_t i = 0; i < lengths.size(); i++) lengths[i] = i < (1u << longest) ? uint8_t(longest) : 0;
            }
            if (kind == 3) {
                // Make the set complete or nearly so: lengthen codes until Kraft <= 1.
                auto kraft = [&] {
                    double s = 0;
                    for (auto l : lengths) s += 1.0 / double(1u << l);
                    return s;
                };
                while (kraft() > 1.0) {
                    auto it = std::min_element(lengths.begin(), lengths.end());
                    (*it)++;
                }
            }
            expect_same_as_reference(lengths);
        }
    }
}

}  // namespace
}  // namespace vok
