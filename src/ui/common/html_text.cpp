#include "ui/common/html_text.h"

#include <cstring>

namespace vok {
namespace {

// `p` begins with `tag` (ASCII letters compared without case).
bool starts_with_nocase(const char* p, const char* tag) {
    for (; *tag; p++, tag++) {
        char a = *p, b = *tag;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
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
            if (!e) break;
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

}  // namespace vok
