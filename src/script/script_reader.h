// Reading the setup script: its lines (keyword "=" value), the comma-separated
// fields of a value and the blocks that follow Text and License. The script
// is a NUL-terminated text; nothing here changes it or keeps a pointer into it.
//
// Every output goes to a buffer of fixed size (script_context.h); longer
// input is cut there, and the readers still move past all of it, so a cut
// line or field never shifts where the next one starts.
#pragma once
#include "fsys/byte_buffer.h"
#include "script/script_context.h"

namespace vok {

// Reads the line at `cursor`. Returns the position after it, or null when
// `cursor` is null or stands on the terminating NUL.
//
// LF ends a line; CR ends it and the character after it is skipped too (the
// LF of a CR LF pair, but also the first character of the next line after a
// lone CR). A CR just before the NUL ends the script: the result is then the
// NUL, never a position beyond it.
//
// Without `value` the whole line goes to `line` (kScriptLineCap bytes).
// With `value`, the first "=" of the line splits it: `line` receives the
// keyword before it and `value` (kScriptValueCap bytes) the rest, expanded
// with the process environment ("%NAME%"); `*has_value` says whether the line
// held an "=". Without one the value is empty and the whole line is the
// keyword. Nothing is trimmed.
const char* read_script_line(const char* cursor, char* line, char* value = nullptr, bool* has_value = nullptr);

// Takes the next comma-separated field of a value at `cursor` into `field`
// (kScriptFieldCap bytes). Returns the start of the following field, or null
// after the last one (a null cursor gives an empty field and null).
//
// A double quote toggles quoting and is dropped, except that: outside
// quoting, a double quote without another one later in the value is an
// ordinary character; two double quotes in a row are one literal double
// quote, but at the very start of a field, followed by a comma or the end,
// they are an empty quoted text. A comma outside quoting ends the field and
// the spaces and tabs after it are skipped. Spaces before the first field
// are kept.
const char* split_field(const char* cursor, char* field);

// The block that follows a line, `cursor` being the position after that
// line: while nothing is collected yet, lines beginning with "{" are
// skipped; a line beginning with "}" or the end of the script ends it. Each
// line is appended, trailing spaces of the collected text are removed, and
// CR LF is appended. Lines are taken whole ("=" is not special) and not
// expanded.
//
// The result holds the text and a NUL (size() == length + 1), at most
// kScriptBlockCap bytes in all; reading stops once that is full. It is empty
// (size() == 0) only when its memory could not be had.
ByteBuffer read_script_block(const char* cursor);

}  // namespace vok
