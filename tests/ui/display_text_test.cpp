// The texts of the replace prompt and the text panes: grouped sizes and CR LF
// line ends, with the cuts that keep them inside fixed buffers.
#include "ui/common/display_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vok {
namespace {

TEST(FormatGrouped, GroupsOfThreeFromTheRight) {
    struct Case {
        uint64_t value;
        char sep;
        const char* want;
    } cases[] = {
        {0, '.', "0"},
        {7, ',', "7"},
        {999, ',', "999"},
        {1000, ',', "1,000"},
        {12345, '.', "12.345"},
        {1234567, ' ', "1 234 567"},
        // Sizes past 2 and 4 GiB stay positive and whole.
        {2147483648ull, ',', "2,147,483,648"},
        {4294967296ull, ',', "4,294,967,296"},
        {18446744073709551615ull, ',', "18,446,744,073,709,551,615"},
        // No separator set: plain digits.
        {1234567, 0, "1234567"},
    };
    for (const Case& c : cases) {
        char out[40];
        int n = format_grouped(c.value, c.sep, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.value;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.want))) << c.value;
    }
}

TEST(FormatGrouped, CutToTheBuffer) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    int n = format_grouped(1234567890ull, ',', out, 6);
    EXPECT_STREQ(out, "1,234");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(out[6], 'x');  // nothing past the given size
    char one[1];
    EXPECT_EQ(format_grouped(5, ',', one, 1), 0);
    EXPECT_EQ(one[0], 0);
}

TEST(CopyCrlf, LoneLineFeedsBecomePairs) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\nb", "a\r\nb"},
        {"\n", "\r\n"},
        {"a\r\nb", "a\r\nb"},        // already a pair
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"a\rb", "a\rb"},            // a lone CR is left as it is
        {"\r\n\n", "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        char out[64];
        size_t n = copy_crlf(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.in;
        EXPECT_EQ(n, std::strlen(c.want));
        EXPECT_EQ(crlf_size(c.in), std::strlen(c.want) + 1) << c.in;
    }
}

TEST(CopyCrlf, CutNeverSplitsAPairOrOverruns) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    // "abc\n" needs 5 characters; with 5 bytes only "abc" fits and the pair is not split.
    EXPECT_EQ(copy_crlf("abc\ndef", out, 5), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[5], 'x');
    EXPECT_EQ(copy_crlf("abcdefgh", out, 6), 5u);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(copy_crlf("abc", out, 1), 0u);
    EXPECT_STREQ(out, "");
}

TEST(CopyCrlf, SizeMatchesAMegabyteOfLines) {
    // The licence pane takes texts of a mebibyte; the size is computed first.
    std::string text;
    for (int i = 0; i < 1 << 16; i++) text += "line of licence\n";
    size_t need = crlf_size(text.c_str());
    EXPECT_EQ(need, text.size() + (1u << 16) + 1);
    std::string out(need, '?');
    EXPECT_EQ(copy_crlf(text.c_str(), out.data(), need), need - 1);
    EXPECT_EQ(out.compare(0, 17, "line of licence\r\n"), 0);
}

}  // namespace
}  // namespace vok
