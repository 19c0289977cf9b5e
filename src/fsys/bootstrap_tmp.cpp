// TEMPORARY: minimal bodies so the core links until the fsys work lands.
#include <cstdio>

#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"

namespace vok {

// Copies at most cap - 1 units and always ends dst with a terminator; each unit from 0x80 up
// becomes '?', so u"é" gives "?". A null src gives an empty string, and the result is true in
// every case.
bool wide_to_ansi(const char16_t* src, char* dst, int cap) {
    int n = 0;
    for (; src && src[n] && n < cap - 1; n++) dst[n] = static_cast<char>(src[n] < 0x80 ? src[n] : '?');
    dst[n] = 0;
    return true;
}

bool delete_file(const char* name, const char16_t*) { return std::remove(name) == 0; }

}  // namespace vok

namespace vok {
bool ansi_to_wide(const char* src, char16_t* dst, int cap) {
    int n = 0;
    // Each byte is widened as unsigned, so 0xE9 becomes U+00E9 rather than a negative value.
    for (; src[n] && n < cap - 1; n++) dst[n] = static_cast<unsigned char>(src[n]);
    dst[n] = 0;
    return true;
}
int utf8_to_wide(const char* src, int src_len, char16_t* dst, int cap) {
    int n = 0;
    // A negative src_len stops at the terminator; otherwise exactly src_len bytes are read, each
    // giving one unit. The result is the count written.
    for (int i = 0; (src_len < 0 ? src[i] != 0 : i < src_len) && n < cap - 1; i++)
        dst[n++] = static_cast<unsigned char>(src[i]);
    dst[n] = 0;
    return n;
}
int wide_to_utf8(const char16_t* src, char* dst, int cap) {
    int n = 0;
    for (; src[n] && n < cap - 1; n++) dst[n] = static_cast<char>(src[n]);
    dst[n] = 0;
    return n;
}
void ansi_to_oem_inplace(char*) {}
void oem_to_ansi_inplace(char*) {}
}  // namespace vok
namespace vok {
bool is_lead_byte(uint8_t) { return false; }
}
