// The text pipeline of the text pane: whether a text is HTML, and the plain
// form of an HTML text (what a pane without an HTML view shows, and what the
// console module prints).
#pragma once
#include "fsys/byte_buffer.h"

namespace vok {

// True when somewhere "<" is followed by "/" and, at most 18 characters
// further, by ">" (a closing tag); never reads past the terminator.
bool is_html(const char* text);

// The plain form of HTML `text` into `out` (NUL-terminated): tags dropped,
// "</p>" as two line breaks and "<br>" as one, style blocks skipped,
// entities dropped, runs of spaces and line ends folded into one space.
// False when memory runs out.
bool html_to_text(const char* text, ByteBuffer& out);

}  // namespace vok
