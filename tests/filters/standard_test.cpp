// The native built-in filters on small blocks whose results are worked out
// by hand, their size limits, and recognition by (length, CRC32).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "decode/filter_machine.h"
#include "decode/filter_standard.h"

namespace vok {
namespace {

// A machine memory with `block` at 0 and the global header set up for it.
struct Memory {
    std::vector<uint8_t> m = std::vector<uint8_t>(kVmMemorySize + 4, 0);
    explicit Memory(const std::vector<uint8_t>& block) {
        std::memcpy(m.data(), block.data(), block.size());
        vm_write32(m.data() + kVmOutputLengthAt, uint32_t(block.size()));
    }
    std::vector<uint8_t> at(uint32_t offset, uint32_t n) const {
        return std::vector<uint8_t>(m.begin() + offset, m.begin() + offset + n);
    }
    uint32_t out_offset() const { return vm_read32(m.data() + kVmOutputOffsetAt); }
    uint32_t out_length() const { return vm_read32(m.data() + kVmOutputLengthAt); }
};

using Bytes = std::vector<uint8_t>;

struct X86Case {
    const char* name;
    Bytes in;
    uint32_t file_pos;
    bool jumps;
    Bytes want;
};

TEST(StandardFilter, X86Cases) {
    const X86Case cases[] = {
        {"call at 0", {0xE8, 5, 0, 0, 0, 0, 0, 0, 0}, 0, false, {0xE8, 4, 0, 0, 0, 0, 0, 0, 0}},
        {"negative field that reaches the file start",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0xFD, 0xFF, 0xFF, 0xFF, 0, 0},
         0,
         false,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0xFD, 0xFF, 0xFF, 0x00, 0, 0}},
        {"negative field before the file start left alone",
         {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         0,
         false,
         {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"field of 2^24 or more left alone",
         {0xE8, 0, 0, 0, 1, 0, 0, 0, 0},
         0,
         false,
         {0xE8, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"file position counts", {0xE8, 0x00, 0x10, 0, 0, 0, 0, 0, 0}, 0x0F00, false,
         {0xE8, 0xFF, 0x00, 0, 0, 0, 0, 0, 0}},
        {"jump untouched by x86_call", {0xE9, 5, 0, 0, 0, 0, 0, 0, 0}, 0, false, {0xE9, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"jump converted by x86_call_jump", {0xE9, 5, 0, 0, 0, 0, 0, 0, 0}, 0, true,
         {0xE9, 4, 0, 0, 0, 0, 0, 0, 0}},
        {"field skipped after a conversion", {0xE8, 0xE8, 0, 0, 0, 0, 0, 0, 0}, 0, false,
         {0xE8, 0xE7, 0, 0, 0, 0, 0, 0, 0}},
        {"no opcode in the last four bytes", {0, 0, 0, 0, 0, 0xE8, 1, 0, 0}, 0, false,
         {0, 0, 0, 0, 0, 0xE8, 1, 0, 0}},
        {"last position converted", {0, 0, 0, 0xE8, 9, 0, 0, 0}, 0, false, {0, 0, 0, 0xE8, 5, 0, 0, 0}},
        {"short block", {0xE8, 1, 0, 0}, 0, false, {0xE8, 1, 0, 0}},
    };
    for (const X86Case& c : cases) {
        Memory mem(c.in);
        filter_x86(mem.m.data(), uint32_t(c.in.size()), c.file_pos, c.jumps);
        EXPECT_EQ(mem.at(0, uint32_t(c.in.size())), c.want) << c.name;
        EXPECT_EQ(mem.out_offset(), 0u) << c.name;
        EXPECT_EQ(mem.out_length(), c.in.size()) << c.name;
    }
}

TEST(StandardFilter, X86LimitLeavesLargeBlocks) {
    for (uint32_t length : {kInPlaceFilterLimit - 1, kInPlaceFilterLimit}) {
        Bytes block(length, 0);
        block[0] = 0xE8;
        block[1] = 0x10;
        Memory mem(block);
        filter_x86(mem.m.data(), length, 0, true);
        EXPECT_EQ(mem.m[1], length < kInPlaceFilterLimit ? 0x0F : 0x10) << length;
    }
}

TEST(StandardFilter, X86WordScanFindsEveryOpcodePosition) {
    // A lone E9 at every offset of a 40-byte block, behind E8-free noise.
    for (uint32_t at = 0; at + 5 <= 40; at++) {
        Bytes block(40, 0x77);
        block[at] = 0xE9;
        block[at + 1] = 0x20;
        block[at + 2] = block[at + 3] = block[at + 4] = 0;
        Memory mem(block);
        filter_x86(mem.m.data(), 40, 0, true);
        bool converted = at + 1 <= 40 - 4;
        EXPECT_EQ(mem.m[at + 1], converted ? uint8_t(0x20 - (at + 1)) : 0x20) << at;
    }
}

TEST(StandardFilter, Ia64BranchInSlotTwo) {
    Bytes block(32, 0);
    block[0] = 0x10;  // template 0x10: slot 2 only
    block[12] = 0x5A;  // low nibble is outside the field
    block[13] = 0x34;
    block[14] = 0x12;  // 20-bit field at bit 100 = 0x12345
    block[15] = 0x50;  // 4-bit opcode field at bit 124 = 5
    Memory mem(block);
    filter_ia64(mem.m.data(), 32, 0x30);  // bundle number 3
    Bytes want = block;
    want[12] = 0x2A;  // 0x12342
    EXPECT_EQ(mem.at(0, 32), want);

    // Opcode field not 5, or a template without branch slots: unchanged.
    Bytes other = block;
    other[15] = 0x40;
    Memory m2(other);
    filter_ia64(m2.m.data(), 32, 0x30);
    EXPECT_EQ(m2.at(0, 32), other);
    Bytes tmpl = block;
    tmpl[0] = 0x14;
    Memory m3(tmpl);
    filter_ia64(m3.m.data(), 32, 0x30);
    EXPECT_EQ(m3.at(0, 32), tmpl);
    // A block of 21 bytes has no bundle to look at.
    Memory m4(Bytes(block.begin(), block.begin() + 21));
    filter_ia64(m4.m.data(), 21, 0x30);
    EXPECT_EQ(m4.at(0, 21), Bytes(block.begin(), block.begin() + 21));
}

TEST(StandardFilter, ByteDeltaTwoChannels) {
    Memory mem({1, 2, 3, 4});
    filter_byte_delta(mem.m.data(), 4, 2);
    EXPECT_EQ(mem.at(4, 4), (Bytes{0xFF, 0xFD, 0xFD, 0xF9}));
    EXPECT_EQ(mem.out_offset(), 4u);
    EXPECT_EQ(mem.out_length(), 4u);
}

TEST(StandardFilter, ByteDeltaDegenerateChannelCounts) {
    for (uint32_t channels : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        Memory mem({1, 2, 3, 4});
        filter_byte_delta(mem.m.data(), 4, channels);
        EXPECT_EQ(mem.at(4, 4), (Bytes{0, 0, 0, 0})) << channels;
        EXPECT_EQ(mem.out_offset(), 4u);
    }
    // More channels than bytes: one byte per channel.
    Memory mem({1, 2, 3});
    filter_byte_delta(mem.m.data(), 3, 1000);
    EXPECT_EQ(mem.at(3, 3), (Bytes{0xFF, 0xFE, 0xFD}));
}

TEST(StandardFilter, BehindFiltersSetOffsetEvenAtTheLimit) {
    Bytes block(kBehindFilterLimit, 1);
    Memory mem(block);
    filter_byte_delta(mem.m.data(), kBehindFilterLimit, 1);
    EXPECT_EQ(mem.out_offset(), kBehindFilterLimit);
    EXPECT_EQ(mem.m[kBehindFilterLimit], 0);
    Memory rgb(block);
    filter_rgb(rgb.m.data(), kBehindFilterLimit, 12, 0);
    EXPECT_EQ(rgb.out_offset(), kBehindFilterLimit);
    Memory audio(block);
    filter_audio(audio.m.data(), kBehindFilterLimit, 1);
    EXPECT_EQ(audio.out_offset(), kBehindFilterLimit);
    Memory cap(block);
    filter_capital(cap.m.data(), kBehindFilterLimit);
    EXPECT_EQ(cap.out_offset(), 0u);
    EXPECT_EQ(cap.out_length(), kBehindFilterLimit);
}

TEST(StandardFilter, RgbSingleRowIsDeltaThenGreenAdded) {
    // width = R0 - 3 = 6: one row of two pixels, every prediction is "prev".
    Memory mem({1, 2, 3, 4, 5, 6});
    filter_rgb(mem.m.data(), 6, 9, 0);
    // Channel deltas give FF FD FB FD F9 F5; then red and blue get green added.
    EXPECT_EQ(mem.at(6, 6), (Bytes{0xFC, 0xFD, 0xF8, 0xF6, 0xF9, 0xEE}));
    EXPECT_EQ(mem.out_offset(), 6u);
    EXPECT_EQ(mem.out_length(), 6u);
}

TEST(StandardFilter, RgbSecondRowUsesThePredictor) {
    // Two rows of two pixels (width 6). Channel c takes its source bytes in
    // one run and fills i = c, c+3, c+6, c+9; the second row (u = i - 6 >= 3)
    // predicts from prev, up = d[u] and up_left = d[u-3].
    Bytes src = {10, 100, 156, 40, 1, 2, 3, 4, 126, 136, 240, 8};
    Memory mem(src);
    filter_rgb(mem.m.data(), 12, 9, 2);
    // Channel 0: d0 = 246, d3 = 146, d6 = 246; i9: up 146, up_left 246, prev 246:
    //   pa = 100, pb = 0, pc = 100 -> up: 146 - 40 = 106.
    // Channel 1: 255, 253, 250; i10: up 253, up_left 255, prev 250:
    //   pa = 2, pb = 5, pc = 7 -> prev: 250 - 4 = 246.
    // Channel 2: d2 = 130, d5 = 250, d8 = 10; i11: up 250, up_left 130, prev 10:
    //   pa = 120, pb = 120, pc = 0 -> up_left: 130 - 8 = 122.
    // Green pass from red_pos 2 over i = 2, 5, 8, adding g = d[i+1]:
    //   g = 146: d2 = 20, d4 = 143; g = 246: d5 = 240, d7 = 240; g = 106: d8 = 116, d10 = 96.
    EXPECT_EQ(mem.at(12, 12), (Bytes{246, 255, 20, 146, 143, 240, 246, 240, 116, 106, 96, 122}));
}

TEST(StandardFilter, RgbPredictionMatchesNearestNeighbourRuleEverywhere) {
    for (int up = 0; up < 256; up++) {
        for (int ul = 0; ul < 256; ul++) {
            for (int prev = 0; prev < 256; prev++) {
                int pred = prev + up - ul;
                int pa = std::abs(pred - prev), pb = std::abs(pred - up), pc = std::abs(pred - ul);
                int want = (pa <= pb && pa <= pc) ? prev : pb <= pc ? up : ul;
                ASSERT_EQ(rgb_prediction(uint32_t(prev), uint32_t(up), uint32_t(ul)), uint32_t(want))
                    << prev << " " << up << " " << ul;
            }
        }
    }
}

TEST(StandardFilter, AudioFirstBytesActAsDelta) {
    Memory mem({0x10, 0x05});
    filter_audio(mem.m.data(), 2, 1);
    // Byte 0: predicted 0, value -16 -> F0. Byte 1: D1 = D2 = -16 but all
    // coefficients are still 0, so predicted = prev_byte = F0; F0 - 5 = EB.
    EXPECT_EQ(mem.at(2, 2), (Bytes{0xF0, 0xEB}));
    EXPECT_EQ(mem.out_offset(), 2u);
}

// The two routines as their rules read, one byte at a time: the references
// for the vector forms and the portable forms on random blocks.
Bytes literal_audio(const Bytes& block, uint32_t channels) {
    const uint32_t length = uint32_t(block.size());
    Bytes out(length);
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < length; c++) {
        uint32_t prev_byte = 0, e[7] = {}, count = 0;
        int32_t prev_delta = 0, k1 = 0, k2 = 0, k3 = 0, d1 = 0, d2 = 0, d3 = 0;
        for (uint32_t i = c; i < length; i += channels) {
            d3 = d2;
            d2 = prev_delta - d1;
            d1 = prev_delta;
            uint32_t predicted = ((8 * prev_byte + uint32_t(k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
            uint32_t cur = block[k++];
            uint32_t value = (predicted - cur) & 0xFF;
            out[i] = uint8_t(value);
            prev_delta = int8_t(uint8_t(value - prev_byte));
            prev_byte = value;
            int32_t d = int8_t(uint8_t(cur)) * 8;
            const int32_t terms[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
            for (int n = 0; n < 7; n++) e[n] += uint32_t(std::abs(terms[n]));
            if (count % 32 == 0) {
                int best = 0;
                for (int n = 1; n < 7; n++)
                    if (e[n] < e[best]) best = n;
                if (best == 1 && k1 >= -16) k1--;
                if (best == 2 && k1 < 16) k1++;
                if (best == 3 && k2 >= -16) k2--;
                if (best == 4 && k2 < 16) k2++;
                if (best == 5 && k3 >= -16) k3--;
                if (best == 6 && k3 < 16) k3++;
                for (uint32_t& x : e) x = 0;
            }
            count++;
        }
    }
    return out;
}

// Whole-pixel rows only (width a multiple of 3): no address wraps.
Bytes literal_rgb(const Bytes& block, uint32_t width, uint32_t red_pos) {
    const uint32_t length = uint32_t(block.size());
    Bytes d(length);
    uint32_t k = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < length; i += 3) {
            uint32_t predicted = prev;
            if (i >= width + 3) {
                int up = d[i - width], ul = d[i - width - 3], p = int(prev);
                int pred = p + up - ul;
                int pa = std::abs(pred - p), pb = std::abs(pred - up), pc = std::abs(pred - ul);
                predicted = uint32_t((pa <= pb && pa <= pc) ? p : pb <= pc ? up : ul);
            }
            prev = (predicted - block[k++]) & 0xFF;
            d[i] = uint8_t(prev);
        }
    }
    for (uint32_t i = red_pos; length >= 3 && i < length - 2; i += 3) {
        d[i] = uint8_t(d[i] + d[i + 1]);
        d[i + 2] = uint8_t(d[i + 2] + d[i + 1]);
    }
    return d;
}

// Residuals that push one weight to its end (chosen per channel: the sum
// that moves it is kept near zero, with a kick now and then so the samples
// keep moving), residuals of small noise, and random bytes.
Bytes audio_residuals(uint32_t length, uint32_t channels, std::mt19937& rng) {
    Bytes out(length);
    const uint32_t kind = rng() % 4;
    if (kind >= 2) {
        for (auto& x : out) x = uint8_t(kind == 2 ? rng() % 9 - 4 : rng());
        return out;
    }
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < length; c++) {
        AudioPredictor p;
        const uint32_t target = 1 + rng() % 6;  // sum 2w - 1 lowers weight w, 2w raises it
        for (uint32_t i = c, n = 0; i < length; i += channels, n++) {
            const uint32_t predicted = p.predict();
            const int32_t seen[7] = {0, p.d1, p.d1, p.d2, p.d2, p.d3, p.d3};
            const int32_t want = (target & 1) ? seen[target] : -seen[target];  // 8 * residual
            const int32_t kick = n % 3 == 0 ? int32_t(rng() % 4 < 2 ? 0 : rng() % 2 ? 20 : -20) : 0;
            const uint32_t cur = uint32_t(int32_t(std::lround(want / 8.0)) + kick) & 0xFF;
            out[k++] = uint8_t(cur);
            p.update(predicted - cur, cur);
        }
    }
    return out;
}

// Random blocks of every small length and some long ones, over memory full
// of noise: the default routine (the vector form where the target has one)
// and the portable form must leave the same memory, and the output must be
// what the rules give.
struct FormCase {
    const char* name;
    StandardFilter filter;
    std::vector<uint32_t> params;  // channels, or width + 3
};

TEST(StandardFilter, VectorAndPortableFormsFollowTheRules) {
    const FormCase cases[] = {
        {"audio", kFilterAudioPredict, {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17, 23}},
        {"rgb", kFilterRgbPredict, {6, 9, 12, 15, 30, 63, 3 * 97 + 3, 3 * 640 + 3}},
    };
    std::mt19937 rng(77);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 1; n <= 70; n++) lengths.push_back(n);
    for (uint32_t n : {95u, 96u, 97u, 255u, 256u, 257u, 1023u, 4097u, 20001u, kBehindFilterLimit - 1}) lengths.push_back(n);
    Bytes noise(kVmMemorySize + 4);
    for (auto& x : noise) x = uint8_t(rng());
    for (const FormCase& fc : cases) {
        for (uint32_t param : fc.params) {
            for (uint32_t length : lengths) {
                const uint32_t red_pos = rng() % 3;
                Bytes block = fc.filter == kFilterAudioPredict ? audio_residuals(length, param, rng)
                                                               : Bytes(length);
                if (fc.filter == kFilterRgbPredict)
                    for (auto& x : block) x = uint8_t(rng() % 2 ? rng() : rng() % 5);
                std::vector<uint8_t> a(noise), b(noise);
                std::memcpy(a.data(), block.data(), length);
                std::memcpy(b.data(), block.data(), length);
                Bytes want;
                if (fc.filter == kFilterAudioPredict) {
                    filter_audio(a.data(), length, param);
                    filter_audio_portable(b.data(), length, param);
                    want = literal_audio(block, param);
                } else {
                    filter_rgb(a.data(), length, param, red_pos);
                    filter_rgb_portable(b.data(), length, param, red_pos);
                    want = literal_rgb(block, param - 3, red_pos);
                }
                const std::string where = std::string(fc.name) + " param " + std::to_string(param) +
                                          " length " + std::to_string(length);
                ASSERT_TRUE(a == b) << where;
                if (length < kBehindFilterLimit) {
                    ASSERT_TRUE(Bytes(a.begin() + length, a.begin() + 2 * length) == want) << where;
                }
                if (length > 2000) break;  // one long block per parameter is enough
            }
        }
    }
}

TEST(StandardFilter, CapitalRestore) {
    Memory mem({0x02, 0x61, 0x02, 0x02, 0x78});
    filter_capital(mem.m.data(), 5);
    EXPECT_EQ(mem.out_offset(), 5u);
    ASSERT_EQ(mem.out_length(), 3u);
    EXPECT_EQ(mem.at(5, 3), (Bytes{0x41, 0x02, 0x78}));
}

TEST(StandardFilter, RecognitionNeedsLengthAndCrc) {
    // Build a 29-byte string whose CRC is not the row's, and check that only an
    // exact (length, CRC) pair selects a filter.
    Bytes b(29, 0);
    EXPECT_EQ(identify_standard_filter(b.data(), b.size()), kFilterNone);
    for (const StandardFilterId& id : kStandardFilterIds) {
        Bytes any(id.length, 0x5A);
        ASSERT_NE(crc32(any.data(), any.size()), id.crc);
        EXPECT_EQ(identify_standard_filter(any.data(), any.size()), kFilterNone);
    }
}

}  // namespace
}  // namespace vok
