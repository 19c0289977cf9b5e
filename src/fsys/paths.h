// Path and name functions: pure string work on the caller's buffers (names
// hold at most kNameCap characters with the terminator). ANSI names are
// walked by characters (double-byte aware, see text_encoding.h) except where
// a function says it works byte by byte; UTF-16 names unit by unit.
#pragma once
#include <cstdint>

#include "fsys/disk_file.h"

namespace vok {

inline bool is_path_sep(char c) { return c == '\\' || c == '/'; }
inline bool is_path_sep(char16_t c) { return c == u'\\' || c == u'/'; }

// The name part of a path: after the last separator, else after a drive
// colon ("C:file" -> "file"), else the path itself.
const char* point_to_name(const char* path);
const char16_t* point_to_name(const char16_t* path);
inline char* point_to_name(char* p) { return const_cast<char*>(point_to_name(static_cast<const char*>(p))); }
inline char16_t* point_to_name(char16_t* p) {
    return const_cast<char16_t*>(point_to_name(static_cast<const char16_t*>(p)));
}
// The start of the last character; the text itself when it is empty.
const char* point_to_last_char(const char* text);
// The last '.' of the name part, or null.
const char* point_to_ext(const char* name);
inline char* point_to_ext(char* n) { return const_cast<char*>(point_to_ext(static_cast<const char*>(n))); }
// The name has an extension equal to `ext` (without the dot), ignoring case.
bool ext_is(const char* name, const char* ext);
// '*' or '?' in the wide name when it is not empty, else in the ANSI name.
bool has_wildcards(const char* name, const char16_t* wide);

// out = the folder part of path with its trailing separator ("" for a bare name).
void copy_path_part(const char* path, char* out, int cap = kNameCap);
void copy_path_part(const char16_t* path, char16_t* out, int cap = kNameCap);
// Cuts the name part and the separator before it, keeping a root separator:
// C:\a\b -> C:\a, C:\a -> C:\, \a -> \, a -> "", C:a -> C:.
void remove_name(char* path);
// out = "X:\" for a drive path, "\\srv\share\" for a share path, else "".
void get_path_root(const char* path, char* out, int cap = kNameCap);

// The part of an archived name that can be used below the destination folder:
// drive letters, server and share prefixes, leading separators and every
// part up to the last parent component followed by a separator are dropped
// (byte by byte); a parent component is ".." or any other made of dots and
// spaces only with two dots or more. A name that ends in one is emptied. Copies the result
// into out when given (out may be name; at most kNameCap - 1 characters) and
// returns the position of the kept part inside name.
const char* safe_relative_name(const char* name, char* out = nullptr);
const char16_t* safe_relative_name(const char16_t* name, char16_t* out = nullptr);

// Some component of the name is a device of the NT family's file calls:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, in any case,
// with or without an extension, trailing dots or spaces ("nul.txt", "com1 ").
bool names_device(const char* name);
bool names_device(const char16_t* name);

// Not empty, no control characters, none of ?*<>|", and ':' only as the
// second byte.
bool is_valid_name(const char* name);
// In place: reserved characters (strict) or only '?' and '*' (not strict)
// become '_'; control characters too when strict; ':' after the second byte.
void fix_invalid_chars(char* name, bool strict);
// Every '/' becomes '\', in out (when given and not name; out stays empty
// when the name does not fit into `size`) or in name itself. Returns the text
// that was changed.
char* slashes_to_backslashes(char* name, char* out, int size);

// The version number of a name ending in ";N" (0 without one), taken from the
// ANSI name or else from the wide name; with `cut`, both names are cut at
// their ';'.
uint32_t parse_version_suffix(char* name, char16_t* wide, bool cut);
// In place: the name of the volume after `name` (the buffer of `cap` bytes
// needs room for four more). New style a.part1.vok -> a.part2.vok; old style
// a.vok -> a.v00 -> a.v01 ... a.v99 -> a.w00.
void next_volume_name(char* name, bool old_style, int cap = kNameCap);
// The last digit of the volume number in a name.
char* volume_number_position(char* name);

}  // namespace vok
