// Text encodings: code-page conversions between OEM, ANSI, UTF-16 and UTF-8,
// and double-byte aware walking of ANSI text.
#pragma once
#include <cstdint>

namespace vok {

// UTF-16 -> ANSI code page (UTF-8 on POSIX); at most cap - 1 bytes + terminator.
bool wide_to_ansi(const char16_t* src, char* dst, int cap);
// ANSI -> UTF-16; at most cap - 1 units + terminator.
bool ansi_to_wide(const char* src, char16_t* dst, int cap);
// UTF-8 (src_len bytes, or up to the terminator when -1) -> UTF-16; returns units written.
int utf8_to_wide(const char* src, int src_len, char16_t* dst, int cap);
// UTF-16 -> UTF-8; returns bytes written.
int wide_to_utf8(const char16_t* src, char* dst, int cap);
// In-place conversions between the OEM and the ANSI code page.
void ansi_to_oem_inplace(char* text);
void oem_to_ansi_inplace(char* text);
// True for the first byte of a double-byte character of the ANSI code page.
bool is_lead_byte(uint8_t b);

}  // namespace vok
