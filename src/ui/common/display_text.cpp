/*
 * Formats a number with grouped digits and turns lone line feeds into CR LF, each writing into a
 * caller's buffer that is cut at the end and always terminated.
 */
#include "ui/common/display_text.h"

namespace vok {

int format_grouped(uint64_t value, char separator, char* out, int cap) {
    // Backwards into a scratch buffer: 20 digits and 6 separators at most.
    char rev[32];
    int n = 0, digits = 0;
    do {
        // Digits are produced from the right, so a separator goes before every fourth, seventh and
        // so on: 1234567 with '.' builds "765.432.1" here.
        if (digits && digits % 3 == 0 && separator) rev[n++] = separator;
        rev[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
        digits++;
    } while (value);
    int len = 0;
    while (n > 0 && len < cap - 1) out[len++] = rev[--n];
    out[len] = 0;
    return len;
}

size_t copy_crlf(const char* text, char* out, size_t cap) {
    size_t len = 0;
    for (const char* p = text; *p; p++) {
        // The check reads the input, not the output, so an existing CR LF pair is copied
        // unchanged.
        bool lone_lf = *p == '\n' && (p == text || p[-1] != '\r');
        size_t need = lone_lf ? 2 : 1;
        // A pair that does not fit is not half written.
        if (len + need > cap - 1) break;
        if (lone_lf) out[len++] = '\r';
        out[len++] = *p;
    }
    out[len] = 0;
    return len;
}

size_t crlf_size(const char* text) {
    // Starts at 1 for the terminator.
    size_t n = 1;
    for (const char* p = text; *p; p++) n += (*p == '\n' && (p == text || p[-1] != '\r')) ? 2 : 1;
    return n;
}

}  // namespace vok
