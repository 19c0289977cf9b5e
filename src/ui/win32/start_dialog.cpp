// The start dialog: a modeless dialog that the run sequence drives. It is
// created hidden; wait_for_install shows it and runs the message loop until
// Install or Cancel, the extraction then runs outside the dialog procedure and
// keeps the window alive one message at a time (pump_one_message), so Cancel
// arrives re-entrantly and only changes the cancel state. Its pane is a rich
// edit made over the template's placeholder; error lines are red and bold.
// An HTML text (the default help, a script's Text) lies over the pane in an
// HtmlView until the run's first line.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include "app/run_context.h"
#include "ui/common/display_text.h"
#include "ui/common/html_text.h"
#include "ui/common/texts.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/gui_front_end.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win_text.h"

namespace vok {

void show_script_text(HtmlView& view, HINSTANCE instance, HWND control, const char* text) {
    // Plain text stays plain: the page's rules would join its lines.
    if (control && is_html(text))
        view.show(instance, control, text);
    else
        show_plain_text(control, text);
}

void show_plain_text(HWND control, const char* html) {
    if (!control) return;
    ByteBuffer plain;
    const char* text = html;
    if (is_html(html) && html_to_text(html, plain)) text = plain.empty() ? "" : reinterpret_cast<const char*>(plain.data());
    // Edit controls break lines at CR LF only.
    size_t need = crlf_size(text);
    char* buf = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, need));
    if (!buf) {
        SetWindowTextA(control, text);
        return;
    }
    copy_crlf(text, buf, need);
    SetWindowTextA(control, buf);
    HeapFree(GetProcessHeap(), 0, buf);
}

GuiFrontEnd::~GuiFrontEnd() {
    end_dialog();
    if (icon_) DestroyIcon(icon_);
    if (picture_) DeleteObject(picture_);
}

bool GuiFrontEnd::create(RunContext& run) {
    run_ = &run;
    // Either may be missing; the dialog then goes without.
    icon_ = static_cast<HICON>(LoadImageA(instance_, MAKEINTRESOURCEA(VOK_ICON), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    picture_ = LoadBitmapA(instance_, MAKEINTRESOURCEA(VOK_PICTURE));
    CreateDialogParamA(instance_, "STARTDLG", nullptr, start_proc, reinterpret_cast<LPARAM>(this));
    return dialog_ != nullptr;
}

INT_PTR CALLBACK GuiFrontEnd::start_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    dialog_hook(dlg, msg, wp, lp, "STARTDLG");
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        reinterpret_cast<GuiFrontEnd*>(lp)->init_dialog(dlg);
        return TRUE;
    }
    auto* self = reinterpret_cast<GuiFrontEnd*>(GetWindowLongPtrA(dlg, DWLP_USER));
    if (!self || self->dialog_ != dlg) return FALSE;
    switch (msg) {
        case WM_COMMAND:
            self->on_command(LOWORD(wp));
            return TRUE;
        case WM_CLOSE:
            self->on_cancel();
            return TRUE;
        default:
            return FALSE;
    }
}

void GuiFrontEnd::init_dialog(HWND dlg) {
    dialog_ = dlg;
    if (icon_) SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    if (picture_) SendDlgItemMessageA(dlg, IDC_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture_));
    make_pane(dlg);
    // File-name completion in the destination's edit part, only when the
    // shell's helper library is already in the process.
    if (HMODULE shlwapi = GetModuleHandleA("shlwapi.dll")) {
        using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
        auto complete = reinterpret_cast<AutoComplete>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
        HWND combo = GetDlgItem(dlg, IDC_DESTINATION);
        HWND edit = FindWindowExA(combo, nullptr, "EDIT", nullptr);
        if (complete && edit) complete(edit, 0x1 /* SHACF_FILESYS_ONLY */);
    }
}

// The rich edit takes the placeholder's place, size and id; without it the
// placeholder itself is the pane.
void GuiFrontEnd::make_pane(HWND dlg) {
    HWND holder = GetDlgItem(dlg, IDC_PANE);
    RECT r;
    GetWindowRect(holder, &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    SetWindowLongPtrA(holder, GWLP_ID, 0);
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL |
                        ES_MULTILINE;
    HWND pane = nullptr;
    static const char* const kClasses[] = {"RichEdit", "RichEdit20A"};
    for (const char* cls : kClasses) {
        pane = CreateWindowExA(0, cls, "", style, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dlg,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PANE)), instance_, nullptr);
        if (pane) break;
    }
    if (!pane) {
        SetWindowLongPtrA(holder, GWLP_ID, IDC_PANE);
        pane_ = holder;
        return;
    }
    SetWindowPos(pane, holder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(holder);
    SendMessageA(pane, WM_SETFONT, SendMessageA(dlg, WM_GETFONT, 0, 0), FALSE);
    SendMessageA(pane, EM_EXLIMITTEXT, 0, 0x400000);
    pane_ = pane;
}

void GuiFrontEnd::close_text_view() {
    if (!text_view_.window()) return;
    text_view_.close();
    if (pane_) ShowWindow(pane_, SW_SHOW);
}

void GuiFrontEnd::clear_pane() {
    close_text_view();
    if (!pane_) return;
    SendMessageA(pane_, EM_SETSEL, 0, -1);
    SendMessageA(pane_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

// ---- InfoPane ----------------------------------------------------------------

void GuiFrontEnd::pane_line(const char* text, bool error) {
    // A caller that started the module with an output (an installer running
    // it silently) reads the lines there as well.
    HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if ((error || normal_lines_to_stdout) && out && out != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(out, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
        WriteFile(out, "\r\n", 2, &written, nullptr);
    }
    if (!pane_) return;
    if (!lines_started_) {
        // The first line of the run replaces the text the pane showed.
        lines_started_ = true;
        clear_pane();
    }
    const LPARAM end = 100000000;
    SendMessageA(pane_, EM_SETSEL, end, end);
    CHARFORMATA cf = {};
    cf.cbSize = sizeof cf;
    SendMessageA(pane_, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    cf.dwMask = CFM_BOLD;
    cf.dwEffects = 0;
    if (error) {
        cf.dwMask |= CFM_COLOR;
        cf.dwEffects = CFE_BOLD;
        cf.crTextColor = RGB(160, 0, 0);
    }
    SendMessageA(pane_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessageA(pane_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    SendMessageA(pane_, EM_SETSEL, end, end);
    if (error) {
        cf.dwEffects = CFE_AUTOCOLOR;
        SendMessageA(pane_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    SendMessageA(pane_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void GuiFrontEnd::pane_progress(unsigned percent) {
    if (dialog_) SendDlgItemMessageA(dialog_, IDC_PROGRESS, PBM_SETPOS, percent, 0);
}

bool GuiFrontEnd::handle_message(bool wait) {
    MSG m;
    if (wait) {
        if (GetMessageA(&m, nullptr, 0, 0) <= 0) return false;
    } else if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        return true;
    }
    if (dialog_ && IsDialogMessageA(dialog_, &m)) return true;
    TranslateMessage(&m);
    DispatchMessageA(&m);
    return true;
}

void GuiFrontEnd::pump_one_message() { handle_message(false); }

// A run that stopped early: the dialog stays with "Close" until the user
// closes it; with nothing in the pane to read it closes at once.
void GuiFrontEnd::finish_run() {
    UiState& ui = run_->ui;
    ui.finished = true;
    ui.extracting = false;
    if (!dialog_) return;
    SetDlgItemTextA(dialog_, IDOK, load_text(TextId::close));
    EnableWindow(GetDlgItem(dialog_, IDOK), TRUE);
    if (!ui.pane_used) {
        on_command(IDOK);
        return;
    }
    show_window();
    while (dialog_ && ui.cancel_state != CancelState::Closed && handle_message(true)) {
    }
}

// ---- the dialog's commands ------------------------------------------------------

void GuiFrontEnd::on_command(int id) {
    UiState& ui = run_->ui;
    switch (id) {
        case IDOK:
            // Enter reaches here even while the button is disabled.
            if (!IsWindowEnabled(GetDlgItem(dialog_, IDOK))) return;
            if (ui.finished) {
                if (ui.fatal_stop) ui.cancel_state = CancelState::Closed;
                end_dialog();
            } else if (waiting_) {
                answer_ = 1;
            }
            return;
        case IDCANCEL:
            on_cancel();
            return;
        case IDC_BROWSE:
            browse();
            return;
        default:
            return;
    }
}

// Cancel during the extraction asks for a stop, which the extraction sees at
// its next check; with no error shown the dialog goes at once, otherwise it
// stays so that the lines can be read.
void GuiFrontEnd::on_cancel() {
    UiState& ui = run_->ui;
    if (ui.extracting && ui.cancel_state == CancelState::Running) ui.cancel_state = CancelState::StopRequested;
    if (!ui.extracting || ui.error_count == 0) {
        ui.cancel_state = CancelState::Closed;
        answer_ = 0;
        end_dialog();
    }
}

void GuiFrontEnd::browse() {
    BROWSEINFOA bi = {};
    bi.hwndOwner = dialog_;
    bi.lpszTitle = load_text(TextId::select_destination);
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&bi);
    if (!list) return;
    char path[MAX_PATH];
    if (SHGetPathFromIDListA(list, path) && dialog_) SetDlgItemTextA(dialog_, IDC_DESTINATION, path);
    CoTaskMemFree(list);
}

// ---- StartWindow ----------------------------------------------------------------

void GuiFrontEnd::set_title(const char* title) {
    if (dialog_) SetWindowTextA(dialog_, title);
}

void GuiFrontEnd::set_destination(const char* text) {
    if (dialog_) SetDlgItemTextA(dialog_, IDC_DESTINATION, text);
}

void GuiFrontEnd::add_destination_choice(const char* text) {
    if (dialog_) SendDlgItemMessageA(dialog_, IDC_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void GuiFrontEnd::get_destination(char* out, int cap) {
    out[0] = 0;
    if (dialog_) GetDlgItemTextA(dialog_, IDC_DESTINATION, out, cap);
}

void GuiFrontEnd::show_text(const char* html) {
    // Once the pane holds the run's lines, a text no longer replaces them.
    if (lines_started_ || run_->ui.pane_used) return;
    close_text_view();
    show_script_text(text_view_, instance_, pane_, html);
}

bool GuiFrontEnd::hide_for_wait() {
    if (!dialog_) return false;
    bool visible = IsWindowVisible(dialog_) != FALSE;
    ShowWindow(dialog_, SW_HIDE);
    return visible;
}

void GuiFrontEnd::show_after_wait() { show_window(); }

void GuiFrontEnd::show_window() {
    if (!dialog_) return;
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    UpdateWindow(dialog_);
}

void GuiFrontEnd::end_dialog() {
    if (!dialog_) return;
    HWND d = dialog_;
    text_view_.close();
    dialog_ = nullptr;
    pane_ = nullptr;
    DestroyWindow(d);
}

void GuiFrontEnd::disable_for_settings() {
    const SetupSettings& s = run_->settings;
    if (s.silent_mode == 2 || s.temp_mode) EnableWindow(GetDlgItem(dialog_, IDC_DESTINATION), FALSE);
    if (s.temp_mode) EnableWindow(GetDlgItem(dialog_, IDC_BROWSE), FALSE);
}

bool GuiFrontEnd::wait_for_answer() {
    waiting_ = true;
    answer_ = -1;
    while (dialog_ && answer_ < 0 && handle_message(true)) {
    }
    waiting_ = false;
    return answer_ == 1 && dialog_;
}

bool GuiFrontEnd::wait_for_install() {
    if (!dialog_) return false;
    disable_for_settings();
    show_window();
    return wait_for_answer();
}

bool GuiFrontEnd::wait_for_posted_install() {
    if (!dialog_) return false;
    disable_for_settings();
    show_window();
    PostMessageA(dialog_, WM_COMMAND, IDOK, 0);
    return wait_for_answer();
}

void GuiFrontEnd::install_started() {
    if (!dialog_) return;
    if (run_->ui.error_count == 0) {
        clear_pane();
        lines_started_ = true;
    }
    SetFocus(pane_);
    static const int kBusy[] = {IDC_DESTINATION, IDC_BROWSE, IDOK};
    for (int id : kBusy) EnableWindow(GetDlgItem(dialog_, id), FALSE);
}

void GuiFrontEnd::show_finished() {
    if (!dialog_) return;
    SetDlgItemTextA(dialog_, IDOK, load_text(TextId::close));
    EnableWindow(GetDlgItem(dialog_, IDOK), TRUE);
    show_window();
}

void GuiFrontEnd::wait_for_close() {
    while (dialog_ && handle_message(true)) {
    }
}

}  // namespace vok
