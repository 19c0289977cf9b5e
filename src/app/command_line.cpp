#include "app/command_line.h"

namespace vok {

CommandLine parse_command_line(const char* line) {
    CommandLine r;
    const char* start = line;
    if (*line == '"') {
        // A quoted program name runs to the next quote; without one there is no tail.
        const char* q = line + 1;
        while (*q && *q != '"') q++;
        if (!*q) return r;
        start = q;
    }
    const char* p = start;
    while (*p && *p != ' ' && *p != '/') p++;
    if (!*p) return r;
    int n = 0;
    for (; p[n] && n < kTailCap - 1; n++) r.tail[n] = p[n];
    r.tail[n] = 0;

    // Switches: "/" anywhere, "-" at the start or after a space; a quote count
    // that is odd means we are inside quotes.
    int quotes = 0;
    bool only_spaces = true;
    for (int i = 0; r.tail[i]; i++) {
        char c = r.tail[i];
        if (c != ' ') only_spaces = false;
        if (c == '"') quotes++;
        if (quotes % 2 != 0) continue;
        bool sw = c == '/' || (c == '-' && (i == 0 || r.tail[i - 1] == ' '));
        if (sw && (r.tail[i + 1] == 's' || r.tail[i + 1] == 'S') && (r.tail[i + 2] == 0 || r.tail[i + 2] == ' ')) {
            r.silent = true;
            only_spaces = false;
            break;
        }
    }
    if (only_spaces) r.tail[0] = 0;
    return r;
}

}  // namespace vok
