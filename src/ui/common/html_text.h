// The text pipeline of the text pane: whether a text is HTML, plain text
// turned into HTML, the document handed to an HTML view, and the plain form
// of an HTML text (what a pane without an HTML view shows, and what the
// console module prints).
#pragma once
#include <cstddef>

#include "fsys/byte_buffer.h"

namespace vok {

// True when somewhere "<" is followed by "/" and, at most 18 characters
// further, by ">" (a closing tag); never reads past the terminator.
bool is_html(const char* text);

// The room every stage of the pipeline works in for a text of `length`
// bytes: six bytes per input byte (a space may become "&nbsp;") plus room for
// the style prefix and the document's head and tail.
constexpr size_t html_buffer_size(size_t length) { return 6 * length + 256; }

// Plain text to HTML, in place: the style prefix, then the text with every
// run of two or more CR LF pairs as one "<br>" per pair after the first and
// every space that follows a space as "&nbsp;". `capacity` is the size of
// `buffer`; false, with the buffer unchanged, when it is below
// html_buffer_size of the text's length.
bool text_to_html(char* buffer, size_t capacity);

// The document an HTML view loads: "<html>", the UTF-8 head when `utf8_head`,
// then the text (a text that starts with "<html>" after leading spaces loses
// the spaces and the tag and gets no closing tag; any other gets "</html>"),
// and all of it through text_to_html when the text is not HTML. `out` becomes
// html_buffer_size(strlen(text)) bytes, zero after the document's terminator.
// False when memory runs out.
bool build_html_document(const char* text, bool utf8_head, ByteBuffer& out);

// The plain form of HTML `text` into `out` (NUL-terminated): tags dropped,
// "</p>" as two line breaks and "<br>" as one, style blocks skipped,
// entities dropped, runs of spaces and line ends folded into one space.
// False when memory runs out.
bool html_to_text(const char* text, ByteBuffer& out);

// What a text pane without an HTML view shows for a script text: a plain
// text first becomes HTML, then everything goes through html_to_text.
bool plain_form(const char* text, ByteBuffer& out);

}  // namespace vok
