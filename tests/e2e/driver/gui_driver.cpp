// gui_driver.exe: drives the Windows module's dialogs from a second process,
// through window messages only (no focus, no mouse, no coordinates), so that
// it runs the same under a headless X server and on a desktop.
//
//   gui_driver.exe STEP...        the steps as arguments (each verb takes a fixed
//                                 number of the following arguments)
//   gui_driver.exe -f FILE        the steps from a UTF-8 file, one per line,
//                                 words split like a shell ("..." quotes, # comments)
//
// Steps (ID is a control id, NAME a dialog: STARTDLG LICENSEDLG GETPASSWORD1
// ASKNEXTVOL REPLACEFILEDLG RENAMEDLG MSGBOX FOLDERBROWSER):
//   timeout MS               time limit of every later wait (default 20000)
//   cwd DIR                  working folder of the next start
//   start CMDLINE            starts the module (CreateProcess)
//   wait-dialog NAME         waits for a visible dialog of the module recognised
//                            as NAME by its controls; it becomes the current one.
//                            A prompt or box must be owned by the start dialog.
//   use NAME                 makes an earlier dialog current again
//   no-dialog NAME MS        fails when NAME becomes visible within MS ms
//   expect-title TEXT        current dialog's title equals TEXT
//   expect-title-has TEXT    current dialog's title contains TEXT
//   expect-title-len N       current dialog's title has N characters
//   expect-text ID TEXT      waits until the control's text equals TEXT
//   expect-text-has ID TEXT  waits until the control's text contains TEXT
//   expect-text-lacks ID TEXT  the control's text does not contain TEXT (now)
//   expect-len-max ID N      the control's text has at most N characters
//   expect-child-text TEXT   some control of the current dialog has the text TEXT
//   expect-layout rtl|ltr    the current dialog's layout direction (WS_EX_LAYOUTRTL)
//   print-size               prints "client size W H" of the current dialog
//   expect-enabled ID / expect-disabled ID   waits for that state
//   expect-progress ID N     waits until the progress bar shows at least N
//   expect-red ID TEXT       TEXT in the rich-edit pane is bold and red (160,0,0)
//   expect-plain ID TEXT     TEXT in the rich-edit pane is neither bold nor red
//   type ID TEXT             sets an edit's text (WM_SETTEXT)
//   keys ID TEXT             types TEXT into a control character by character
//   select ID INDEX          selects a combo box entry and notifies the dialog
//   click ID                 presses an enabled, visible button (its WM_COMMAND)
//   answer BUTTON            presses OK/Cancel/Yes/No/Retry in the current
//                            message box, waits for it to go, returns to its owner
//   close                    the close box of the current dialog
//   escape                   the Esc key in the current dialog
//   wait-gone                waits until the current dialog is gone
//   shot FILE.bmp            the current dialog as it is on the screen
//   shot-all FILE.bmp        every visible window of the module, as one picture
//   print ID                 prints the control's text
//   sleep MS
//   dump                     lists the module's windows and their controls
//   exit-code N              waits for the module to end; its exit code must be N
//   settle MS                a silent run: waits up to MS for the module to end,
//                            for a box (the summary after errors: its text is
//                            printed, then OK) or for Close in the start dialog
//                            (its pane is printed, then Close)
//   print-exit-code          waits for the module to end and prints its exit code
//   say TEXT                 prints TEXT (marks a part of the output)
// Exit code 0 when every step passed; 1 on the first failing step, after a
// listing of the module's windows; the module is then terminated.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using std::wstring;

DWORD g_timeout = 20000;
wstring g_cwd;
PROCESS_INFORMATION g_proc{};
HWND g_cur = nullptr;
std::map<wstring, HWND> g_seen;
wstring g_fail;

bool wait_for(DWORD ms, const std::function<bool()>& cond) {
    DWORD t0 = GetTickCount();
    for (;;) {
        if (cond()) return true;
        if (GetTickCount() - t0 >= ms) return false;
        Sleep(40);
    }
}

wstring class_of(HWND h) {
    wchar_t c[128] = L"";
    GetClassNameW(h, c, 128);
    return c;
}

// WM_GETTEXT is copied across processes by the system; the timeout keeps a
// hung module from hanging the driver.
wstring text_of(HWND h) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return L"";
    std::vector<wchar_t> buf(len + 2);
    DWORD_PTR r;
    SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 5000, &r);
    return buf.data();
}

bool same_class(HWND h, const wchar_t* name) { return h && lstrcmpiW(class_of(h).c_str(), name) == 0; }
bool is_edit(HWND h) {
    wstring c = class_of(h);
    return lstrcmpiW(c.c_str(), L"Edit") == 0 || _wcsnicmp(c.c_str(), L"RichEdit", 8) == 0;
}

// Which dialog a window is, from its controls (the titles can be changed by
// the setup script, the ids cannot).
wstring classify(HWND h) {
    if (!same_class(h, L"#32770")) return L"";
    HWND c101 = GetDlgItem(h, 101), c102 = GetDlgItem(h, 102);
    if (same_class(GetDlgItem(h, 104), PROGRESS_CLASSW)) return L"STARTDLG";
    if (GetDlgItem(h, 108) && GetDlgItem(h, 113)) return L"REPLACEFILEDLG";
    if (c101 && is_edit(c101) && (GetWindowLongW(c101, GWL_STYLE) & ES_PASSWORD)) return L"GETPASSWORD1";
    if (c101 && c102 && is_edit(c101) && is_edit(c102)) return L"RENAMEDLG";
    if (c101 && is_edit(c101) && same_class(c102, L"Button")) return L"ASKNEXTVOL";
    if (c102 && same_class(c102, L"Static") && GetDlgItem(h, 1) && GetDlgItem(h, 2)) return L"LICENSEDLG";
    if (GetDlgItem(h, 0xFFFF)) return L"MSGBOX";
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (same_class(c, WC_TREEVIEWW)) return L"FOLDERBROWSER";  // the shell's folder browser
    return L"OTHER";
}

std::vector<HWND> module_windows() {
    struct Ctx { DWORD pid; std::vector<HWND> out; } ctx{g_proc.dwProcessId, {}};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            Ctx* c = reinterpret_cast<Ctx*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (pid == c->pid) c->out.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.out;
}

HWND find_dialog(const wstring& name) {
    for (HWND h : module_windows())
        if (IsWindowVisible(h) && classify(h) == name) return h;
    return nullptr;
}

void dump_windows() {
    wprintf(L"  windows of the module:\n");
    for (HWND h : module_windows()) {
        wprintf(L"  %p %ls \"%ls\" visible=%d kind=%ls owner=%p\n", (void*)h, class_of(h).c_str(),
                text_of(h).substr(0, 80).c_str(), IsWindowVisible(h) ? 1 : 0, classify(h).c_str(),
                (void*)GetWindow(h, GW_OWNER));
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            wprintf(L"      id %d %ls \"%ls\" %ls%ls\n", GetDlgCtrlID(c), class_of(c).c_str(),
                    text_of(c).substr(0, 100).c_str(), IsWindowEnabled(c) ? L"" : L"disabled ",
                    IsWindowVisible(c) ? L"" : L"hidden");
    }
}

HWND control(int id) {
    HWND c = g_cur ? GetDlgItem(g_cur, id) : nullptr;
    if (!c) g_fail = L"no control " + std::to_wstring(id) + L" in the current dialog";
    return c;
}

// Memory inside the module's process, for the rich-edit requests that pass
// pointers (the system copies only the standard text messages).
class RemoteBuffer {
public:
    explicit RemoteBuffer(size_t size)
        : size_(size), at_(VirtualAllocEx(g_proc.hProcess, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
    ~RemoteBuffer() { if (at_) VirtualFreeEx(g_proc.hProcess, at_, 0, MEM_RELEASE); }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    void* at() const { return at_; }
    bool put(const void* data, size_t n, size_t offset = 0) {
        SIZE_T done = 0;
        return at_ && offset + n <= size_ &&
               WriteProcessMemory(g_proc.hProcess, static_cast<char*>(at_) + offset, data, n, &done) && done == n;
    }
    bool get(void* data, size_t n) {
        SIZE_T done = 0;
        return at_ && n <= size_ && ReadProcessMemory(g_proc.hProcess, at_, data, n, &done) && done == n;
    }

private:
    size_t size_;
    void* at_;
};

// Character format of the first occurrence of `text` in a rich-edit pane.
bool pane_format(HWND pane, const wstring& text, CHARFORMAT2W* cf) {
    size_t bytes = sizeof(FINDTEXTEXW) + (text.size() + 1) * sizeof(wchar_t);
    RemoteBuffer mem(bytes + sizeof(CHARFORMAT2W));
    FINDTEXTEXW ft{};
    ft.chrg.cpMin = 0;
    ft.chrg.cpMax = -1;
    ft.lpstrText = reinterpret_cast<LPCWSTR>(static_cast<char*>(mem.at()) + sizeof(FINDTEXTEXW));
    if (!mem.put(&ft, sizeof ft) || !mem.put(text.c_str(), (text.size() + 1) * sizeof(wchar_t), sizeof ft)) {
        g_fail = L"cannot write into the module's memory";
        return false;
    }
    DWORD_PTR at = 0;
    SendMessageTimeoutW(pane, EM_FINDTEXTEXW, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(mem.at()),
                        SMTO_ABORTIFHUNG, 5000, &at);
    if (static_cast<LRESULT>(at) < 0) {
        g_fail = L"text not found in the pane";
        return false;
    }
    DWORD_PTR r;
    SendMessageTimeoutW(pane, EM_SETSEL, at, at + text.size(), SMTO_ABORTIFHUNG, 5000, &r);
    CHARFORMAT2W want{};
    want.cbSize = sizeof want;
    RemoteBuffer fmt(sizeof want);
    if (!fmt.put(&want, sizeof want)) return false;
    SendMessageTimeoutW(pane, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(fmt.at()),
                        SMTO_ABORTIFHUNG, 5000, &r);
    SendMessageTimeoutW(pane, EM_SETSEL, static_cast<WPARAM>(-1), -1, SMTO_ABORTIFHUNG, 5000, &r);
    return fmt.get(cf, sizeof *cf);
}

// The screen under a rectangle, as a 24-bit BMP (the module's own painting,
// as the X server shows it; PrintWindow paints only the background in wine).
bool save_screen(const RECT& r, const wstring& file) {
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    DWORD stride = (w * 3 + 3) & ~3u;
    std::vector<unsigned char> pixels(stride * h);
    int lines = GetDIBits(mem, bmp, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (lines != h) return false;
    BITMAPFILEHEADER bf{};
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = _wfopen(file.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(&bf, sizeof bf, 1, f) == 1 && fwrite(&bi, sizeof bi, 1, f) == 1 &&
              fwrite(pixels.data(), pixels.size(), 1, f) == 1;
    return fclose(f) == 0 && ok;
}

void settle(HWND h) {
    // Let the module finish painting what it just changed.
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(400);
}

bool start(const wstring& cmdline) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::vector<wchar_t> cmd(cmdline.begin(), cmdline.end());
    cmd.push_back(0);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        g_cwd.empty() ? nullptr : g_cwd.c_str(), &si, &g_proc)) {
        g_fail = L"CreateProcess failed, error " + std::to_wstring(GetLastError());
        return false;
    }
    return true;
}

int button_id(const wstring& name) {
    static const struct { const wchar_t* name; int id; } kButtons[] = {
        {L"OK", IDOK}, {L"Cancel", IDCANCEL}, {L"Abort", IDABORT}, {L"Retry", IDRETRY},
        {L"Ignore", IDIGNORE}, {L"Yes", IDYES}, {L"No", IDNO}};
    for (const auto& b : kButtons)
        if (name == b.name) return b.id;
    return 0;
}

bool press(int id) {
    HWND c = control(id);
    if (!c) return false;
    if (!IsWindowVisible(c) || !IsWindowEnabled(c)) {
        g_fail = L"control " + std::to_wstring(id) + L" is disabled or hidden";
        return false;
    }
    return PostMessageW(g_cur, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c)) != 0;
}

bool wait_text(int id, const std::function<bool(const wstring&)>& good, const wchar_t* what) {
    HWND c = control(id);
    if (!c) return false;
    wstring last;
    if (wait_for(g_timeout, [&] { last = text_of(c); return good(last); })) return true;
    g_fail = wstring(what) + L"; the text is \"" + last.substr(0, 300) + L"\"";
    return false;
}

long num(const wstring& s) { return wcstol(s.c_str(), nullptr, 10); }

struct Verb {
    const wchar_t* name;
    int args;
    std::function<bool(const std::vector<wstring>&)> run;
};

const std::vector<Verb>& verbs() {
    static const std::vector<Verb> kVerbs = {
        {L"timeout", 1, [](const auto& a) { g_timeout = num(a[0]); return true; }},
        {L"cwd", 1, [](const auto& a) { g_cwd = a[0]; return true; }},
        {L"start", 1, [](const auto& a) { return start(a[0]); }},
        {L"wait-dialog", 1,
         [](const auto& a) {
             HWND h = nullptr;
             if (!wait_for(g_timeout, [&] { return (h = find_dialog(a[0])) != nullptr; })) {
                 g_fail = L"no visible " + a[0];
                 return false;
             }
             g_cur = h;
             g_seen[a[0]] = h;
             auto start_dlg = g_seen.find(L"STARTDLG");
             if (a[0] != L"STARTDLG" && start_dlg != g_seen.end() && GetWindow(h, GW_OWNER) != start_dlg->second) {
                 g_fail = a[0] + L" is not owned by the start dialog";
                 return false;
             }
             return true;
         }},
        {L"use", 1,
         [](const auto& a) {
             auto it = g_seen.find(a[0]);
             if (it == g_seen.end() || !IsWindow(it->second)) {
                 g_fail = a[0] + L" was not seen or is gone";
                 return false;
             }
             g_cur = it->second;
             return true;
         }},
        {L"no-dialog", 2,
         [](const auto& a) {
             bool seen = wait_for(num(a[1]), [&] { return find_dialog(a[0]) != nullptr; });
             if (seen) g_fail = a[0] + L" appeared";
             return !seen;
         }},
        {L"expect-title", 1,
         [](const auto& a) {
             wstring t = text_of(g_cur);
             if (t != a[0]) g_fail = L"the title is \"" + t.substr(0, 200) + L"\"";
             return t == a[0];
         }},
        {L"expect-title-has", 1,
         [](const auto& a) {
             wstring t = text_of(g_cur);
             if (t.find(a[0]) == wstring::npos) g_fail = L"the title is \"" + t.substr(0, 200) + L"\"";
             return t.find(a[0]) != wstring::npos;
         }},
        {L"expect-title-len", 1,
         [](const auto& a) {
             size_t n = text_of(g_cur).size();
             if (n != static_cast<size_t>(num(a[0]))) g_fail = L"the title has " + std::to_wstring(n) + L" characters";
             return n == static_cast<size_t>(num(a[0]));
         }},
        {L"expect-child-text", 1,
         [](const auto& a) {
             // Labels have no id of their own: any child of the dialog may hold the text.
             for (HWND c = GetWindow(g_cur, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                 if (text_of(c) == a[0]) return true;
             g_fail = L"no control with this text";
             return false;
         }},
        {L"expect-layout", 1,
         [](const auto& a) {
             bool rtl = (GetWindowLongW(g_cur, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
             if (a[0] != (rtl ? L"rtl" : L"ltr")) g_fail = rtl ? L"the layout is right-to-left" : L"the layout is left-to-right";
             return a[0] == (rtl ? L"rtl" : L"ltr");
         }},
        {L"print-size", 0,
         [](const auto&) {
             RECT c;
             if (!GetClientRect(g_cur, &c)) {
                 g_fail = L"no client area";
                 return false;
             }
             wprintf(L"  client size %ld %ld\n", c.right - c.left, c.bottom - c.top);
             return true;
         }},
        {L"expect-text", 2,
         [](const auto& a) { return wait_text(num(a[0]), [&](const wstring& t) { return t == a[1]; }, L"never equal"); }},
        {L"expect-text-has", 2,
         [](const auto& a) {
             return wait_text(num(a[0]), [&](const wstring& t) { return t.find(a[1]) != wstring::npos; },
                              L"never contained");
         }},
        {L"expect-text-lacks", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             if (!c) return false;
             bool has = text_of(c).find(a[1]) != wstring::npos;
             if (has) g_fail = L"the text contains \"" + a[1] + L"\"";
             return !has;
         }},
        {L"expect-len-max", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             if (!c) return false;
             size_t n = text_of(c).size();
             if (n > static_cast<size_t>(num(a[1]))) g_fail = L"the text has " + std::to_wstring(n) + L" characters";
             return n <= static_cast<size_t>(num(a[1]));
         }},
        {L"expect-enabled", 1,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             bool ok = c && wait_for(g_timeout, [&] { return IsWindowEnabled(c) != FALSE; });
             if (c && !ok) g_fail = L"stays disabled";
             return ok;
         }},
        {L"expect-disabled", 1,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             bool ok = c && wait_for(g_timeout, [&] { return IsWindowEnabled(c) == FALSE; });
             if (c && !ok) g_fail = L"stays enabled";
             return ok;
         }},
        {L"expect-progress", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             DWORD_PTR pos = 0;
             bool ok = c && wait_for(g_timeout, [&] {
                 SendMessageTimeoutW(c, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos);
                 return static_cast<long>(pos) >= num(a[1]);
             });
             if (c && !ok) g_fail = L"the bar shows " + std::to_wstring(pos);
             return ok;
         }},
        {L"expect-red", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             CHARFORMAT2W cf{};
             if (!c || !pane_format(c, a[1], &cf)) return false;
             bool red = (cf.dwMask & CFM_COLOR) && !(cf.dwEffects & CFE_AUTOCOLOR) && cf.crTextColor == RGB(160, 0, 0);
             bool bold = (cf.dwMask & CFM_BOLD) && (cf.dwEffects & CFE_BOLD);
             if (!(red && bold)) {
                 wchar_t m[160];
                 swprintf(m, 160, L"not bold red: mask %08lx effects %08lx colour %06lx", cf.dwMask, cf.dwEffects,
                          cf.crTextColor);
                 g_fail = m;
             }
             return red && bold;
         }},
        {L"expect-plain", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             CHARFORMAT2W cf{};
             if (!c || !pane_format(c, a[1], &cf)) return false;
             bool red = !(cf.dwEffects & CFE_AUTOCOLOR) && cf.crTextColor == RGB(160, 0, 0);
             bool bold = (cf.dwEffects & CFE_BOLD) != 0;
             if (red || bold) g_fail = L"the text is bold or red";
             return !red && !bold;
         }},
        {L"type", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             DWORD_PTR r;
             return c && SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[1].c_str()),
                                             SMTO_ABORTIFHUNG, 5000, &r);
         }},
        {L"keys", 2,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             if (!c) return false;
             DWORD_PTR r;
             for (wchar_t ch : a[1])
                 if (!SendMessageTimeoutW(c, WM_CHAR, ch, 1, SMTO_ABORTIFHUNG, 5000, &r)) return false;
             return true;
         }},
        {L"select", 2,
         [](const auto& a) {
             int id = num(a[0]);
             HWND c = control(id);
             DWORD_PTR r = static_cast<DWORD_PTR>(CB_ERR);
             if (!c || !SendMessageTimeoutW(c, CB_SETCURSEL, num(a[1]), 0, SMTO_ABORTIFHUNG, 5000, &r) ||
                 static_cast<LRESULT>(r) == CB_ERR) {
                 if (c) g_fail = L"no such entry";
                 return false;
             }
             return PostMessageW(g_cur, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c)) != 0;
         }},
        {L"click", 1, [](const auto& a) { return press(num(a[0])); }},
        {L"answer", 1,
         [](const auto& a) {
             int id = button_id(a[0]);
             if (classify(g_cur) != L"MSGBOX" || id == 0) {
                 g_fail = L"the current window is no message box, or the button name is unknown";
                 return false;
             }
             HWND box = g_cur, owner = GetWindow(box, GW_OWNER);
             if (!press(id)) return false;
             if (!wait_for(g_timeout, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
                 g_fail = L"the box stays";
                 return false;
             }
             g_cur = owner;
             return true;
         }},
        {L"close", 0, [](const auto&) { return PostMessageW(g_cur, WM_SYSCOMMAND, SC_CLOSE, 0) != 0; }},
        {L"escape", 0,
         [](const auto&) {
             HWND target = GetWindow(g_cur, GW_CHILD) ? GetWindow(g_cur, GW_CHILD) : g_cur;
             return PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1) != 0 &&
                    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001) != 0;
         }},
        {L"wait-gone", 0,
         [](const auto&) {
             bool ok = wait_for(g_timeout, [] { return !IsWindow(g_cur) || !IsWindowVisible(g_cur); });
             if (!ok) g_fail = L"the dialog stays";
             return ok;
         }},
        {L"shot", 1,
         [](const auto& a) {
             settle(g_cur);
             RECT r;
             bool ok = GetWindowRect(g_cur, &r) && save_screen(r, a[0]);
             if (!ok) g_fail = L"screenshot failed";
             return ok;
         }},
        {L"shot-all", 1,
         [](const auto& a) {
             RECT all{0, 0, 0, 0};
             for (HWND h : module_windows()) {
                 RECT r;
                 if (IsWindowVisible(h) && GetWindowRect(h, &r)) {
                     settle(h);
                     UnionRect(&all, &all, &r);
                 }
             }
             bool ok = save_screen(all, a[0]);
             if (!ok) g_fail = L"screenshot failed";
             return ok;
         }},
        {L"print", 1,
         [](const auto& a) {
             HWND c = control(num(a[0]));
             if (c) wprintf(L"  text %ls: %ls\n", a[0].c_str(), text_of(c).c_str());
             return c != nullptr;
         }},
        {L"sleep", 1, [](const auto& a) { Sleep(num(a[0])); return true; }},
        {L"say", 1, [](const auto& a) { wprintf(L"  say %ls\n", a[0].c_str()); return true; }},
        {L"dump", 0, [](const auto&) { dump_windows(); return true; }},
        {L"settle", 1,
         [](const auto& a) {
             HWND box = nullptr, start = nullptr;
             auto closing = [](HWND d) { return d && text_of(GetDlgItem(d, 1)) == L"Close"; };
             if (!g_proc.hProcess || !wait_for(num(a[0]), [&] {
                     if (WaitForSingleObject(g_proc.hProcess, 0) == WAIT_OBJECT_0) return true;
                     box = find_dialog(L"MSGBOX");
                     start = find_dialog(L"STARTDLG");
                     return box != nullptr || closing(start);
                 })) {
                 g_fail = L"the module neither ends nor shows a box or Close";
                 return false;
             }
             if (box) {
                 wprintf(L"  box: %ls\n", text_of(GetDlgItem(box, 0xFFFF)).c_str());
                 g_cur = box;
                 if (!press(IDOK) || !wait_for(g_timeout, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
                     g_fail = L"the box stays";
                     return false;
                 }
                 start = find_dialog(L"STARTDLG");
             }
             if (!start) return true;
             g_cur = start;
             wprintf(L"  pane: %ls\n", text_of(GetDlgItem(start, 103)).c_str());
             return wait_text(1, [](const wstring& t) { return t == L"Close"; }, L"no Close") && press(1);
         }},
        {L"print-exit-code", 0,
         [](const auto&) {
             DWORD code = 0;
             if (!g_proc.hProcess || WaitForSingleObject(g_proc.hProcess, g_timeout) != WAIT_OBJECT_0 ||
                 !GetExitCodeProcess(g_proc.hProcess, &code)) {
                 g_fail = L"the module does not end";
                 return false;
             }
             wprintf(L"  exit code %lu\n", code);
             return true;
         }},
        {L"exit-code", 1,
         [](const auto& a) {
             if (!g_proc.hProcess || WaitForSingleObject(g_proc.hProcess, g_timeout) != WAIT_OBJECT_0) {
                 g_fail = L"the module does not end";
                 return false;
             }
             DWORD code = 0;
             GetExitCodeProcess(g_proc.hProcess, &code);
             CloseHandle(g_proc.hProcess);
             CloseHandle(g_proc.hThread);
             g_proc = PROCESS_INFORMATION{};
             g_cur = nullptr;
             g_seen.clear();
             wprintf(L"  exit code %lu\n", code);
             if (static_cast<long>(code) != num(a[0])) g_fail = L"the exit code is " + std::to_wstring(code);
             return static_cast<long>(code) == num(a[0]);
         }},
    };
    return kVerbs;
}

// Shell-like words of a script line: blanks separate, "..." quotes (a
// backslash escapes a quote or a backslash inside), # starts a comment.
std::vector<wstring> split_line(const wstring& line) {
    std::vector<wstring> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && iswspace(line[i])) ++i;
        if (i >= line.size() || line[i] == L'#') break;
        wstring w;
        bool quoted = false;
        for (; i < line.size() && (quoted || !iswspace(line[i])); ++i) {
            wchar_t ch = line[i];
            if (ch == L'"') quoted = !quoted;
            else if (quoted && ch == L'\\' && i + 1 < line.size() && (line[i + 1] == L'"' || line[i + 1] == L'\\')) w += line[++i];
            else w += ch;
        }
        out.push_back(w);
    }
    return out;
}

bool read_script(const wchar_t* path, std::vector<wstring>* words) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    int len = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    wstring text(len, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], len);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == wstring::npos) end = text.size();
        for (wstring& w : split_line(text.substr(at, end - at))) words->push_back(w);
        at = end + 1;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<wstring> words;
    if (argc == 3 && wcscmp(argv[1], L"-f") == 0) {
        if (!read_script(argv[2], &words)) {
            wprintf(L"cannot read %ls\n", argv[2]);
            return 2;
        }
    } else {
        for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    }
    int step = 0;
    for (size_t i = 0; i < words.size();) {
        const Verb* verb = nullptr;
        for (const Verb& v : verbs())
            if (words[i] == v.name) verb = &v;
        ++step;
        if (!verb || i + 1 + verb->args > words.size()) {
            wprintf(L"FAIL step %d: unknown verb or missing arguments: %ls\n", step, words[i].c_str());
            if (g_proc.hProcess) TerminateProcess(g_proc.hProcess, 99);
            return 2;
        }
        std::vector<wstring> args(words.begin() + i + 1, words.begin() + i + 1 + verb->args);
        wstring shown = verb->name;
        for (const wstring& w : args) shown += L" \"" + (w.size() > 60 ? w.substr(0, 60) + L"..." : w) + L"\"";
        i += 1 + verb->args;
        g_fail.clear();
        if (!verb->run(args)) {
            wprintf(L"FAIL step %d: %ls: %ls\n", step, shown.c_str(), g_fail.c_str());
            if (g_proc.hProcess) {
                dump_windows();
                TerminateProcess(g_proc.hProcess, 99);
            }
            return 1;
        }
        wprintf(L"ok   %ls\n", shown.c_str());
    }
    return 0;
}
