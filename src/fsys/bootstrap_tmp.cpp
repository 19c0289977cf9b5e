// TEMPORARY: minimal bodies so the core links until the fsys work lands.
#include <cstdio>

#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"

namespace vok {

bool wide_to_ansi(const char16_t* src, char* dst, int cap) {
    int n = 0;
    for (; src && src[n] && n < cap - 1; n++) dst[n] = static_cast<char>(src[n] < 0x80 ? src[n] : '?');
    dst[n] = 0;
    return true;
}

bool delete_file(const char* name, const char16_t*) { return std::remove(name) == 0; }

}  // namespace vok
