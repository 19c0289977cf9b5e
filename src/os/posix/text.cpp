// POSIX text: the ANSI code page is UTF-8, the OEM code page is 437.
#include <cstring>

#include "os/os_text.h"

namespace vok::os {
namespace {

// Code page 437, bytes 0x80..0xFF (the lower half is ASCII).
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at p (not at the terminator); sets *len to the
// bytes it takes. Malformed, overlong and surrogate forms give U+FFFD for one
// byte; `limit` bytes at most are looked at.
uint32_t decode_utf8(const uint8_t* p, int limit, int* len) {
    uint32_t b = p[0];
    *len = 1;
    if (b < 0x80) return b;
    int n;
    uint32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
        n = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3, cp = b & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    if (n >= limit) return kReplacement;
    for (int i = 1; i <= n; i++) {
        if ((p[i] & 0xC0) != 0x80) return kReplacement;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return kReplacement;
    *len = n + 1;
    return cp;
}

int utf8_length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes cp as UTF-8 ending just before `end` (the bytes go to end - len .. end - 1).
void put_utf8_backwards(uint8_t* end, uint32_t cp) {
    int n = utf8_length(cp);
    uint8_t* p = end - n;
    if (n == 1) {
        p[0] = static_cast<uint8_t>(cp);
        return;
    }
    static constexpr uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = n - 1; i > 0; i--, cp >>= 6) p[i] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    p[0] = static_cast<uint8_t>(kLead[n] | cp);
}

uint8_t cp437_from_unicode(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    for (int i = 0; i < 128; i++)
        if (kCp437High[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

// Simple case folding to upper case for the scripts that file names commonly
// use: Latin (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic.
uint32_t fold(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs upper/lower: even/odd up to 0x137 and from 0x14A to 0x177,
        // odd/even from 0x139 to 0x148 and from 0x179 to 0x17E.
        if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && (c & 1)) return c - 1;
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1)) return c - 1;
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

}  // namespace

bool ansi_to_wide(const char* src, char16_t* out, int cap) {
    if (cap <= 0) return false;
    auto* p = reinterpret_cast<const uint8_t*>(src);
    int limit = static_cast<int>(std::strlen(src));
    int n = 0;
    bool whole = true;
    for (int i = 0; i < limit;) {
        int len;
        uint32_t cp = decode_utf8(p + i, limit - i, &len);
        i += len;
        int units = cp >= 0x10000 ? 2 : 1;
        if (n + units > cap - 1) {
            whole = false;
            break;
        }
        if (units == 2) {
            out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    out[n] = 0;
    return whole;
}

bool wide_to_ansi(const char16_t* src, char* out, int cap) {
    if (cap <= 0) return false;
    int n = 0;
    bool whole = true;
    for (const char16_t* s = src; *s; s++) {
        uint32_t cp = *s;
        bool pair = cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000;
        if (pair)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = kReplacement;
        int len = utf8_length(cp);
        if (n + len > cap - 1) {
            whole = false;
            break;
        }
        put_utf8_backwards(reinterpret_cast<uint8_t*>(out) + n + len, cp);
        n += len;
        if (pair) s++;
    }
    out[n] = 0;
    return whole;
}

bool oem_to_ansi(const char* src, char* out, int cap) {
    if (cap <= 0) return false;
    auto* s = reinterpret_cast<const uint8_t*>(src);
    size_t in_len = std::strlen(src);
    size_t need = 0, take = 0;
    for (; take < in_len; take++) {
        size_t len = s[take] < 0x80 ? 1 : utf8_length(kCp437High[s[take] - 0x80]);
        if (need + len > static_cast<size_t>(cap - 1)) break;
        need += len;
    }
    // Written from the end: every character grows or keeps its size, so the
    // conversion also works in place.
    auto* o = reinterpret_cast<uint8_t*>(out);
    o[need] = 0;
    size_t w = need;
    for (size_t i = take; i-- > 0;) {
        uint32_t cp = s[i] < 0x80 ? s[i] : kCp437High[s[i] - 0x80];
        put_utf8_backwards(o + w, cp);
        w -= utf8_length(cp);
    }
    return take == in_len;
}

bool ansi_to_oem(const char* src, char* out, int cap) {
    if (cap <= 0) return false;
    auto* s = reinterpret_cast<const uint8_t*>(src);
    int limit = static_cast<int>(std::strlen(src));
    // Every character shrinks to one byte, so in place works front to back.
    int n = 0;
    int i = 0;
    while (i < limit && n < cap - 1) {
        int len;
        uint32_t cp = decode_utf8(s + i, limit - i, &len);
        i += len;
        out[n++] = static_cast<char>(cp437_from_unicode(cp));
    }
    out[n] = 0;
    return i == limit;
}

bool ansi_lead_bytes(bool lead[256]) {
    // UTF-8 is not a double-byte code page: its continuation bytes never look
    // like separators, dots or colons, so byte steps are safe.
    for (int i = 0; i < 256; i++) lead[i] = false;
    return false;
}

int compare_nocase(const char* a, int a_len, const char* b, int b_len) {
    auto* pa = reinterpret_cast<const uint8_t*>(a);
    auto* pb = reinterpret_cast<const uint8_t*>(b);
    int na = a_len < 0 ? static_cast<int>(std::strlen(a)) : static_cast<int>(strnlen(a, static_cast<size_t>(a_len)));
    int nb = b_len < 0 ? static_cast<int>(std::strlen(b)) : static_cast<int>(strnlen(b, static_cast<size_t>(b_len)));
    int i = 0, j = 0;
    while (i < na && j < nb) {
        int la, lb;
        uint32_t ca = fold(decode_utf8(pa + i, na - i, &la));
        uint32_t cb = fold(decode_utf8(pb + j, nb - j, &lb));
        // A malformed byte compares by its own value, above every character.
        if (ca == kReplacement) ca = 0x110000 + pa[i];
        if (cb == kReplacement) cb = 0x110000 + pb[j];
        if (ca != cb) return ca < cb ? -1 : 1;
        i += la;
        j += lb;
    }
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace vok::os
