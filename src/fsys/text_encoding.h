// Text encodings: conversions between the four forms of text the module
// handles (ANSI code page, OEM code page, UTF-16, UTF-8), double-byte aware
// walking of ANSI text, and the comparisons used for names.
//
// Conversions into fixed buffers never write past `cap` (units, bytes for
// ANSI/OEM/UTF-8, terminator included); a result that does not fit is cut at
// a character boundary and reported by a false result. The in-place forms
// assume a buffer of kNameCap bytes.
#pragma once
#include <cstdint>

namespace vok {

// ---- Double-byte walking ----------------------------------------------------

// The lead bytes of the ANSI code page. One process-wide instance, filled by
// init_dbcs_table() at start-up (or on first use). Tests may change it through
// dbcs_table() to walk text as in a double-byte code page.
struct DbcsTable {
    bool lead[256];
    bool double_byte;  // the ANSI code page has characters longer than a byte
};
DbcsTable& dbcs_table();
void init_dbcs_table();

// True for the first byte of a double-byte character of the ANSI code page.
bool is_lead_byte(uint8_t b);

// The next character after p: p + 2 for a lead byte not followed by the
// terminator, else p + 1. Never steps past the terminator (p at the
// terminator stays there).
const char* next_char(const char* p);
inline char* next_char(char* p) { return const_cast<char*>(next_char(static_cast<const char*>(p))); }
// The first / last single-byte character equal to c (c < 0x80); null if none.
const char* find_char(const char* text, char c);
const char* find_last_char(const char* text, char c);
inline char* find_char(char* t, char c) { return const_cast<char*>(find_char(static_cast<const char*>(t), c)); }
inline char* find_last_char(char* t, char c) {
    return const_cast<char*>(find_last_char(static_cast<const char*>(t), c));
}

// ---- Conversions -------------------------------------------------------------

// ANSI code page <-> UTF-16 (the ANSI code page is UTF-8 on POSIX).
bool ansi_to_wide(const char* src, char16_t* dst, int cap);
bool wide_to_ansi(const char16_t* src, char* dst, int cap);
// OEM <-> ANSI; dst may be src.
bool oem_to_ansi(const char* src, char* dst, int cap);
bool ansi_to_oem(const char* src, char* dst, int cap);
// In-place conversions between the OEM and the ANSI code page of a text in a
// buffer of kNameCap bytes.
void ansi_to_oem_inplace(char* text);
void oem_to_ansi_inplace(char* text);
// oem_to_ansi into one process-wide buffer of kNameCap bytes, returned; each
// call overwrites the previous result (for message arguments).
const char* oem_to_ansi_shared(const char* text);

// UTF-8 (src_len bytes, or up to the terminator when -1; a 0 byte always
// ends the text) -> UTF-16. Decoding stops at the first malformed sequence,
// at a code point above 0x10FFFF, or when the next character does not fit
// whole; overlong forms and encoded surrogates are kept as the value they
// spell. Always terminated; returns the units written.
int utf8_to_wide(const char* src, int src_len, char16_t* dst, int cap);
// UTF-16 -> UTF-8: surrogate pairs as one 4-byte character, unpaired
// surrogates as U+FFFD. Stops before a character that does not fit whole.
// Always terminated; returns the bytes written.
int wide_to_utf8(const char16_t* src, char* dst, int cap);

// UTF-16 units <-> little-endian byte pairs, at most `count` units, stopping
// after a 0 unit has been copied.
void wide_to_bytes(const char16_t* src, uint8_t* dst, int count);
void bytes_to_wide(const uint8_t* src, char16_t* dst, int count);

// ---- Comparisons -------------------------------------------------------------

// Ignoring case in the user's locale: 0 when equal, negative when a sorts
// first, positive otherwise. The _n form compares at most n characters of
// each text (never past a terminator).
int compare_nocase(const char* a, const char* b);
int compare_nocase_n(const char* a, const char* b, int n);
// Byte-wise: 0 when equal, -1 for any difference.
int compare_exact(const char* a, const char* b);
int compare_exact_n(const char* a, const char* b, int n);
// Every character (byte or unit) in 0x20..0x7F; an empty text is plain.
bool is_plain_ascii(const char* text);
bool is_plain_ascii(const char16_t* text);

}  // namespace vok
