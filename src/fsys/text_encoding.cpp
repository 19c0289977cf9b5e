// Text encodings: the portable half. Code-page conversions go through the OS
// seam; UTF-8, the double-byte walk and the byte-wise comparisons are here.
#include "fsys/text_encoding.h"

#include <cstring>

#include "fsys/disk_file.h"
#include "os/os_text.h"

namespace vok {

// ---- Double-byte walking ----------------------------------------------------

namespace {
// The one process-wide lead-byte table; g_dbcs_ready records whether it has been filled, so the
// first walk fills it lazily when start-up has not.
DbcsTable g_dbcs;
bool g_dbcs_ready = false;
// The buffer oem_to_ansi_shared returns: every call overwrites it, so a caller must copy a result
// before making the next call.
char g_shared_ansi[kNameCap];

// Filled on first use when start-up has not done it yet.
inline const DbcsTable& dbcs() {
    if (!g_dbcs_ready) init_dbcs_table();
    return g_dbcs;
}
}  // namespace

// Calls dbcs() first so that the table is already filled; a test that edits the returned table is
// then not overwritten by a later first-use fill.
DbcsTable& dbcs_table() {
    dbcs();
    return g_dbcs;
}

void init_dbcs_table() {
    // The OS seam fills the lead flags and reports whether the ANSI code page has multi-byte
    // characters at all.
    g_dbcs.double_byte = os::ansi_lead_bytes(g_dbcs.lead);
    g_dbcs_ready = true;
}

// double_byte is tested first, so the lead flags count for nothing in a single-byte code page.
bool is_lead_byte(uint8_t b) { return dbcs().double_byte && g_dbcs.lead[b]; }

const char* next_char(const char* p) {
    if (*p == 0) return p;
    // A lead byte directly before the terminator steps by one only, so the walk can never pass the
    // terminator.
    if (is_lead_byte(static_cast<uint8_t>(*p)) && p[1] != 0) return p + 2;
    return p + 1;
}

const char* find_char(const char* text, char c) {
    // In a single-byte code page every byte is a character and strchr is enough; otherwise the
    // walk steps over trail bytes, so a trail byte equal to c is never matched.
    if (!dbcs().double_byte) return std::strchr(text, c);
    for (const char* p = text; *p; p = next_char(p))
        if (*p == c) return p;
    return nullptr;
}

// Same walk as find_char, but it keeps the last match instead of stopping at the first.
const char* find_last_char(const char* text, char c) {
    if (!dbcs().double_byte) return std::strrchr(text, c);
    const char* found = nullptr;
    for (const char* p = text; *p; p = next_char(p))
        if (*p == c) found = p;
    return found;
}

// ---- Code-page conversions -------------------------------------------------

bool ansi_to_wide(const char* src, char16_t* dst, int cap) { return os::ansi_to_wide(src, dst, cap); }
bool wide_to_ansi(const char16_t* src, char* dst, int cap) { return os::wide_to_ansi(src, dst, cap); }
bool oem_to_ansi(const char* src, char* dst, int cap) { return os::oem_to_ansi(src, dst, cap); }
bool ansi_to_oem(const char* src, char* dst, int cap) { return os::ansi_to_oem(src, dst, cap); }

void ansi_to_oem_inplace(char* text) { os::ansi_to_oem(text, text, kNameCap); }
void oem_to_ansi_inplace(char* text) { os::oem_to_ansi(text, text, kNameCap); }

const char* oem_to_ansi_shared(const char* text) {
    os::oem_to_ansi(text, g_shared_ansi, kNameCap);
    return g_shared_ansi;
}

// ---- UTF-8 and UTF-16 --------------------------------------------------------

int utf8_to_wide(const char* src, int src_len, char16_t* dst, int cap) {
    // With no room nothing is written, not even a terminator.
    if (cap <= 0) return 0;
    auto* s = reinterpret_cast<const uint8_t*>(src);
    // With a length, a sequence cut by the end reads as a 0 byte and stops.
    auto at = [&](int i) -> uint32_t { return src_len >= 0 && i >= src_len ? 0 : s[i]; };
    auto cont = [&](int i) { return (at(i) & 0xC0) == 0x80; };
    // One unit is held back for the terminator.
    int room = cap - 1;
    int i = 0, n = 0;
    for (;;) {
        uint32_t b = at(i);
        if (b == 0) break;
        uint32_t cp;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if (b >> 5 == 0x6) {
            if (!cont(i + 1)) break;
            cp = (b & 0x1F) << 6 | (at(i + 1) & 0x3F);
            i += 2;
        } else if (b >> 4 == 0xE) {
            if (!cont(i + 1) || !cont(i + 2)) break;
            cp = (b & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
            i += 3;
        } else if (b >> 3 == 0x1E) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) break;
            cp = (b & 0x07) << 18 | (at(i + 1) & 0x3F) << 12 | (at(i + 2) & 0x3F) << 6 | (at(i + 3) & 0x3F);
            i += 4;
        } else {
            break;  // a lone continuation byte, or 0xF8 and above
        }
        // A character's room is taken before it is written. With cap 2, room is 1: the first
        // character leaves room at 0, and the second drops it to -1 and stops.
        if (--room < 0) break;
        if (cp <= 0xFFFF) {
            dst[n++] = static_cast<char16_t>(cp);
            continue;
        }
        // A supplementary code point needs a second unit, and the check comes before either unit
        // is written, so half a pair is never left. U+1F600 gives 0xF600 after subtracting
        // 0x10000, which yields D83D DE00.
        if (--room < 0 || cp > 0x10FFFF) break;
        dst[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        dst[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    dst[n] = 0;
    return n;
}

int wide_to_utf8(const char16_t* src, char* dst, int cap) {
    if (cap <= 0) return 0;
    auto* d = reinterpret_cast<uint8_t*>(dst);
    int n = 0;
    for (const char16_t* p = src; *p; p++) {
        uint32_t c = *p;
        // Reading p[1] is safe, since p[0] is not the terminator; at worst p[1] is the terminator,
        // which fails the test.
        bool pair = c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000;
        if (pair)
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        // U+20AC is 3 bytes: the lead 0xE0|0x2 = E2, then 0x80|0x02 = 82 and 0x80|0x2C = AC.
        int len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // The whole character has to fit with the terminator still after it; otherwise the text is
        // cut before it.
        if (n + len > cap - 1) break;
        if (len == 1) {
            d[n++] = static_cast<uint8_t>(c);
        } else {
            static constexpr uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
            d[n++] = static_cast<uint8_t>(kLead[len] | c >> (6 * (len - 1)));
            for (int k = len - 2; k >= 0; k--) d[n++] = static_cast<uint8_t>(0x80 | ((c >> (6 * k)) & 0x3F));
        }
        // Skips the low surrogate that was folded into c.
        if (pair) p++;
    }
    d[n] = 0;
    return n;
}

void wide_to_bytes(const char16_t* src, uint8_t* dst, int count) {
    for (int i = 0; i < count; i++) {
        // The low byte comes first (little-endian). The 0 unit is written out before the loop
        // stops.
        dst[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
        if (src[i] == 0) break;
    }
}

void bytes_to_wide(const uint8_t* src, char16_t* dst, int count) {
    for (int i = 0; i < count; i++) {
        dst[i] = static_cast<char16_t>(src[2 * i] | src[2 * i + 1] << 8);
        if (dst[i] == 0) break;
    }
}

// ---- Comparisons -------------------------------------------------------------

int compare_nocase(const char* a, const char* b) { return os::compare_nocase(a, -1, b, -1); }

int compare_nocase_n(const char* a, const char* b, int n) {
    // A count of zero or less compares as equal without calling the OS.
    if (n <= 0) return 0;
    return os::compare_nocase(a, n, b, n);
}

// This reports equality only and gives no order, so it cannot be used for sorting.
int compare_exact(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 0 : -1; }

int compare_exact_n(const char* a, const char* b, int n) {
    if (n <= 0) return 0;
    return std::strncmp(a, b, static_cast<size_t>(n)) == 0 ? 0 : -1;
}

// The bytes are read unsigned, so every byte from 0x80 up fails, whatever the code page.
bool is_plain_ascii(const char* text) {
    for (auto* p = reinterpret_cast<const uint8_t*>(text); *p; p++)
        if (*p < 0x20 || *p > 0x7F) return false;
    return true;
}

bool is_plain_ascii(const char16_t* text) {
    for (; *text; text++)
        if (*text < 0x20 || *text > 0x7F) return false;
    return true;
}

}  // namespace vok
