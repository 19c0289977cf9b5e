// The encoded Unicode name form: decoding cases worked out by hand, and the
// writer's encoder checked through the decoder on varied names.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "archive/unicode_name.h"
#include "fsys/disk_file.h"
#include "pack/name_encoder.h"

namespace vok {
namespace {

std::u16string decode(const std::vector<uint8_t>& field) {
    char plain[kNameCap];
    char16_t wide[kNameCap];
    decode_name_field(field.data(), field.size(), plain, wide);
    return wide;
}

TEST(PackedName, OperationCodes) {
    // high = 0x04; flags 0b00'01'10'11: code 0 'A', code 1 0x10 -> 0x0410,
    // code 2 0x34 0x12 -> 0x1234, code 3 n=0 -> two units copied from plain.
    std::vector<uint8_t> f = {'p', 'q', 'r', 's', 'x', 0, 0x04, 0x1B, 'A', 0x10, 0x34, 0x12, 0x00};
    // Units 0..2 come from the ops; the run copies plain[3], plain[4].
    EXPECT_EQ(decode(f), std::u16string({u'A', 0x0410, 0x1234, u's', u'x'}));
}

TEST(PackedName, ShiftedRunInHighPage) {
    // n = 0x81, c = 0x10, high = 0x04: plain 0x30 0x31 0x32 -> 0x0440 0x0441 0x0442.
    std::vector<uint8_t> f = {0x30, 0x31, 0x32, 0, 0x04, 0xC0, 0x81, 0x10};
    EXPECT_EQ(decode(f), std::u16string({0x0440, 0x0441, 0x0442}));
}

TEST(PackedName, RunPastPlainNameReadsTheFieldItself) {
    // Plain "ab", a run of 5 takes 'a' 'b', the zero byte, then the encoded bytes.
    std::vector<uint8_t> f = {'a', 'b', 0, 0x00, 0xC0, 0x03};
    char plain[kNameCap];
    char16_t wide[kNameCap];
    decode_name_field(f.data(), f.size(), plain, wide);
    // The zero unit terminates the name at index 2.
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'b');
    EXPECT_EQ(wide[2], 0);
    EXPECT_EQ(wide[3], 0x00);  // the encoded part's first byte (high)
    EXPECT_EQ(wide[4], 0xC0);  // and its flag byte
    EXPECT_EQ(wide[5], 0);
}

TEST(PackedName, EmptyEncodedPartAndTruncatedOperands) {
    std::vector<uint8_t> empty = {'a', 'b', 'c', 0};
    char plain[kNameCap];
    char16_t wide[kNameCap];
    EXPECT_FALSE(decode_name_field(empty.data(), empty.size(), plain, wide));
    EXPECT_STREQ(plain, "abc");
    // A code 2 that begins on the last byte reads zero for what is missing.
    std::vector<uint8_t> cut = {'a', 0, 0x00, 0x80, 0x41};
    EXPECT_EQ(decode(cut), std::u16string({0x0041}));
}

TEST(PackedName, CapacityCutsAt1023Units) {
    std::vector<uint8_t> f(2000, 'x');
    f.push_back(0);
    f.push_back(0);  // high
    for (int i = 0; i < 100; i++) {
        f.push_back(0xFF);  // four runs
        for (int k = 0; k < 4; k++) f.push_back(0x7F);
    }
    char plain[kNameCap];
    char16_t wide[kNameCap];
    decode_name_field(f.data(), f.size(), plain, wide);
    EXPECT_EQ(std::u16string(wide).size(), 1023u);
    EXPECT_EQ(std::string(plain).size(), 1023u);
}

// Names that fit exactly are kept whole; one unit more and the name is
// reported as too long, in the encoded form and in the UTF-8 form.
TEST(PackedName, TooLongIsToldFromExactFit) {
    struct Case {
        size_t units;
        bool utf8;
        bool too_long;
    } cases[] = {{1023, false, false}, {1024, false, true}, {1500, false, true},
                 {1023, true, false},  {1024, true, true},  {3000, true, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> f;
        if (c.utf8) {
            // U+00E9 as two bytes each: no zero byte, so the UTF-8 form.
            for (size_t i = 0; i < c.units; i++) f.insert(f.end(), {0xC3, 0xA9});
        } else {
            f = {'p', 0, 0x00};
            for (size_t i = 0; i < c.units; i++) {
                if (i % 4 == 0) f.push_back(0x00);  // four code-0 operations
                f.push_back('w');
            }
        }
        char plain[kNameCap];
        char16_t wide[kNameCap];
        bool too_long = !c.too_long;
        decode_name_field(f.data(), f.size(), plain, wide, &too_long);
        EXPECT_EQ(too_long, c.too_long) << c.units << (c.utf8 ? " utf8" : " encoded");
        EXPECT_EQ(std::u16string(wide).size(), std::min<size_t>(c.units, 1023)) << c.units;
        EXPECT_EQ(wide[0], c.utf8 ? 0x00E9 : u'w');
    }
}

// The writer's encoder against the reader's decoder, on names with ASCII runs,
// one-page and many-page characters, and surrogate pairs.
TEST(PackedName, EncoderRoundTrips) {
    std::mt19937 rng(7);
    const char16_t pool[] = {u'a', u'Z', u'.', u'\\', 0x00E9, 0x00FC, 0x0416, 0x0436, 0x4E2D, 0x6587, 0xD83D, 0xDE00};
    for (int trial = 0; trial < 500; trial++) {
        std::u16string w;
        size_t len = 1 + rng() % 60;
        for (size_t i = 0; i < len; i++) {
            char16_t c = pool[rng() % (sizeof pool / sizeof pool[0])];
            if (c == 0xD83D) {
                w += c;
                w += char16_t(0xDE00);
            } else if (c != 0xDE00) {
                w += c;
            }
        }
        std::string plain;
        for (char16_t c : w) plain += c < 0x80 ? static_cast<char>(c) : '?';
        std::vector<uint8_t> field(plain.begin(), plain.end());
        field.push_back(0);
        auto enc = encode_packed_name(plain, w);
        field.insert(field.end(), enc.begin(), enc.end());
        ASSERT_EQ(decode(field), w) << trial;
    }
}

}  // namespace
}  // namespace vok
