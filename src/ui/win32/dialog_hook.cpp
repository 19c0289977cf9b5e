#include "ui/win32/dialog_hook.h"

#include <cstring>

#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

// A dialog with more children than this is left partly untranslated rather
// than walked without end.
constexpr int kMaxChildren = 512;

bool dialogs_right_to_left(const MessageCatalog& catalog) {
    return catalog.right_to_left() || module_has_rtl_dialog();
}

// Translates the window's text in place; sets it only when the catalog
// changed it (an unchanged text would only send change notifications).
void translate_window_text(HWND w, const MessageCatalog& catalog, const char* template_name) {
    char text[kDialogTextSize];
    char out[kDialogTextSize];
    if (GetWindowTextA(w, text, sizeof text) <= 0) return;
    catalog.translate(text, out, sizeof out, template_name, TextKind::dialog);
    if (std::strcmp(text, out) != 0) SetWindowTextA(w, out);
}

void localise(HWND dialog, const MessageCatalog& catalog, const char* template_name) {
    DialogScale scale = catalog.scaling(template_name);
    RECT w, c;
    GetWindowRect(dialog, &w);
    GetClientRect(dialog, &c);
    const int frame_x = (w.right - w.left + 1) - c.right;
    const int frame_y = (w.bottom - w.top + 1) - c.bottom;
    if (scale.applies())
        SetWindowPos(dialog, nullptr, 0, 0, scale_length(c.right, scale.width) + frame_x,
                     scale_length(c.bottom, scale.height) + frame_y, SWP_NOMOVE | SWP_NOZORDER);
    translate_window_text(dialog, catalog, template_name);

    // Child positions are taken relative to the client area's corner: the
    // caption and border above it, half the horizontal frame to its left.
    const int top = frame_y - GetSystemMetrics(SM_CYDLGFRAME);
    const int left = frame_x / 2;
    HWND first = GetWindow(dialog, GW_CHILD);
    HWND child = first;
    for (int n = 0; child && n < kMaxChildren; n++) {
        translate_window_text(child, catalog, template_name);
        if (scale.applies()) {
            RECT r;
            GetWindowRect(child, &r);
            SetWindowPos(child, nullptr, scale_length(r.left - w.left - left, scale.width),
                         scale_length(r.top - w.top - top, scale.height),
                         scale_length(r.right - r.left + 1, scale.width),
                         scale_length(r.bottom - r.top + 1, scale.height), SWP_NOZORDER);
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first) break;
    }
}

}  // namespace

bool module_has_rtl_dialog() {
    static int known = -1;
    if (known < 0) known = FindResourceA(GetModuleHandleA(nullptr), "RTL", MAKEINTRESOURCEA(5)) != nullptr;
    return known == 1;
}

void dialog_hook(HWND dialog, UINT msg, WPARAM, LPARAM, const char* template_name) {
    const MessageCatalog* catalog = message_catalog();
    if (!catalog) return;
    if (msg == WM_SETFONT && dialogs_right_to_left(*catalog)) {
        SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    } else if (msg == WM_INITDIALOG) {
        localise(dialog, *catalog, template_name);
    }
}

}  // namespace vok
