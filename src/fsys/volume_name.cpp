// Volume names and version suffixes: the name of the next volume of a
// multi-volume archive, and the ";N" suffix of archived file versions.
#include <cstring>

#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"

namespace vok {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint32_t read_number(const char* p) {
    uint32_t v = 0;
    for (; is_digit(*p); p++) v = v * 10 + static_cast<uint32_t>(*p - '0');
    return v;
}

}  // namespace

uint32_t parse_version_suffix(char* name, char16_t* wide, bool cut) {
    uint32_t version = 0;
    if (char* semi = find_last_char(name, ';')) {
        version = read_number(semi + 1);
        if (cut) *semi = 0;
    }
    if (wide) {
        if (char16_t* semi = const_cast<char16_t*>(wide_find_last(wide, u';'))) {
            if (version == 0) version = wide_to_number(semi + 1);
            if (cut) *semi = 0;
        }
    }
    return version;
}

char* volume_number_position(char* name) {
    int len = static_cast<int>(std::strlen(name));
    if (len == 0) return name;
    // The last digit of the name part, then back over its run of digits.
    // Digits in the folders before it are never the volume number.
    int name_start = static_cast<int>(point_to_name(name) - name);
    int p = len - 1;
    while (p > name_start && !is_digit(name[p])) p--;
    int q = p;
    while (q > name_start && is_digit(name[q])) q--;
    // A number further left within the same dotted part (as in
    // name.part1of3) is the volume number when the name part has a dot
    // before it.
    for (int k = q; k >= name_start; k--) {
        if (name[k] == '.') break;
        if (is_digit(name[k])) {
            for (int d = name_start; d < k; d++)
                if (name[d] == '.') return name + k;
            break;
        }
    }
    return name + p;
}

void next_volume_name(char* name, bool old_style, int cap) {
    char* dot = point_to_ext(name);
    if (!dot) {
        size_t len = std::strlen(name);
        if (len + 5 > static_cast<size_t>(cap)) return;
        std::memcpy(name + len, ".vok", 5);
        dot = name + len;
    }
    if (dot[1] == 0 || compare_nocase(dot + 1, "exe") == 0 || compare_nocase(dot + 1, "sfx") == 0) {
        if (dot + 5 - name > cap) return;
        std::memcpy(dot + 1, "vok", 4);
    }
    if (!old_style) {
        char* p = volume_number_position(name);
        // A name without any digit has no number to count up: it stays, and
        // the caller's open of it (the volume itself) is refused.
        if (!is_digit(*p)) return;
        // A run of nines grows by a digit: leave the name alone without room.
        int q = static_cast<int>(p - name);
        while (q >= 0 && name[q] == '9') q--;
        bool grows = q != p - name && (q < 0 || !is_digit(name[q]));
        if (grows && std::strlen(name) + 2 > static_cast<size_t>(cap)) return;
        for (;;) {
            if (++*p <= '9') return;
            *p = '0';
            if (p == name || !is_digit(p[-1])) {
                // One more digit: part9 -> part10.
                std::memmove(p + 1, p, std::strlen(p) + 1);
                *p = '1';
                return;
            }
            p--;
        }
    }
    if (dot[1] && is_digit(dot[2]) && is_digit(dot[3])) {
        if (++dot[3] <= '9') return;
        dot[3] = '0';
        if (++dot[2] <= '9') return;
        dot[2] = '0';
        if (++dot[1] == '9' + 1) dot[1] = 'A';
        return;
    }
    if (dot[1] == 0 || dot + 4 - name >= cap) return;
    std::memcpy(dot + 2, "00", 3);
}

}  // namespace vok
