// format_text against the C library's vsnprintf, which here is the reference:
// every case is formatted by both, into buffers of every size from 0 to the
// whole length plus one, and the texts, terminators and returned lengths must
// agree.
#include "fsys/format_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vok {
namespace {

// Both formatters over the same arguments, at every buffer size.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void agree(const char* format, ...) {
    char want[512], got[512];
    va_list a;
    va_start(a, format);
    va_list b;
    va_copy(b, a);
    int want_len = std::vsnprintf(want, sizeof want, format, a);
    int got_len = format_text(got, sizeof got, format, b);
    va_end(b);
    va_end(a);
    ASSERT_EQ(got_len, want_len) << format;
    ASSERT_STREQ(got, want) << format;

    for (size_t cap = 0; cap <= static_cast<size_t>(want_len) + 1; cap++) {
        char cut[512];
        std::memset(cut, '#', sizeof cut);
        va_list c;
        va_start(c, format);
        int n = format_text(cut, cap, format, c);
        va_end(c);
        ASSERT_EQ(n, want_len) << format << " cap " << cap;
        if (cap == 0) {
            EXPECT_EQ(cut[0], '#') << format << ": nothing written into no room";
            continue;
        }
        size_t kept = cap - 1 < static_cast<size_t>(want_len) ? cap - 1 : static_cast<size_t>(want_len);
        EXPECT_EQ(std::string(cut, kept), std::string(want, kept)) << format << " cap " << cap;
        EXPECT_EQ(cut[kept], '\0') << format << " cap " << cap;
        EXPECT_EQ(cut[kept + 1], '#') << format << " cap " << cap << ": written past the terminator";
    }
}

int into(char* out, size_t cap, const char* format, ...) {
    va_list a;
    va_start(a, format);
    int n = format_text(out, cap, format, a);
    va_end(a);
    return n;
}

TEST(FormatText, StringsAndCharacters) {
    agree("plain text, no conversion");
    agree("");
    agree("%s", "");
    agree("Extracting %s", "dir/file.txt");
    agree("\"%s\"\n%s", "C:\\dest", "folder is not accessible");
    agree("[%12s|%-12s|%.3s|%.*s|%-5s|%5.2s]", "right", "left", "precision", 4, "star-precision", "ab", "xyz");
    agree("%.*s", -1, "negative precision is none");
    agree("%*s|%*s", 6, "w", -6, "neg");  // a negative width means left
    agree("%c%c%c|%3c|%-3c|", 'a', 'b', 'c', 'x', 'y');
    agree("100%% done, %s%%", "50");
    agree("%s %s %s %s", "a", "b", "c", "d");
}

TEST(FormatText, Integers) {
    agree("%d %d %d %i", 0, 42, -42, 7);
    agree("%d|%d", INT32_MAX, INT32_MIN);
    agree("%u|%u", 0u, UINT32_MAX);
    agree("%02d:%02d:%02d %04d-%02u-%02u", 5, 7, 9, 2026, 12u, 1u);
    agree("%3u|%3d|%-5d|%05d|%+d|%+d|% d|% d", 5u, -5, 12, -12, 3, -3, 4, -4);
    agree("%x %X %#x %#X %#x %02X %08x", 255u, 255u, 255u, 48879u, 0u, 10u, 0xDEADBEEFu);
    agree("%o %#o %#o %#.3o", 8u, 8u, 0u, 8u);
    agree("%.0d|%.0u|%.3d|%.3d|%5.3d|%-6.2d|%06.2d", 0, 0u, 7, -7, 42, 3, 9);
    agree("%ld %lu %ld", 123456L, 654321UL, -1L);
    agree("%lld %llu %llu %12llu %lld", -9223372036854775807LL - 1, 18446744073709551615ULL, 0ULL,
          1234567ULL, 9223372036854775807LL);
    agree("%zu %zu %zd", static_cast<size_t>(0), SIZE_MAX, static_cast<ptrdiff_t>(-3));
    agree("%jd %ju %td", static_cast<intmax_t>(-1), static_cast<uintmax_t>(77), static_cast<ptrdiff_t>(5));
    agree("%hd %hu %hhd %hhu", 70000, 70000, 300, 300);  // cut to their lengths
    agree("%-+8d|%0-8d|%+08d", 17, 17, -17);
}

TEST(FormatText, PointersAndUnknownConversions) {
    int x = 0;
    agree("%p", static_cast<void*>(&x));
    agree("%20p|%-20p|", static_cast<void*>(&x), static_cast<void*>(&x));
    // Floating point is not known: the conversion stays as written, and the
    // rest of the text still comes out.
    char out[64];
    EXPECT_EQ(into(out, sizeof out, "a %f b %s", "c"), 8);
    EXPECT_STREQ(out, "a %f b c");
    EXPECT_EQ(into(out, sizeof out, "ends in %"), 9);
    EXPECT_STREQ(out, "ends in %");
    EXPECT_EQ(into(out, sizeof out, "%n is never written"), 19);
    EXPECT_STREQ(out, "%n is never written");
}

TEST(FormatText, LongTexts) {
    std::string name(1000, 'n');
    char out[64];
    // A 1 000-character name into a small buffer: cut, terminated, the whole
    // length returned.
    EXPECT_EQ(into(out, sizeof out, "Cannot create %s", name.c_str()), 1014);
    EXPECT_EQ(std::strlen(out), sizeof out - 1);
    EXPECT_EQ(std::string(out, 14), "Cannot create ");
    agree("%s|%s", std::string(200, 'a').c_str(), std::string(200, 'b').c_str());
}

}  // namespace
}  // namespace vok
