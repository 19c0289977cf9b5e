#include "ui/common/html_text.h"

#include <cstring>

namespace vok {
namespace {

constexpr char kStylePrefix[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
constexpr size_t kStylePrefixLen = sizeof kStylePrefix - 1;
constexpr char kLineBreak[] = "<br>";
constexpr char kSpace[] = "&nbsp;";

// `p` begins with `tag` (ASCII letters compared without case; `tag` is lower case).
bool starts_with_nocase(const char* p, const char* tag) {
    for (; *tag; p++, tag++) {
        char a = *p;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != *tag) return false;
    }
    return true;
}

bool is_pair(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

// The length of text_to_html's result for `text` of `n` bytes.
size_t html_length(const char* text, size_t n) {
    size_t out = kStylePrefixLen;
    for (size_t i = 0; i < n;) {
        if (is_pair(text + i) && i + 3 < n && is_pair(text + i + 2)) {
            size_t pairs = 0;
            while (i + 1 < n && is_pair(text + i)) pairs++, i += 2;
            out += (pairs - 1) * (sizeof kLineBreak - 1);
        } else {
            out += (text[i] == ' ' && i > 0 && text[i - 1] == ' ') ? sizeof kSpace - 1 : 1;
            i++;
        }
    }
    return out;
}

}  // namespace

bool is_html(const char* text) {
    for (const char* p = text; *p; p++) {
        if (p[0] != '<' || p[1] != '/') continue;
        for (int i = 2; i <= 19 && p[i]; i++)
            if (p[i] == '>') return true;
    }
    return false;
}

// Written from the end backwards, in place: no input unit becomes shorter in
// the output (a space stays a space or becomes six bytes, a CR LF pair stays or
// a run of n >= 2 pairs becomes n - 1 four-byte "<br>"), so the output of the
// input's first i bytes, behind the prefix, never starts before byte i. The
// unit being written therefore never overwrites input that is still to be
// read, the space before it included.
bool text_to_html(char* buffer, size_t capacity) {
    size_t n = std::strlen(buffer);
    size_t total = html_length(buffer, n);
    if (total >= capacity) return false;
    buffer[total] = 0;
    size_t w = total;
    size_t i = n;
    while (i > 0) {
        if (i >= 2 && is_pair(buffer + i - 2)) {
            size_t pairs = 0, j = i;
            while (j >= 2 && is_pair(buffer + j - 2)) pairs++, j -= 2;
            if (pairs >= 2) {
                for (size_t k = 1; k < pairs; k++) {
                    w -= sizeof kLineBreak - 1;
                    std::memcpy(buffer + w, kLineBreak, sizeof kLineBreak - 1);
                }
            } else {
                buffer[--w] = '\n';
                buffer[--w] = '\r';
            }
            i = j;
            continue;
        }
        char c = buffer[--i];
        if (c == ' ' && i > 0 && buffer[i - 1] == ' ') {
            w -= sizeof kSpace - 1;
            std::memcpy(buffer + w, kSpace, sizeof kSpace - 1);
        } else {
            buffer[--w] = c;
        }
    }
    std::memcpy(buffer, kStylePrefix, kStylePrefixLen);
    return true;
}

bool build_html_document(const char* text, bool utf8_head, ByteBuffer& out) {
    size_t n = std::strlen(text);
    out.clear();
    if (!out.resize(html_buffer_size(n))) return false;
    char* doc = reinterpret_cast<char*>(out.data());
    size_t len = 0;
    auto put = [&](const char* s, size_t k) {
        std::memcpy(doc + len, s, k);
        len += k;
    };
    put("<html>", 6);
    if (utf8_head) {
        static const char kHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
        static const char kCharset[] = "utf-8\"></head>";
        put(kHead, sizeof kHead - 1);
        put(kCharset, sizeof kCharset - 1);
    }
    const char* body = text;
    while (*body == ' ') body++;
    if (starts_with_nocase(body, "<html>")) {
        put(body + 6, std::strlen(body + 6));
    } else {
        put(text, n);
        put("</html>", 7);
    }
    doc[len] = 0;
    // The document is at most the text's length plus 93 bytes; as HTML at most
    // six times the text plus 147 with the prefix: it always fits.
    if (!is_html(text)) return text_to_html(doc, out.size());
    return true;
}

bool html_to_text(const char* text, ByteBuffer& out) {
    size_t n = std::strlen(text);
    // The plain form is never longer than the text: one byte for the terminator.
    if (!out.resize(n + 1)) return false;
    char* o = reinterpret_cast<char*>(out.data());
    size_t len = 0;
    auto ends_with_space = [&] { return len > 0 && o[len - 1] == ' '; };
    const char* p = text;
    while (*p) {
        if (*p == '<') {
            // Line breaks take the place of the tag: never more bytes than the tag.
            if (starts_with_nocase(p, "</p>")) {
                std::memcpy(o + len, "\r\n\r\n", 4);
                len += 4;
            } else if (starts_with_nocase(p, "<br>")) {
                std::memcpy(o + len, "\r\n", 2);
                len += 2;
            }
            const char* end_mark = starts_with_nocase(p, "<style>") ? "</style>" : ">";
            const char* e = std::strstr(p, end_mark);
            if (!e) break;  // an unclosed tag runs to the end of the text
            p = e + std::strlen(end_mark);
            continue;
        }
        char c = *p;
        if (c == '\r' || c == '\n') {
            if (!ends_with_space()) o[len++] = ' ';
            p++;
            continue;
        }
        if (c == '&') {
            const char* semi = nullptr;
            for (int i = 1; i <= 20 && p[i]; i++)
                if (p[i] == ';') {
                    semi = p + i;
                    break;
                }
            if (semi) {
                p = semi + 1;
                continue;
            }
        }
        if (c == ' ' && ends_with_space()) {
            p++;
            continue;
        }
        o[len++] = c;
        p++;
    }
    o[len] = 0;
    (void)out.resize(len + 1);  // shrinking never allocates
    return true;
}

bool plain_form(const char* text, ByteBuffer& out) {
    if (is_html(text)) return html_to_text(text, out);
    size_t n = std::strlen(text);
    ByteBuffer html;
    if (!html.resize(html_buffer_size(n))) return false;
    std::memcpy(html.data(), text, n + 1);
    char* h = reinterpret_cast<char*>(html.data());
    return text_to_html(h, html.size()) && html_to_text(h, out);
}

}  // namespace vok
