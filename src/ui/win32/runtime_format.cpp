// The module's printf-style formatting. The C++ headers route snprintf and
// vsnprintf to the runtime's own formatter, which carries floating-point
// conversion (17 KiB) the module never uses; the module defines that entry
// itself, over format_text, so the runtime's formatter is never linked in.
// <cstdio> is not included here: its declaration of the entry differs only in
// attributes.
#include <cstdarg>
#include <cstddef>

#include "fsys/format_text.h"

extern "C" int __cdecl __mingw_vsnprintf(char* out, size_t cap, const char* format, va_list args) {
    return vok::format_text(out, cap, format, args);
}
