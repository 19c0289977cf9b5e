#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fsys/disk_file.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"
#include "support/oracle.h"

namespace vok {
namespace {

std::u16string units(const char16_t* s) { return std::u16string(s); }

// Runs a python3 snippet and returns its standard output; `ok` is false when
// it did not run to its end.
std::string run_python(const std::string& code, bool* ok) {
    std::string cmd = "python3 -S -E -c \"" + code + "\" 2>/dev/null";
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    *ok = false;
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    *ok = pclose(f) == 0;
    return out;
}

struct Utf8Case {
    std::vector<uint8_t> in;
    int cap;
    std::u16string out;
};

TEST(Utf8ToWide, DecodesAndStopsAtTheFirstBadSequence) {
    const Utf8Case cases[] = {
        {{0xE2, 0x82, 0xAC}, 16, u"\u20AC"},
        {{0xF0, 0x9F, 0x98, 0x80}, 16, u"\xD83D\xDE00"},
        {{0xC3, 0x28}, 16, u""},                              // bad continuation: stop at once
        {{0x41, 0x80, 0x42}, 16, u"A"},                       // lone continuation byte
        {{0x41, 0xF8, 0x88, 0x80, 0x80, 0x80}, 16, u"A"},     // 5-byte form
        {{0x41, 0x42, 0xF0, 0x9F, 0x98, 0x80}, 4, u"AB"},     // the pair needs two units, one is left
        {{0x41, 0x42, 0x43, 0x44}, 3, u"AB"},                 // cut by capacity
        {{0xC0, 0x80, 0x41}, 16, std::u16string(1, 0) + u"A"},  // overlong NUL kept as its value
        {{0xED, 0xA0, 0x80}, 16, u"\xD800"},                  // encoded surrogate kept
        {{0xF4, 0x90, 0x80, 0x80}, 16, u""},                  // above 0x10FFFF
        {{0xE2, 0x82}, 16, u""},                              // cut by the end of the text
        {{0x7F, 0xC2, 0xA9, 0xDF, 0xBF}, 16, u"\x7F\xA9\x7FF"},
    };
    for (const auto& c : cases) {
        std::string in(c.in.begin(), c.in.end());
        char16_t out[32];
        std::fill(std::begin(out), std::end(out), 0xAAAA);
        int n = utf8_to_wide(in.c_str(), static_cast<int>(in.size()), out, c.cap);
        std::u16string got(out, static_cast<size_t>(n));
        EXPECT_EQ(got, c.out) << "case of " << c.in.size() << " bytes, first " << int(c.in[0]);
        EXPECT_EQ(out[n], 0);
        EXPECT_LT(n, c.cap);
        for (int i = c.cap; i < 32; i++) ASSERT_EQ(out[i], 0xAAAA) << "wrote past the capacity";
        // Zero-terminated form gives the same (none of the inputs holds a 0).
        if (c.in[0] != 0xC0) {
            char16_t out2[32];
            int n2 = utf8_to_wide(in.c_str(), -1, out2, c.cap);
            EXPECT_EQ(std::u16string(out2, static_cast<size_t>(n2)), c.out);
        }
    }
}

TEST(Utf8ToWide, LengthLimitEndsASequence) {
    const char text[] = "ab\xE2\x82\xAC";
    char16_t out[8];
    EXPECT_EQ(utf8_to_wide(text, 4, out, 8), 2);  // the euro sign is cut by the length
    EXPECT_EQ(utf8_to_wide(text, 5, out, 8), 3);
    EXPECT_EQ(out[2], 0x20AC);
}

TEST(WideToUtf8, SurrogatesAndRoundTrip) {
    char out[32];
    EXPECT_EQ(wide_to_utf8(u"\xD83D\xDE00", out, 32), 4);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
    EXPECT_EQ(wide_to_utf8(u"a\xD800z", out, 32), 5);  // unpaired high surrogate
    EXPECT_STREQ(out, "a\xEF\xBF\xBDz");
    EXPECT_EQ(wide_to_utf8(u"\xDC00", out, 32), 3);  // unpaired low surrogate
    EXPECT_STREQ(out, "\xEF\xBF\xBD");
    EXPECT_EQ(wide_to_utf8(u"ab\x20AC", out, 5), 2);  // the euro sign does not fit whole
    EXPECT_STREQ(out, "ab");

    // Every valid code point class survives UTF-16 -> UTF-8 -> UTF-16.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        std::u16string s;
        for (int i = 0; i < 20; i++) {
            uint32_t cp;
            do cp = rng() % 0x110000;
            while (cp == 0 || (cp >= 0xD800 && cp < 0xE000));
            if (cp >= 0x10000) {
                s += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                s += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                s += static_cast<char16_t>(cp);
            }
        }
        char utf8[256];
        char16_t back[64];
        wide_to_utf8(s.c_str(), utf8, sizeof utf8);
        utf8_to_wide(utf8, -1, back, 64);
        ASSERT_EQ(units(back), s);
    }
}

TEST(WideToUtf8, AgreesWithPython) {
    VOK_REQUIRE_ORACLE("python3");
    bool ok;
    // A few sample characters from each UTF-8 length class, as python encodes them.
    std::string ref = run_python(
        "import sys; sys.stdout.buffer.write(''.join(map(chr,[0x41,0x7F,0x80,0x7FF,0x800,0xFFFD,0xFFFF,0x10000,"
        "0x1F600,0x10FFFF])).encode('utf-8'))",
        &ok);
    ASSERT_TRUE(ok) << "python3 failed";
    const char16_t in[] = u"\x41\x7F\x80\x7FF\x800\xFFFD\xFFFF\xD800\xDC00\xD83D\xDE00\xDBFF\xDFFF";
    char out[64];
    int n = wide_to_utf8(in, out, sizeof out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), ref);
}

// The OEM code page on POSIX is 437: its upper half against python's codec.
TEST(OemConversion, Cp437MatchesPythonCodec) {
    VOK_REQUIRE_ORACLE("python3");
    bool ok;
    std::string ref = run_python("import sys; sys.stdout.buffer.write(bytes(range(128,256)).decode('cp437').encode('utf-8'))", &ok);
    ASSERT_TRUE(ok) << "python3 failed";
    char oem[129];
    for (int i = 0; i < 128; i++) oem[i] = static_cast<char>(0x80 + i);
    oem[128] = 0;
    char ansi[kNameCap];
    ASSERT_TRUE(oem_to_ansi(oem, ansi, kNameCap));
    EXPECT_EQ(std::string(ansi), ref);
    // And back: every character of the upper half maps to its own byte.
    char back[kNameCap];
    ASSERT_TRUE(ansi_to_oem(ansi, back, kNameCap));
    EXPECT_EQ(std::string(back), std::string(oem));
}

TEST(OemConversion, InPlaceUnmappableAndCut) {
    char buf[kNameCap] = "Gr\x81\xE1" "e \x9C" "5";  // Grüße £5 in code page 437
    oem_to_ansi_inplace(buf);
    EXPECT_STREQ(buf, "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA3" "5");
    ansi_to_oem_inplace(buf);
    EXPECT_STREQ(buf, "Gr\x81\xE1" "e \x9C" "5");

    char text[kNameCap] = "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80\xC3";  // euro, emoji, a cut sequence
    ansi_to_oem_inplace(text);
    EXPECT_STREQ(text, "a?b??");

    // A name of 1000 box characters needs 3000 bytes as UTF-8: cut at a
    // character boundary within the buffer.
    char big[kNameCap];
    std::memset(big, 0xC4, 1000);
    big[1000] = 0;
    oem_to_ansi_inplace(big);
    size_t n = std::strlen(big);
    EXPECT_LT(n, static_cast<size_t>(kNameCap));
    EXPECT_EQ(n % 3, 0u);
    EXPECT_EQ(n, 1023u / 3 * 3);

    const char* shared = oem_to_ansi_shared("\x80");
    EXPECT_STREQ(shared, "\xC3\x87");
    EXPECT_EQ(oem_to_ansi_shared("x"), shared);  // one buffer, overwritten
    EXPECT_STREQ(shared, "x");
}

TEST(AnsiWide, ConversionsFitOrCut) {
    char16_t w[8];
    EXPECT_TRUE(ansi_to_wide("a\xC3\xA9\xF0\x9F\x98\x80", w, 8));
    EXPECT_EQ(units(w), u"a\xE9\xD83D\xDE00");
    EXPECT_FALSE(ansi_to_wide("abcdefghij", w, 8));
    EXPECT_EQ(units(w), u"abcdefg");
    EXPECT_FALSE(ansi_to_wide("abcdef\xF0\x9F\x98\x80", w, 8));  // the pair does not fit whole
    EXPECT_EQ(units(w), u"abcdef");
    EXPECT_TRUE(ansi_to_wide("x\xFFy", w, 8));  // an invalid byte
    EXPECT_EQ(units(w), u"x\xFFFDy");

    char a[6];
    EXPECT_TRUE(wide_to_ansi(u"\xE9\x20AC", a, 6));
    EXPECT_STREQ(a, "\xC3\xA9\xE2\x82\xAC");
    EXPECT_FALSE(wide_to_ansi(u"ab\x20AC\x20AC", a, 6));
    EXPECT_STREQ(a, "ab\xE2\x82\xAC");
}

TEST(WideBytes, LittleEndianPairsStopAfterTerminator) {
    const char16_t src[] = {0x1234, 0x00FF, 0, 0x4142};
    uint8_t bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    wide_to_bytes(src, bytes, 4);
    const uint8_t want[8] = {0x34, 0x12, 0xFF, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(bytes, want, 8));
    char16_t back[4] = {9, 9, 9, 9};
    bytes_to_wide(bytes, back, 4);
    EXPECT_EQ(back[0], 0x1234);
    EXPECT_EQ(back[1], 0x00FF);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 9);
    char16_t two[2] = {9, 9};
    bytes_to_wide(want, two, 1);  // the count limits
    EXPECT_EQ(two[0], 0x1234);
    EXPECT_EQ(two[1], 9);
}

TEST(Compare, ExactNocaseAndPlainAscii) {
    EXPECT_EQ(compare_exact("abc", "abc"), 0);
    EXPECT_EQ(compare_exact("abc", "abd"), -1);
    EXPECT_EQ(compare_exact("abd", "abc"), -1);
    EXPECT_EQ(compare_exact("ab", "abc"), -1);
    EXPECT_EQ(compare_exact_n("abcx", "abcy", 3), 0);
    EXPECT_EQ(compare_exact_n("ab", "abc", 3), -1);
    EXPECT_EQ(compare_exact_n("ab", "ab", 10), 0);

    EXPECT_EQ(compare_nocase("ReadMe.TXT", "readme.txt"), 0);
    EXPECT_LT(compare_nocase("abc", "ABD"), 0);
    EXPECT_GT(compare_nocase("abd", "ABC"), 0);
    EXPECT_LT(compare_nocase("ab", "abc"), 0);
    EXPECT_EQ(compare_nocase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été / ÉTÉ
    EXPECT_EQ(compare_nocase("\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90"), 0);   // да / ДА
    EXPECT_NE(compare_nocase("a", "\xC3\xA1"), 0);
    EXPECT_EQ(compare_nocase_n("DIR\\file", "dir", 3), 0);
    EXPECT_NE(compare_nocase_n("di", "dir", 3), 0);  // never past a terminator

    EXPECT_TRUE(is_plain_ascii(""));
    EXPECT_TRUE(is_plain_ascii("Hello World~\x7F"));
    EXPECT_FALSE(is_plain_ascii("tab\there"));
    EXPECT_FALSE(is_plain_ascii("caf\xC3\xA9"));
    EXPECT_TRUE(is_plain_ascii(u"plain"));
    EXPECT_FALSE(is_plain_ascii(u"\x1F"));
    EXPECT_FALSE(is_plain_ascii(u"\x80"));
}

// A double-byte code page (lead bytes as in Japanese Shift-JIS), set for one test.
class DoubleByte : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = dbcs_table();
        DbcsTable& t = dbcs_table();
        for (int b = 0; b < 256; b++) t.lead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        t.double_byte = true;
    }
    void TearDown() override { dbcs_table() = saved_; }
    DbcsTable saved_;
};

TEST_F(DoubleByte, WalkingStepsOverWholeCharacters) {
    // 0x95 0x5C is one character whose second byte looks like a backslash.
    const char text[] = "a\x95\\b\\c";
    EXPECT_EQ(next_char(text), text + 1);
    EXPECT_EQ(next_char(text + 1), text + 3);
    EXPECT_EQ(find_char(text, '\\'), text + 4);
    EXPECT_EQ(find_last_char(text, '\\'), text + 4);
    EXPECT_EQ(find_char(text, 'z'), nullptr);
    const char lone[] = "\x95";  // a lead byte followed by the terminator is one byte
    EXPECT_EQ(next_char(lone), lone + 1);
    EXPECT_EQ(next_char(lone + 1), lone + 1);
    EXPECT_TRUE(is_lead_byte(0x95));
    EXPECT_FALSE(is_lead_byte('a'));
}

TEST(SingleByte, WalkingIsByteWise) {
    const char text[] = "a\x95\\b";
    EXPECT_FALSE(dbcs_table().double_byte);
    EXPECT_EQ(next_char(text + 1), text + 2);
    EXPECT_EQ(find_char(text, '\\'), text + 2);
    EXPECT_FALSE(is_lead_byte(0x95));
}

TEST(WideString, Helpers) {
    char16_t buf[16];
    wide_copy(buf, u"abc");
    wide_append(buf, u";12x");
    EXPECT_EQ(units(buf), u"abc;12x");
    EXPECT_EQ(wide_length(buf), 7);
    EXPECT_EQ(wide_find(buf, u'c'), buf + 2);
    EXPECT_EQ(wide_find_last(u"a;b;c", u';') - u"a;b;c", 3);
    EXPECT_EQ(wide_find(buf, u'z'), nullptr);
    const char16_t* any = wide_find_any(buf, u"x;");
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(*any, u';');
    EXPECT_EQ(wide_to_number(buf + 4), 12u);
    char16_t lim[4] = {9, 9, 9, 9};
    wide_copy_n(lim, u"abcdef", 3);  // the limit is hit first: no terminator
    EXPECT_EQ(lim[2], u'c');
    EXPECT_EQ(lim[3], 9);
    wide_copy_n(lim, u"z", 3);
    EXPECT_EQ(lim[1], 0);
    EXPECT_EQ(lim[2], u'c');  // stops after the terminator
}

}  // namespace
}  // namespace vok
