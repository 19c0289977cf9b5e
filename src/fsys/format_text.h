// A small printf-style formatter for the Windows module. The C runtime's own
// formatter there brings floating-point conversion with it (17 KiB of the
// module) although the module never formats a floating-point number; this one
// knows the integer, character, string and pointer conversions only.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace vok {

// Formats like vsnprintf: flags "-0+ #", a width and a precision (digits or
// "*"), the lengths hh h l ll z j t and I64, the conversions d i u o x X c s p
// and "%%". Writes at most `cap` - 1 characters and the terminator (nothing
// when `cap` is 0) and returns the length the whole text would have. An
// unknown conversion is copied as it stands.
int format_text(char* out, size_t cap, const char* format, va_list args);

}  // namespace vok
