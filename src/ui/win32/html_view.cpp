/*
 * Shows an HTML text in a child window that hosts the system's web browser control, or falls back
 * to the plain form in the given text control. show registers a window class and creates the
 * child; its WM_CREATE runs attach, which makes a BrowserSite as the OLE container, creates and
 * activates the control, and calls load_document to stream the text in, setting loaded_ only on
 * success. text_ holds the caller's pointer only during show, because everything up to the load
 * runs inside CreateWindowExA. WM_DESTROY runs detach, which drops the browser and shuts the
 * site's control down.
 */
#include "ui/win32/html_view.h"

#include <commctrl.h>
#include <ocidl.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "fsys/byte_buffer.h"
#include "os/os_fs.h"
#include "ui/common/html_text.h"

namespace vok {
namespace {

constexpr char kClassName[] = "VokHtmlClassName";
// How long the browser may take to produce its document.
constexpr DWORD kDocumentWaitMs = 10000;

// Windows 95 and other 9x builds below 1998 take the document in the ANSI
// code page, without a charset head.
bool document_in_utf8() {
    DWORD v = GetVersion();
    if (!(v & 0x80000000u)) return true;  // the NT family
    return (HIWORD(v) & 0xFFFF) >= 1998;
}

template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The document as the bytes the browser reads: UTF-8 behind a byte-order
// mark when both conversions succeed, else the ANSI text with its charset
// name spoilt so that the browser does not take it for UTF-8.
bool encode_document(ByteBuffer& doc, bool utf8) {
    // The text is measured up to its first zero byte, so the buffer must be zero-terminated.
    if (!utf8) return true;
    char* text = reinterpret_cast<char*>(doc.data());
    int n = lstrlenA(text);
    // UTF-16 needs at most one unit per byte; the buffer is sized from the text.
    GrowBuffer<wchar_t> wide;
    if (!wide.resize(doc.size())) return false;
    int units = MultiByteToWideChar(CP_ACP, 0, text, n, wide.data(), static_cast<int>(wide.size()));
    // Measured first: a conversion that does not fit would leave a partly
    // overwritten document behind.
    const int room = static_cast<int>(doc.size()) - 4;
    int bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr) : 0;
    if (bytes > 0 && bytes <= room)
        bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text + 3, room, nullptr, nullptr);
    else
        bytes = 0;
    if (bytes > 0) {
        text[0] = static_cast<char>(0xEF), text[1] = static_cast<char>(0xBB), text[2] = static_cast<char>(0xBF);
        // With 50 UTF-8 bytes in a 100-byte buffer, bytes 0 to 2 hold the mark, 3 to 52 hold the
        // text, and 53 to 99 are zeroed.
        std::memset(text + 3 + bytes, 0, doc.size() - 3 - static_cast<size_t>(bytes));
        return true;
    }
    // Index 8 is the first character after the eight-character "charset=", so, for example, utf-8
    // becomes _tf-8.
    if (char* charset = std::strstr(text, "charset=")) charset[8] = '_';
    return true;
}

}  // namespace

int BrowserSite::live_ = 0;

BrowserSite* BrowserSite::create(HWND host) {
    // malloc plus placement new; Release pairs this with an explicit destructor call and free, so
    // a site must never be deleted with delete. Null when allocation fails.
    void* p = std::malloc(sizeof(BrowserSite));
    return p ? new (p) BrowserSite(host) : nullptr;
}

void BrowserSite::set_control(IUnknown* control) {
    // The new control gets its reference before the old one is released, so passing in the control
    // the site already holds keeps it alive.
    if (control) control->AddRef();
    release(control_);
    control_ = control;
}

void BrowserSite::set_position(int width, int height) {
    // The control fills the host from its top-left corner at the given size.
    position_ = {0, 0, width, height};
    IOleInPlaceObject* in_place = nullptr;
    if (control_ && SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)))) {
        in_place->SetObjectRects(&position_, &position_);
        in_place->Release();
    }
}

// Teardown order: close without saving, detach this site as client site, leave UI and in-place
// activation, then drop the site's reference.
void BrowserSite::shut_down_control() {
    if (!control_) return;
    IOleObject* object = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        object->Release();
    }
    IOleInPlaceObject* in_place = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)))) {
        in_place->UIDeactivate();
        in_place->InPlaceDeactivate();
        in_place->Release();
    }
    release(control_);
}

STDMETHODIMP BrowserSite::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // IUnknown is answered with the IOleClientSite pointer, so every query for IUnknown yields the
    // same address, which COM identity needs.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite))
        *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame))
        *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IDispatch))
        *out = static_cast<IDispatch*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++refs_; }
STDMETHODIMP_(ULONG) BrowserSite::Release() {
    // At zero the site drops its control and destroys itself, matching create's malloc and
    // placement new.
    if (--refs_ > 0) return refs_;
    release(control_);
    this->~BrowserSite();
    std::free(this);
    return 0;
}

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetContainer(IOleContainer**) { return E_NOINTERFACE; }
STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetWindow(HWND* out) {
    // Once the host window is gone, no handle is given out.
    if (!out || !IsWindow(host_)) return S_FALSE;
    *out = host_;
    return S_OK;
}
STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }
STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    // The frame is this site, with a reference added for the caller to release. Position and clip
    // are both the host's whole client area, and there is no document window.
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (doc) *doc = nullptr;
    RECT client = {0, 0, 0, 0};
    GetClientRect(host_, &client);
    if (pos) *pos = client;
    if (clip) *clip = client;
    if (info) {
        info->cb = sizeof(OLEINPLACEFRAMEINFO);  // 20 bytes on i686
        info->fMDIApp = FALSE;
        info->hwndFrame = host_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}
STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
// The site gives no ambient properties: every name is unknown and every Invoke fails.
STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
    if (ids) ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

void HtmlView::show(HINSTANCE instance, HWND text_control, const char* text) {
    // OLE is initialised once per view; only destroy undoes it.
    if (!ole_ready_) {
        ole_ready_ = SUCCEEDED(OleInitialize(nullptr));
        InitCommonControls();
    }
    instance_ = instance;
    // Set only by a successful load inside CreateWindowExA, so afterwards it tells whether the
    // browser took the text.
    loaded_ = false;
    ShowWindow(text_control, SW_HIDE);
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);  // fails harmlessly when the class exists
    // WM_CREATE reaches attach and load_document synchronously inside CreateWindowExA, which is
    // why the pointer is stored now and cleared at the end.
    text_ = text;

    HWND parent = GetParent(text_control);
    RECT r;
    GetWindowRect(text_control, &r);
    // The control's screen rectangle is turned into parent client coordinates. The view covers it,
    // one pixel narrower on each side.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    // Destroys the view left from an earlier show.
    close();
    HWND w = CreateWindowExA(0, kClassName, nullptr, WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                             r.bottom - r.top, parent, nullptr, instance, this);
    if (w) {
        ShowWindow(w, SW_SHOW);
        UpdateWindow(w);
    }
    // No window, no browser, a failed navigation, a timeout or a failed load all leave loaded_
    // false.
    if (!loaded_) {
        // The fallback: the text control shows the plain form.
        close();
        ShowWindow(text_control, SW_SHOW);
        ByteBuffer plain;
        if (plain_form(text, plain)) SetWindowTextA(text_control, reinterpret_cast<const char*>(plain.data()));
    }
    text_ = nullptr;
}

void HtmlView::close() {
    if (window_) DestroyWindow(window_);  // WM_DESTROY detaches the browser
    window_ = nullptr;
}

void HtmlView::destroy() {
    close();
    if (ole_ready_) OleUninitialize();
    ole_ready_ = false;
}

LRESULT CALLBACK HtmlView::window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE comes before WM_CREATE, so the view pointer is stored here where the WM_CREATE
    // case below can read it.
    if (msg == WM_NCCREATE) {
        auto* view = static_cast<HtmlView*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        view->window_ = w;
    }
    auto* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (view) {
        switch (msg) {
            case WM_CREATE: view->attach(); break;
            case WM_SIZE:
                if (view->site_) view->site_->set_position(LOWORD(lp), HIWORD(lp));
                break;
            case WM_DESTROY:
                view->detach();
                // window_ is cleared only if it still names this window. The user data is zeroed
                // so that later messages skip the view.
                if (view->window_ == w) view->window_ = nullptr;
                SetWindowLongPtrA(w, GWLP_USERDATA, 0);
                break;
            default: break;
        }
    }
    return DefWindowProcA(w, msg, wp, lp);
}

void HtmlView::attach() {
    int nt = os::nt_major_version();
    // Here no site is made, so loaded_ stays false and show falls back.
    if (nt >= 1 && nt <= 4) return;  // NT 4 and older: the fallback
    site_ = BrowserSite::create(window_);
    if (!site_) return;
    CLSID clsid;
    IUnknown* control = nullptr;
    // A failure from here on returns with site_ set. show then falls back, and detach still
    // releases the site.
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control))))
        return;
    site_->set_control(control);
    // The site holds its own reference, so control stays valid for the rest of this method.
    control->Release();
    IOleObject* object = nullptr;
    if (FAILED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) return;
    object->SetClientSite(site_);
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
    }
    RECT pos = site_->position();
    // In-place activation, show, then UI activation, all in this host window at the site's
    // rectangle.
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, window_, &pos);
    object->DoVerb(OLEIVERB_SHOW, nullptr, site_, 0, window_, &pos);
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site_, 0, window_, &pos);
    object->Release();
    if (FAILED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)))) {
        browser_ = nullptr;
        return;
    }
    browser_->put_Offline(VARIANT_TRUE);
    load_document();
}

void HtmlView::load_document() {
    // Navigating to about:blank makes the browser create the empty document that the stream is
    // loaded into.
    BSTR blank = SysAllocString(L"about:blank");
    if (!blank) return;
    HRESULT navigated = browser_->Navigate(blank, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(blank);
    if (FAILED(navigated)) return;

    const bool utf8 = document_in_utf8();
    ByteBuffer doc;
    if (!build_html_document(text_, utf8, doc) || !encode_document(doc, utf8)) return;
    // The zeroed block gets a copy of the whole buffer, trailing zeros included. If GlobalLock
    // fails, the block stays zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, doc.size());
    if (!block) return;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, doc.data(), doc.size());
        GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {  // the stream frees the block
        // No stream owns the block here, so it is freed directly.
        GlobalFree(block);
        return;
    }

    // The browser makes its document while messages are dispatched.
    IDispatch* document = nullptr;
    // get_Document is polled for up to kDocumentWaitMs, with one message dispatched per pass. The
    // unsigned tick difference stays right when GetTickCount wraps.
    const DWORD start = GetTickCount();
    while (true) {
        if (SUCCEEDED(browser_->get_Document(&document)) && document) break;
        document = nullptr;
        if (GetTickCount() - start >= kDocumentWaitMs) break;
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);  // no busy spin while nothing happens
        }
    }
    // After a timeout document is null and nothing is loaded.
    if (document) {
        IPersistStreamInit* persist = nullptr;
        if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
            persist->InitNew();
            // InitNew resets the document before Load reads the stream.
            loaded_ = SUCCEEDED(persist->Load(stream));
            persist->Release();
        }
        document->Release();
    }
    // Releasing the stream also frees the global block.
    stream->Release();
}

void HtmlView::detach() {
    // The browser goes first, then the site closes its control, and last the view's reference to
    // the site is dropped, which may free the site.
    release(browser_);
    if (site_) {
        site_->shut_down_control();
        site_->Release();
        site_ = nullptr;
    }
}

}  // namespace vok
