// Text encodings: code-page conversions between OEM, ANSI, UTF-16 and UTF-8,
// and double-byte aware walking of ANSI text.
#pragma once
#include <cstdint>

namespace vok {

// UTF-16 -> ANSI code page (UTF-8 on POSIX); at most cap - 1 bytes + terminator.
bool wide_to_ansi(const char16_t* src, char* dst, int cap);

}  // namespace vok
