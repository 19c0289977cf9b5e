// Text helpers shared by the start dialog and the prompts.
#pragma once
#include <windows.h>

namespace vok {

// Shows `html` (or plain text) in an edit or rich-edit control as plain text
// with CR LF line ends; the text may be of any length.
void show_plain_text(HWND control, const char* html);
class HtmlView;
// A script text over `control`: an HTML text through `view` (which falls back
// to the plain form by itself), any other text as it is (show_plain_text).
void show_script_text(HtmlView& view, HINSTANCE instance, HWND control, const char* text);

}  // namespace vok
