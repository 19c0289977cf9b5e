// The prompt dialogs: licence, password, next volume (with the open-file
// dialog), replace (the file's name, icon, size and time, and the incoming
// file's) and rename. Each is modal and owned by the start dialog while it
// exists. Every text is read back into the caller's fixed buffer, cut to it.
#include <windows.h>
#include <commdlg.h>
#include <cderr.h>
#include <shellapi.h>

#include <cstdio>

#include "crypt/secure_zero.h"
#include "fsys/paths.h"
#include "ui/common/display_text.h"
#include "ui/common/texts.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/gui_front_end.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win_text.h"

namespace vok {
namespace {

// Size of every name buffer here: the caller's volume name, the rename result and the local
// copies. It is also the open-file dialog's nMaxFile, and minus one the edit controls' text limit,
// which leaves room for the terminator.
constexpr int kNameBuffer = 1024;

// The dialog's data pointer, stored at initialisation.
template <typename T>
T* data_of(HWND dlg, UINT msg, LPARAM lp) {
    // Only WM_INITDIALOG carries the pointer from DialogBoxParamA, so it is stored in the dialog's
    // user slot for later messages. Messages that arrive before it read a zero slot and get null,
    // which is why the procs below dereference the data only on WM_INITDIALOG and WM_COMMAND.
    if (msg == WM_INITDIALOG) SetWindowLongPtrA(dlg, DWLP_USER, lp);
    return reinterpret_cast<T*>(GetWindowLongPtrA(dlg, DWLP_USER));
}

// ---- licence ----

struct LicenseData {
    const char* title;
    const char* html;
    HBITMAP picture;
    // The front end's licence view: it is filled over the text control at initialisation and
    // closed when the dialog ends.
    HtmlView* view;
    HINSTANCE instance;
};

INT_PTR CALLBACK license_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    dialog_hook(dlg, msg, wp, lp, "LICENSEDLG");
    auto* d = data_of<LicenseData>(dlg, msg, lp);
    if (msg == WM_INITDIALOG) {
        if (d->picture)
            SendDlgItemMessageA(dlg, IDC_LICENSE_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(d->picture));
        // An empty or null title keeps the caption from the template.
        if (d->title && *d->title) SetWindowTextA(dlg, d->title);
        show_script_text(*d->view, d->instance, GetDlgItem(dlg, IDC_LICENSE_TEXT), d->html);
        // The focus on Accept: the text stays unselected, at its start.
        SetFocus(GetDlgItem(dlg, IDOK));
        // FALSE because the focus was set by hand; TRUE would let the dialog manager move it to
        // the first control.
        return FALSE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        // The view's window is closed while the dialog and its text control still exist.
        d->view->close();
        EndDialog(dlg, LOWORD(wp) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

// ---- password ----

struct PasswordData {
    const char* file;
    char* out;
    int cap;
};

INT_PTR CALLBACK password_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    dialog_hook(dlg, msg, wp, lp, "GETPASSWORD1");
    auto* d = data_of<PasswordData>(dlg, msg, lp);
    if (msg == WM_INITDIALOG) {
        SetDlgItemTextA(dlg, IDC_PASSWORD_FILE, d->file);
        // The edit control takes at most cap - 1 characters, so GetDlgItemTextA with cap never
        // cuts the typed text. For example, a cap of 128 allows 127 characters plus the
        // terminator.
        SendDlgItemMessageA(dlg, IDC_PASSWORD, EM_LIMITTEXT, static_cast<WPARAM>(d->cap - 1), 0);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        // Only OK copies the text into the caller's buffer; Cancel leaves it as ask_password set
        // it.
        if (LOWORD(wp) == IDOK) GetDlgItemTextA(dlg, IDC_PASSWORD, d->out, d->cap);
        // On both answers the control is emptied before the dialog goes away.
        SetDlgItemTextA(dlg, IDC_PASSWORD, "");
        EndDialog(dlg, LOWORD(wp) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

// ---- next volume ----

// The open-file dialog for a volume: the name's own pattern first, then all
// files; the name buffer (kNameBuffer bytes) is both the start and the result.
bool choose_volume_file(HWND owner, const char* title, char* name) {
    char pattern[MAX_PATH];
    // The pattern is the name part of the current name, cut to MAX_PATH.
    lstrcpynA(pattern, point_to_name(name), sizeof pattern);
    const char* all = load_text(TextId::all_files);
    char filter[2 * MAX_PATH + 300];
    int n = 0;
    // Appends s with its terminator. The check counts len characters, its terminator and the
    // list's final terminator; a string that would not fit is dropped whole.
    auto add = [&](const char* s) {
        int len = lstrlenA(s);
        if (n + len + 2 > static_cast<int>(sizeof filter)) return;
        CopyMemory(filter + n, s, static_cast<size_t>(len) + 1);
        n += len + 1;
    };
    // Filter entries come in pairs, a description and then a pattern; the name serves as both, so
    // the first entry matches only that name. An empty name adds no entry.
    if (pattern[0]) {
        add(pattern);
        add(pattern);
    }
    add(all);
    add("*");
    // A second terminator ends the filter list.
    filter[n] = 0;
    char folder[MAX_PATH] = {};
    // A bare name with no folder part starts the dialog in the current directory; otherwise folder
    // stays empty and no initial folder is passed.
    if (point_to_name(name) == name) GetCurrentDirectoryA(sizeof folder, folder);
    // If the dialog rejects the starting name as invalid, the name is cleared and the dialog opens
    // once more. A cancel or any other failure returns false at once.
    for (int attempt = 0; attempt < 2; attempt++) {
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = 76;  // the earliest layout: accepted everywhere
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = filter;
        ofn.lpstrFile = name;
        ofn.nMaxFile = kNameBuffer;
        ofn.lpstrTitle = title;
        ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
        // OFN_NOCHANGEDIR keeps the process's current directory as it was.
        ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
        if (GetOpenFileNameA(&ofn)) return true;
        if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
        name[0] = 0;
    }
    return false;
}

INT_PTR CALLBACK volume_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    dialog_hook(dlg, msg, wp, lp, "ASKNEXTVOL");
    // The caller's buffer of kNameBuffer bytes, both the starting name and the result.
    auto* name = data_of<char>(dlg, msg, lp);
    if (msg == WM_INITDIALOG) {
        SetDlgItemTextA(dlg, IDC_VOLUME_NAME, name);
        return TRUE;
    }
    if (msg != WM_COMMAND) return FALSE;
    switch (LOWORD(wp)) {
        case IDC_VOLUME_BROWSE: {
            char chosen[kNameBuffer];
            // Browsing starts from the text as typed; the caller's buffer is written only on OK.
            GetDlgItemTextA(dlg, IDC_VOLUME_NAME, chosen, sizeof chosen);
            if (choose_volume_file(dlg, load_text(TextId::next_volume), chosen))
                SetDlgItemTextA(dlg, IDC_VOLUME_NAME, chosen);
            return TRUE;
        }
        case IDOK:
            GetDlgItemTextA(dlg, IDC_VOLUME_NAME, name, kNameBuffer);
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

// ---- replace and rename ----

struct ReplaceData {
    const char* name;
    const FileFacts* existing;
    const FileFacts* incoming;
    HICON icon;
};

char thousands_separator() {
    // 1 means the separator has not been read yet. After the first call the value is cached; if
    // GetLocaleInfoA fails, buf stays zeroed and the cached separator is 0.
    static char sep = 1;  // not read yet
    if (sep == 1) {
        char buf[8] = {};
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf);
        sep = buf[0];
    }
    return sep;
}

// "<size> bytes": the whole 64-bit size, grouped.
void show_size(HWND dlg, int id, uint64_t size) {
    // digits has room for the 20 digits of the largest 64-bit size plus its separators.
    char digits[40], text[80];
    format_grouped(size, thousands_separator(), digits, sizeof digits);
    std::snprintf(text, sizeof text, "%s %s", digits, load_text(TextId::bytes));
    SetDlgItemTextA(dlg, id, text);
}

// "modified on <date> <time>" in the user's local time and formats.
void show_time(HWND dlg, int id, uint64_t utc) {
    // The 64-bit time is split into the low and high DWORDs of a FILETIME.
    FILETIME ft = {static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)}, local;
    SYSTEMTIME st;
    // A zero time or a failed conversion leaves the control with the template's text.
    if (!utc || !FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st)) return;
    char date[80] = {}, time[80] = {}, text[200];
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, sizeof time);
    std::snprintf(text, sizeof text, "%s %s %s", load_text(TextId::modified_on), date, time);
    SetDlgItemTextA(dlg, id, text);
}

void init_replace(HWND dlg, ReplaceData* d) {
    char shown[kNameBuffer];
    // Slashes are shown as backslashes only in the displayed copy; the shell and attribute calls
    // below use the name as given.
    lstrcpynA(shown, d->name, sizeof shown);
    for (char* p = shown; *p; p++)
        if (*p == '/') *p = '\\';
    SetDlgItemTextA(dlg, IDC_REPLACE_NAME, shown);
    SHFILEINFOA info = {};
    // The icon belongs to the caller's ReplaceData, and ask_replace destroys it after each dialog.
    if (SHGetFileInfoA(d->name, 0, &info, sizeof info, SHGFI_ICON)) d->icon = info.hIcon;
    if (d->icon) SendDlgItemMessageA(dlg, IDC_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(d->icon), 0);
    DWORD attr = GetFileAttributesA(d->name);
    // When the name does not exist on disk, only the name and the icon are shown.
    if (attr == INVALID_FILE_ATTRIBUTES) return;  // only the name and the icon
    bool folder = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    show_time(dlg, IDC_OLD_TIME, d->existing->mtime);
    // The sizes and times come from the caller's facts, not from the file. A folder's existing
    // size is never shown, and the incoming size of a folder only when it is nonzero.
    if (!folder) show_size(dlg, IDC_OLD_SIZE, d->existing->size);
    if (d->icon) SendDlgItemMessageA(dlg, IDC_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(d->icon), 0);
    show_time(dlg, IDC_NEW_TIME, d->incoming->mtime);
    if (!folder || d->incoming->size != 0) show_size(dlg, IDC_NEW_SIZE, d->incoming->size);
}

// The dialog's result codes.
enum ReplaceCode : int { kYes = 1, kNo = 2, kYesAll = 3, kRename = 4, kCancel = 5, kNoAll = 6 };

INT_PTR CALLBACK replace_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    dialog_hook(dlg, msg, wp, lp, "REPLACEFILEDLG");
    auto* d = data_of<ReplaceData>(dlg, msg, lp);
    if (msg == WM_INITDIALOG) {
        init_replace(dlg, d);
        return TRUE;
    }
    if (msg != WM_COMMAND) return FALSE;
    int code;
    switch (LOWORD(wp)) {
        case IDC_ANSWER_YES: code = kYes; break;
        case IDC_ANSWER_NO: code = kNo; break;
        case IDC_ANSWER_YES_ALL: code = kYesAll; break;
        case IDC_ANSWER_RENAME: code = kRename; break;
        case IDC_ANSWER_NO_ALL: code = kNoAll; break;
        case IDC_ANSWER_CANCEL:
        // Esc or the close box (IDCANCEL) gives the same answer as the Cancel button.
        case IDCANCEL: code = kCancel; break;
        // Other commands are left to the dialog manager.
        default: return FALSE;
    }
    EndDialog(dlg, code);
    return TRUE;
}

struct RenameData {
    const char* old_name;
    char* new_name;  // kNameBuffer bytes
};

INT_PTR CALLBACK rename_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    dialog_hook(dlg, msg, wp, lp, "RENAMEDLG");
    auto* d = data_of<RenameData>(dlg, msg, lp);
    if (msg == WM_INITDIALOG) {
        SetDlgItemTextA(dlg, IDC_OLD_NAME, d->old_name);
        SetDlgItemTextA(dlg, IDC_NEW_NAME, d->old_name);
        SendDlgItemMessageA(dlg, IDC_NEW_NAME, EM_LIMITTEXT, kNameBuffer - 1, 0);
        // The user types the new name: the focus goes there, its text selected.
        HWND edit = GetDlgItem(dlg, IDC_NEW_NAME);
        SetFocus(edit);
        // Selects the whole name, from 0 to the end (-1).
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return FALSE;
    }
    if (msg != WM_COMMAND) return FALSE;
    if (LOWORD(wp) == IDOK) {
        // The whole name, up to the name buffer; an empty name is no answer.
        char typed[kNameBuffer];
        // GetDlgItemTextA returns 0 for an empty field: the dialog beeps and stays open.
        if (!GetDlgItemTextA(dlg, IDC_NEW_NAME, typed, sizeof typed)) {
            MessageBeep(MB_ICONEXCLAMATION);
            return TRUE;
        }
        // The result is copied into the caller's buffer, cut to kNameBuffer bytes.
        lstrcpynA(d->new_name, typed, kNameBuffer);
        EndDialog(dlg, 1);
        return TRUE;
    }
    if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool GuiFrontEnd::accept_license(const char* title, const char* html) {
    LicenseData d = {title, html, picture_, &license_view_, instance_};
    // A licence that could not be shown is not accepted.
    return DialogBoxParamA(instance_, "LICENSEDLG", owner(), license_proc, reinterpret_cast<LPARAM>(&d)) == 1;
}

bool GuiFrontEnd::ask_password(const char* file_name, char* password, int capacity) {
    // Emptied first, so a failed dialog cannot leave old contents behind.
    password[0] = 0;
    PasswordData d = {file_name, password, capacity};
    if (DialogBoxParamA(instance_, "GETPASSWORD1", owner(), password_proc, reinterpret_cast<LPARAM>(&d)) == 1)
        return true;
    // Any result but OK wipes the whole buffer, all capacity bytes.
    secure_zero(password, static_cast<size_t>(capacity));
    return false;
}

bool GuiFrontEnd::ask_next_volume(char* volume_name) {
    // A prompt that could not be shown is a Cancel, not an endless retry.
    return DialogBoxParamA(instance_, "ASKNEXTVOL", owner(), volume_proc, reinterpret_cast<LPARAM>(volume_name)) == 1;
}

ReplaceAnswer GuiFrontEnd::ask_replace(const char* file_name, const FileFacts& existing, const FileFacts& incoming,
                                       char* new_name) {
    // The loop brings the replace dialog back when the rename prompt is cancelled.
    for (;;) {
        // The icon starts null on every pass and is destroyed after every dialog.
        ReplaceData d = {file_name, &existing, &incoming, nullptr};
        INT_PTR code =
            DialogBoxParamA(instance_, "REPLACEFILEDLG", owner(), replace_proc, reinterpret_cast<LPARAM>(&d));
        if (d.icon) DestroyIcon(d.icon);
        switch (code) {
            case kYes: return ReplaceAnswer::Yes;
            case kYesAll: return ReplaceAnswer::YesToAll;
            case kNo: return ReplaceAnswer::No;
            case kNoAll: return ReplaceAnswer::NoToAll;
            case kCancel: return ReplaceAnswer::Cancel;
            case kRename: {
                RenameData r = {file_name, new_name};
                if (DialogBoxParamA(instance_, "RENAMEDLG", owner(), rename_proc, reinterpret_cast<LPARAM>(&r)) == 1)
                    return ReplaceAnswer::Rename;
                continue;  // Cancel in the rename prompt asks again
            }
            // 0 or -1 from a dialog that could not be shown ends here.
            default:
                return ReplaceAnswer::No;  // no dialog: the file is kept
        }
    }
}

BoxResult GuiFrontEnd::message_box(const char* text, const char* caption, BoxKind kind, BoxIcon icon) {
    // The tables are indexed by the BoxKind and BoxIcon values, so the enums' order must match the
    // order of these entries.
    static const UINT kKinds[] = {MB_OK, MB_OKCANCEL, MB_RETRYCANCEL, MB_YESNO};
    static const UINT kIcons[] = {0, MB_ICONINFORMATION, MB_ICONEXCLAMATION, MB_ICONERROR, MB_ICONQUESTION};
    int r = MessageBoxA(owner(), text, caption, kKinds[static_cast<int>(kind)] | kIcons[static_cast<int>(icon)]);
    switch (r) {
        case IDOK: return BoxResult::Ok;
        case IDRETRY: return BoxResult::Retry;
        case IDYES: return BoxResult::Yes;
        case IDNO: return BoxResult::No;
        // IDCANCEL, and any result that is not listed, including the 0 of a box that could not be
        // shown, becomes Cancel.
        default: return BoxResult::Cancel;
    }
}

}  // namespace vok
