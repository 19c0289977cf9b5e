// OS seam: text. Conversions between the system's code pages (ANSI, OEM) and
// UTF-16, the lead bytes of the ANSI code page, and the comparisons and case
// mapping that the system's locale defines.
//
// On POSIX the ANSI code page is UTF-8 and the OEM code page is code page 437:
// plain names from old archives were written by DOS-era tools in that code
// page, so converting them to UTF-8 gives readable names.
#pragma once
#include <cstdint>

namespace vok::os {

// Conversions of whole zero-terminated texts into buffers of `cap` units
// (bytes for ANSI and OEM) including the terminator. A result that does not
// fit is cut at a character boundary and the call returns false; the output
// is always terminated. Invalid input becomes U+FFFD (to UTF-16) or the
// system's default character (to ANSI; unpaired surrogates too).
bool ansi_to_wide(const char* src, char16_t* out, int cap);
bool wide_to_ansi(const char16_t* src, char* out, int cap);
// OEM -> ANSI and ANSI -> OEM; `out` may be `src`. Characters without a form
// in the target code page become '?' (POSIX) or the system's best fit.
bool oem_to_ansi(const char* src, char* out, int cap);
bool ansi_to_oem(const char* src, char* out, int cap);

// Fills lead[b] for every byte b that starts a double-byte character of the
// ANSI code page; returns true when that code page has characters longer
// than one byte.
bool ansi_lead_bytes(bool lead[256]);

// Case-insensitive comparison of ANSI texts in the user's locale: 0 when
// equal, negative when `a` sorts first, positive otherwise. A length of -1
// means "up to the terminator"; a positive length never reaches past one.
int compare_nocase(const char* a, int a_len, const char* b, int b_len);
// The upper-case form of a single ANSI byte (bytes of multi-byte characters
// stay as they are).
char upper_char(char c);

}  // namespace vok::os
