// Texts as the Windows dialogs show them: a size with grouped digits, and a
// text with its line ends made CR LF for edit controls. Portable, so that the
// host tests check them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

// `value` in decimal with `separator` between groups of three digits
// ("1.234.567"); no separator when it is 0. Written into `out` (`cap` bytes,
// at least 1), cut at the end when it does not fit. Returns the length written.
int format_grouped(uint64_t value, char separator, char* out, int cap);

// Copies `text` into `out` (`cap` bytes, at least 1) with every line feed that
// is not already preceded by a carriage return written as CR LF. Stops before
// a pair or a character that does not fit; returns the length written.
size_t copy_crlf(const char* text, char* out, size_t cap);

// The bytes copy_crlf needs for all of `text` (its terminator included).
size_t crlf_size(const char* text);

}  // namespace vok
