// The Windows side of the message catalog and the HTML text view on a real
// Win32 API (ui_win32_test.exe, built by the Windows builds, run under wine64
// by tools/run-all-tests.sh): a dialog of its own, built in memory, is
// translated, mirrored and scaled by the hook; an HtmlView is shown, falls
// back to the plain text where no browser control loads, and is torn down
// without leaking its hosting object. Every failed check prints its line; the
// exit code is 1 when any check failed, and the last line is "OK (n checks)".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/html_view.h"

using namespace vok;

// Counters shared by every check: CHECK bumps `checks` on each use, and on failure prints the
// source line and the expression text and bumps `fails`. The do-while(0) wrapper lets the macro
// stand as one statement after an unbraced if.
static int fails = 0, checks = 0;
#define CHECK(c)                                            \
    do {                                                    \
        checks++;                                           \
        if (!(c)) {                                         \
            std::printf("FAIL %d: %s\n", __LINE__, #c);     \
            fails++;                                        \
        }                                                   \
    } while (0)

namespace {

// An in-memory dialog template: DLGTEMPLATE, then its items, each aligned to
// a DWORD, with UTF-16 texts (ASCII here).
class Template {
public:
    // Lays out the DLGTEMPLATE fields in order: style, extended style, item count, position 10,10,
    // size in dialog units, then menu, class and title. Because DS_SETFONT is set, a point size
    // and font name must follow the title.
    Template(const char* title, short cx, short cy) {
        DWORD style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        dword(style);
        dword(0);
        // Records where the item count sits (index 4, after the two DWORDs) so item() can
        // increment it later.
        count_at_ = w_.size();
        w_.push_back(0);  // item count
        w_.push_back(10), w_.push_back(10), w_.push_back(static_cast<WORD>(cx)), w_.push_back(static_cast<WORD>(cy));
        w_.push_back(0);  // no menu
        w_.push_back(0);  // the default class
        text(title);
        w_.push_back(8);
        text("MS Sans Serif");
    }
    // `cls`: 0x0080 button, 0x0081 edit, 0x0082 static.
    void item(WORD cls, WORD id, const char* caption, short x, short y, short cx, short cy, DWORD style) {
        while (w_.size() % 2) w_.push_back(0);
        // Each item is a DLGITEMTEMPLATE. WS_CHILD and WS_VISIBLE are always added, so callers
        // pass only the class-specific style bits.
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        for (short v : {x, y, cx, cy}) w_.push_back(static_cast<WORD>(v));
        w_.push_back(id);
        // 0xFFFF in front of the class word means the class is given by its predefined atom rather
        // than by a name string.
        w_.push_back(0xFFFF), w_.push_back(cls);
        text(caption);
        w_.push_back(0);  // no creation data
        // Keeps the header's item count equal to the number of items appended.
        w_[count_at_]++;
    }
    // Points into the vector, so the pointer is invalidated by any later item() call; fetch it
    // only after the template is complete.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(w_.data()); }

private:
    // Low word first, matching the little-endian DWORD layout the template expects.
    void dword(DWORD v) { w_.push_back(LOWORD(v)), w_.push_back(HIWORD(v)); }
    void text(const char* s) {
        // Widens each byte to one UTF-16 unit, which is only correct for ASCII. The unsigned char
        // cast keeps bytes above 127 from sign-extending.
        for (; *s; s++) w_.push_back(static_cast<WORD>(static_cast<unsigned char>(*s)));
        w_.push_back(0);
    }
    std::vector<WORD> w_;
    size_t count_at_ = 0;
};

// Passed to dialog_hook as the context part of every catalog key, so entries must be keyed with
// "TESTDLG" to apply.
const char* g_template_name = "TESTDLG";

// Every message goes through dialog_hook. Returning TRUE for WM_INITDIALOG lets the system set the
// default focus; FALSE elsewhere leaves all other messages to default dialog handling.
INT_PTR CALLBACK test_proc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
    dialog_hook(d, m, wp, lp, g_template_name);
    return m == WM_INITDIALOG ? TRUE : FALSE;
}

HWND open_dialog(const Template& t) {
    // Modeless, and the template style lacks WS_VISIBLE, so the dialog is never shown. The result
    // is null if creation fails.
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t.get(), nullptr, test_proc, 0);
}

std::string text_of(HWND w) {
    char buf[1024];
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

struct Shape {
    RECT window, client, button;
    std::string title, button_text, edit_text;
    LONG exstyle;
};

// One control per class: button id 1, an edit id 101 with an empty caption, and static id 102
// whose text has no catalog entry.
Template small_dialog() {
    Template t("Test dialog", 200, 100);
    t.item(0x0080, 1, "&Press", 20, 60, 60, 14, BS_DEFPUSHBUTTON);
    t.item(0x0081, 101, "", 20, 10, 160, 40, ES_MULTILINE | WS_BORDER);
    t.item(0x0082, 102, "Label not in the catalog", 100, 60, 90, 8, 0);
    return t;
}

// Creates, measures and destroys one dialog. If creation fails, the zero-initialized Shape is
// returned, so the checks that follow fail instead of crashing.
Shape shape_of(const Template& t) {
    Shape s{};
    HWND d = open_dialog(t);
    if (!d) return s;
    GetWindowRect(d, &s.window);
    // The client rectangle starts at 0,0, so right and bottom are the width and height.
    GetClientRect(d, &s.client);
    GetWindowRect(GetDlgItem(d, 1), &s.button);
    s.title = text_of(d);
    s.button_text = text_of(GetDlgItem(d, 1));
    s.edit_text = text_of(GetDlgItem(d, 101));
    s.exstyle = GetWindowLongA(d, GWL_EXSTYLE);
    DestroyWindow(d);
    return s;
}

// Allows one pixel of rounding either way, e.g. 451 accepts 450 through 452.
bool within_one(long a, long b) { return a - b <= 1 && b - a <= 1; }

std::string marker() {
    char m[kCatalogMarkerSize + 1];
    catalog_marker(m);
    return m;
}

std::string key(const char* context, const char* text) {
    // Sized for an eight-character key plus its terminator.
    char k[9];
    format_catalog_key(catalog_key(TextKind::dialog, context, text), k);
    return k;
}

void load(MessageCatalog& c, const std::string& lines) {
    // A catalog block is the marker on its own CRLF line followed by key="value" lines.
    std::string block = marker() + "\r\n" + lines;
    c.load_block(block.data(), block.size());
}

void dialog_checks() {
    // No catalog, so this shape is the untranslated baseline for the comparisons below.
    set_message_catalog(nullptr);
    Shape plain = shape_of(small_dialog());
    CHECK(plain.title == "Test dialog");
    CHECK(plain.button_text == "&Press");
    CHECK(!(plain.exstyle & WS_EX_LAYOUTRTL));

    MessageCatalog c;
    // The entry for an empty text carries the scale as width*height percentages. The literal-key
    // entry makes the catalog right-to-left, as the next check confirms. The OTHERDLG entry has
    // the wrong context and must not reach this dialog.
    load(c, key("TESTDLG", "Test dialog") + "=\"Testfenster\"\r\n" + key("TESTDLG", "&Press") + "=\"&Druecken\"\r\n" +
                key("TESTDLG", "") + "=\"150*120\"\r\n" + "50a17ae8=\"RTL\"\r\n" +
                key("OTHERDLG", "&Press") + "=\"wrong context\"\r\n");
    CHECK(c.right_to_left());
    set_message_catalog(&c);
    Shape done = shape_of(small_dialog());
    CHECK(done.title == "Testfenster");
    CHECK(done.button_text == "&Druecken");
    // The edit's empty caption stays empty, even though an empty-text key exists; that key only
    // holds the scale.
    CHECK(done.edit_text.empty());
    CHECK(done.exstyle & WS_EX_LAYOUTRTL);
    // The client area grows by the percentages (plus the one pixel the frame
    // measure counts in), the frame stays.
    std::printf("client %ldx%ld -> %ldx%ld\n", plain.client.right, plain.client.bottom, done.client.right,
                done.client.bottom);
    // Worked case: a plain client width of 300 expects 300*150/100+1 = 451.
    CHECK(within_one(done.client.right, plain.client.right * 150 / 100 + 1));
    CHECK(within_one(done.client.bottom, plain.client.bottom * 120 / 100 + 1));
    // The whole window is only required to grow past 1.4 times, because the frame itself is not
    // scaled.
    CHECK(done.window.right - done.window.left > (plain.window.right - plain.window.left) * 14 / 10);
    // The button width is taken inclusively before scaling: a width of 90 gives 91*150/100 = 136.
    CHECK(within_one(done.button.right - done.button.left, (plain.button.right - plain.button.left + 1) * 150 / 100));
    CHECK(within_one(done.button.bottom - done.button.top, (plain.button.bottom - plain.button.top + 1) * 120 / 100));

    // A scaling entry without "*" leaves the dialog's size alone; LTR is kept.
    MessageCatalog unscaled;
    load(unscaled, key("TESTDLG", "") + "=\"150\"\r\n");
    set_message_catalog(&unscaled);
    Shape same = shape_of(small_dialog());
    CHECK(same.client.right == plain.client.right && same.client.bottom == plain.client.bottom);
    CHECK(!(same.exstyle & WS_EX_LAYOUTRTL));
    // This catalog has no title entry, so the title stays untranslated.
    CHECK(same.title == "Test dialog");

    // At most 512 children are translated.
    Template many("Many", 300, 200);
    // 600 statics with ids 1000 to 1599, all captioned "x".
    for (int i = 0; i < 600; i++) many.item(0x0082, static_cast<WORD>(1000 + i), "x", 1, 1, 4, 4, 0);
    MessageCatalog cx;
    load(cx, key("TESTDLG", "x") + "=\"y\"\r\n");
    set_message_catalog(&cx);
    HWND d = open_dialog(many);
    CHECK(d != nullptr);
    if (d) {
        int translated = 0;
        for (int i = 0; i < 600; i++) translated += text_of(GetDlgItem(d, 1000 + i)) == "y";
        std::printf("children translated: %d of 600\n", translated);
        CHECK(translated == 512);
        DestroyWindow(d);
    }
    // c, unscaled and cx go out of scope here, so the global catalog pointer is cleared before
    // they are destroyed.
    set_message_catalog(nullptr);
}

// The control's own visibility (the test's dialog itself is never shown).
bool shown(HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// Counts the parent's child windows of the view's class by walking FindWindowExA from each match
// to the next.
int view_windows(HWND parent) {
    int n = 0;
    for (HWND w = FindWindowExA(parent, nullptr, "VokHtmlClassName", nullptr); w;
         w = FindWindowExA(parent, w, "VokHtmlClassName", nullptr))
        n++;
    return n;
}

void html_view_checks() {
    Template t("View", 200, 120);
    t.item(0x0081, 101, "", 10, 10, 180, 80, ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL);
    HWND d = open_dialog(t);
    CHECK(d != nullptr);
    if (!d) return;
    HWND edit = GetDlgItem(d, 101);
    {
        // Scoped so the view's destructor runs before the live_count check after the block.
        HtmlView view;
        struct Case {
            const char* text;
            const char* plain;
        } cases[] = {
            {"a &amp; b<br>c</p>d", "a b\r\nc\r\n\r\nd"},
            {"Hello  world\r\n\r\nBye", "Hello world\r\nBye"},
            {"<style>p{}</style><b>x</b> &lt;", "x "},
        };
        // All cases reuse one view. The expected plain texts show the fallback conversion: <br>
        // yields one CRLF, and </p> yields two.
        for (const auto& k : cases) {
            DWORD t0 = GetTickCount();
            view.show(GetModuleHandleA(nullptr), edit, k.text);
            std::printf("show: loaded=%d in %lu ms\n", view.loaded() ? 1 : 0, GetTickCount() - t0);
            if (view.loaded()) {
                // A browser that loads: the view lies over the hidden control.
                CHECK(view_windows(d) == 1);
                CHECK(!shown(edit));
            } else {
                // In the fallback, no view window exists and the edit stays visible, holding the
                // converted plain text.
                CHECK(view.window() == nullptr);
                CHECK(view_windows(d) == 0);
                CHECK(shown(edit));
                CHECK(text_of(edit) == k.plain);
            }
        }
        view.close();
        CHECK(view_windows(d) == 0);
        // close() must already release the hosting site; destroy() and the destructor follow, and
        // the count is checked again afterwards.
        CHECK(BrowserSite::live_count() == 0);
        view.destroy();
    }
    CHECK(BrowserSite::live_count() == 0);
    DestroyWindow(d);
}

void site_checks() {
    // A hidden 120x80 popup serves as the site's window. The sizes reappear in the
    // GetWindowContext checks.
    HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr);
    CHECK(host != nullptr);
    // Taken as a baseline, so the check at the end compares against whatever sites were already
    // alive.
    int live = BrowserSite::live_count();
    auto* site = BrowserSite::create(host);
    CHECK(BrowserSite::live_count() == live + 1);
    void* out = nullptr;
    // A null output pointer is rejected with E_POINTER.
    CHECK(site->QueryInterface(IID_IOleClientSite, nullptr) == E_POINTER);
    const IID* faces[] = {&IID_IUnknown, &IID_IOleClientSite, &IID_IOleInPlaceSite, &IID_IOleInPlaceFrame,
                          &IID_IOleWindow, &IID_IDispatch};
    for (const IID* iid : faces) {
        out = nullptr;
        HRESULT hr = site->QueryInterface(*iid, &out);
        // IOleWindow is reached through the in-place site or frame only.
        if (iid == &IID_IOleWindow) {
            CHECK(hr == E_NOINTERFACE && out == nullptr);
            continue;
        }
        CHECK(hr == S_OK && out != nullptr);
        // Releases each interface handed out, so the reference counts checked below stay balanced.
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    // Preset to non-null to prove that a failed QueryInterface clears the output.
    out = reinterpret_cast<void*>(1);
    CHECK(site->QueryInterface(IID_IOleObject, &out) == E_NOINTERFACE && out == nullptr);
    // The count goes from 1 to 2, so create() hands back one reference.
    CHECK(site->AddRef() == 2);
    CHECK(site->Release() == 1);

    // Preset so the check proves GetIDsOfNames writes DISPID_UNKNOWN.
    DISPID id = 7;
    LPOLESTR name = const_cast<LPOLESTR>(L"anything");
    CHECK(site->GetIDsOfNames(IID_NULL, &name, 1, 0, &id) == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN);
    CHECK(site->Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr) == DISP_E_MEMBERNOTFOUND);
    CHECK(site->GetContainer(nullptr) == E_NOINTERFACE);
    CHECK(site->SaveObject() == E_NOTIMPL && site->ShowObject() == S_OK);
    CHECK(site->TranslateAccelerator(nullptr, 0) == S_OK && site->SetStatusText(nullptr) == S_OK);

    IOleInPlaceFrame* frame = nullptr;
    // Preset to non-null to prove GetWindowContext sets the document window to null.
    IOleInPlaceUIWindow* doc = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT pos{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    CHECK(site->GetWindowContext(&frame, &doc, &pos, &clip, &info) == S_OK);
    // The frame is the site itself and comes back with a reference, which is released below.
    CHECK(frame == static_cast<IOleInPlaceFrame*>(site) && doc == nullptr);
    CHECK(pos.right == 120 && pos.bottom == 80 && clip.right == 120 && info.hwndFrame == host);
    if (frame) frame->Release();

    HWND got = nullptr;
    CHECK(static_cast<IOleInPlaceSite*>(site)->GetWindow(&got) == S_OK && got == host);
    DestroyWindow(host);
    got = reinterpret_cast<HWND>(1);
    // Once the host is destroyed, GetWindow returns S_FALSE and leaves the output untouched.
    CHECK(static_cast<IOleInPlaceFrame*>(site)->GetWindow(&got) == S_FALSE && got == reinterpret_cast<HWND>(1));
    // Dropping the reference from create() frees the site, bringing live_count back to the
    // baseline.
    CHECK(site->Release() == 0);
    CHECK(BrowserSite::live_count() == live);
}

}  // namespace

int main() {
    // The site checks run between OleInitialize and OleUninitialize; the HTML view checks run
    // after.
    OleInitialize(nullptr);
    dialog_checks();
    site_checks();
    OleUninitialize();
    html_view_checks();
    // The exit code is 1 if any check failed, otherwise 0 after the OK line.
    if (fails) {
        std::printf("%d of %d checks failed\n", fails, checks);
        return 1;
    }
    std::printf("OK (%d checks)\n", checks);
    return 0;
}
