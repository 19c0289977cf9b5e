// The localisation hook every dialog procedure calls first, for every
// message: right-to-left layout when the dialog gets its font, and on
// initialisation the dialog's title and control texts translated through the
// message catalog and the dialog scaled by its scaling entry.
#pragma once
#include <windows.h>

namespace vok {

// `template_name` is the dialog template's resource name ("STARTDLG", ...),
// the context of the dialog's keys. Does nothing without a catalog.
void dialog_hook(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam, const char* template_name);

// The module holds a dialog resource named "RTL": every dialog is mirrored,
// whatever the catalog says.
bool module_has_rtl_dialog();

}  // namespace vok
