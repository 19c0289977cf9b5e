// The module's string table and load_text: every user-visible text of the
// module is taken from here by id and passed through the message catalog.
#pragma once

namespace vok {

// The text with this id, translated; "" for an id without an entry. The
// returned text stays valid until eight further calls.
const char* load_text(int id);

// The untranslated string-table text, or null when the id has no entry.
const char* string_table_text(int id);

// Installed by the message catalog: translates `text` in place (256 bytes).
using TranslateHook = void (*)(char* text, int cap);
void set_translate_hook(TranslateHook hook);

}  // namespace vok
