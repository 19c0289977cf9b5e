// The text pipeline: which texts count as HTML, plain text made HTML, the
// document an HTML view loads, and the plain form a pane without one shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/common/html_text.h"

namespace vok {
namespace {

const std::string kPrefix = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kHead = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

std::string plain(const std::string& html) {
    ByteBuffer out;
    EXPECT_TRUE(html_to_text(html.c_str(), out));
    return reinterpret_cast<const char*>(out.data());
}

std::string as_html(const std::string& text) {
    std::string buf(html_buffer_size(text.size()), '\0');
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    EXPECT_TRUE(text_to_html(buf.data(), buf.size()));
    return buf.c_str();
}

std::string document(const std::string& text, bool utf8) {
    ByteBuffer out;
    EXPECT_TRUE(build_html_document(text.c_str(), utf8, out));
    EXPECT_EQ(out.size(), html_buffer_size(text.size()));
    return reinterpret_cast<const char*>(out.data());
}

TEST(HtmlText, IsHtmlNeedsAClosingTagWithin19Characters) {
    struct Case {
        const char* text;
        bool html;
    } cases[] = {
        {"<b>x</b>", true},
        {"</>", true},                        // ">" right after "</" (position 2)
        {"</a>", true},
        {"</12345678901234567>", true},       // ">" at position 19 after "<"
        {"</123456789012345678>", false},     // one further
        {"< /b>", false},
        {"<b>bold</b", false},                // cut before ">": the search stops at the end
        {"a </p", false},
        {"plain text, no tags", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_html(c.text), c.html) << c.text;
}

TEST(HtmlText, TextToHtmlRules) {
    struct Case {
        const char* text;
        const char* body;
    } cases[] = {
        {"Hello  world\r\n\r\nBye", "Hello &nbsp;world<br>Bye"},
        {"a\r\nb", "a\r\nb"},                          // one pair stays as it is
        {"a\r\n\r\n\r\nb", "a<br><br>b"},              // one <br> per pair after the first
        {"a\r\r\n\r\nb", "a\r<br>b"},                  // a lone CR before the run is copied
        {"a\n\nb", "a\n\nb"},                          // LF alone is no pair
        {"   ", " &nbsp;&nbsp;"},
        {" x  ", " x &nbsp;"},
        {"\r\n\r\n", "<br>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(as_html(c.text), kPrefix + c.body) << c.text;
}

TEST(HtmlText, TextToHtmlRefusesAShortBufferAndLeavesItAlone) {
    char buf[80] = "two  spaces";
    size_t exact = kPrefix.size() + std::strlen("two &nbsp;spaces");
    EXPECT_FALSE(text_to_html(buf, exact));  // no room for the terminator
    EXPECT_STREQ(buf, "two  spaces");
    EXPECT_TRUE(text_to_html(buf, exact + 1));
    EXPECT_EQ(std::string(buf), kPrefix + "two &nbsp;spaces");
}

TEST(HtmlText, DocumentAssembly) {
    // Plain text: the whole document is converted, prefix first.
    EXPECT_EQ(document("Hello  world\r\n\r\nBye", true),
              kPrefix + "<html>" + kHead + "Hello &nbsp;world<br>Bye</html>");
    // HTML passes unchanged: no prefix, spaces kept.
    EXPECT_EQ(document("<b>x</b>  y", true), "<html>" + kHead + "<b>x</b>  y</html>");
    // Leading spaces and <HTML> are dropped, no closing tag added.
    EXPECT_EQ(document("  <HTML><p>a</p>", true), "<html>" + kHead + "<p>a</p>");
    // Without UTF-8 there is no head.
    EXPECT_EQ(document("<i>x</i>", false), "<html><i>x</i></html>");
    // <html> without a closing tag elsewhere is plain text: the prefix goes in front.
    EXPECT_EQ(document(" <html>a  b", false), kPrefix + "<html>a &nbsp;b");
}

TEST(HtmlText, DocumentOfSpacesFitsItsBuffer) {
    for (size_t n : {1u, 2u, 7u, 1000u}) {
        std::string text(n, ' ');
        std::string expect = kPrefix + "<html>" + kHead + " ";
        for (size_t i = 1; i < n; i++) expect += "&nbsp;";
        EXPECT_EQ(document(text, true), expect + "</html>") << n;
    }
}

TEST(HtmlText, HtmlToTextRules) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"a &amp; b<br>c</p>d", "a b\r\nc\r\n\r\nd"},
        {"<BR><Br></P>", "\r\n\r\n\r\n\r\n"},
        {" lead  and   runs ", " lead and runs "},
        {"x\r\n\r\ny", "x y"},                               // line ends fold into one space
        {"x \r\ny", "x y"},
        {"<style>p{a:b}</p></style>after", "after"},         // style blocks skipped whole
        {"a<style>never closed</p>", "a"},
        {"a<b", "a"},                                        // an unclosed tag runs to the end
        {"a>b", "a>b"},
        {"AT&T", "AT&T"},                                    // no ";" at all
        {"&1234567890123456789;x", "x"},                     // ";" 20 characters on: an entity
        {"&12345678901234567890;x", "&12345678901234567890;x"},    // 21: not one
        {"&;", ""},
        {"&", "&"},
        {"<p>para</p><ul><li>one</li></ul>", "para\r\n\r\none"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plain(c.html), c.text) << c.html;
}

TEST(HtmlText, PlainFormOfPlainTextGoesThroughHtml) {
    ByteBuffer out;
    ASSERT_TRUE(plain_form("Line one\r\nline two\r\n\r\n&amp;  x", out));
    // One CR LF becomes a space; a paragraph break becomes one line break;
    // in plain text an entity is still dropped, as the pane shows it.
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "Line one line two\r\n x");
    ASSERT_TRUE(plain_form("<b>bold</b>\r\nnext", out));
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "bold next");
}

TEST(HtmlText, LargeBrokenHtmlStaysInBounds) {
    // 1 MiB of unclosed tags, stray "<" and "&" and spaces; the sanitizer build
    // watches the reads and writes.
    std::string text;
    const char* pieces[] = {"<", "&", " ", "  ", "</", "<style>", "\r\n\r\n", "x", "&amp", ";", ">"};
    for (unsigned i = 0; text.size() < (1u << 20); i = i * 1103515245u + 12345u)
        text += pieces[(i >> 16) % (sizeof pieces / sizeof *pieces)];
    ByteBuffer out;
    ASSERT_TRUE(plain_form(text.c_str(), out));
    EXPECT_LE(std::strlen(reinterpret_cast<const char*>(out.data())), text.size());
    ASSERT_TRUE(build_html_document(text.c_str(), true, out));
    std::string all_spaces(1 << 20, ' ');
    ASSERT_TRUE(build_html_document(all_spaces.c_str(), true, out));
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(out.data())),
              kPrefix.size() + 6 + kHead.size() + 1 + 6 * ((1u << 20) - 1) + 7);
}

}  // namespace
}  // namespace vok
