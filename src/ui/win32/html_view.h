// HtmlView: a script text (the start dialog's Text, the licence) shown as a
// web page over a text control of a dialog, in the system's web-browser
// control hosted in a child window of its own class. When the control cannot
// be created or cannot load the document, the view removes itself and the
// text control shows the text's plain form.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>

namespace vok {

// The hosting object handed to the browser control: its client site,
// in-place site and frame, and a dispatch interface that knows no members.
// Reference counted, starting at 1.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
public:
    // A new site with one reference, or null without memory. Sites live in
    // malloc'ed memory: the module links no C++ allocation runtime (its
    // nothrow form alone would bring the exception support along).
    static BrowserSite* create(HWND host);
    BrowserSite(const BrowserSite&) = delete;
    BrowserSite& operator=(const BrowserSite&) = delete;

    // The control the site hosts (a reference is taken) and its place.
    void set_control(IUnknown* control);
    IUnknown* control() const { return control_; }
    void set_position(int width, int height);
    const RECT& position() const { return position_; }
    // Closes the control without saving, takes the site from it, deactivates
    // it and releases it.
    void shut_down_control();
    // Sites not yet freed, in the whole process (teardown checks).
    static int live_count() { return live_; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override;
    STDMETHODIMP GetContainer(IOleContainer**) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL) override;
    STDMETHODIMP RequestNewObjectLayout() override;
    // IOleWindow, shared by the in-place site and the frame
    STDMETHODIMP GetWindow(HWND* out) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override;
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override;
    STDMETHODIMP OnUIDeactivate(BOOL) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT) override;
    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override;
    STDMETHODIMP RemoveMenus(HMENU) override;
    STDMETHODIMP SetStatusText(LPCOLESTR) override;
    STDMETHODIMP EnableModeless(BOOL) override;
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override;
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

private:
    explicit BrowserSite(HWND host) : host_(host) { live_++; }
    ~BrowserSite() { live_--; }
    ULONG refs_ = 1;
    HWND host_;
    IUnknown* control_ = nullptr;
    RECT position_ = {0, 0, 0, 0};
    static int live_;
};

class HtmlView {
public:
    HtmlView() = default;
    HtmlView(const HtmlView&) = delete;
    HtmlView& operator=(const HtmlView&) = delete;
    ~HtmlView() { destroy(); }

    // Shows `text` over `text_control` (the caller keeps the text; it may
    // free it when show returns).
    void show(HINSTANCE instance, HWND text_control, const char* text);
    // Destroys the view's window if it exists.
    void close();
    // At exit: closes, and uninitialises OLE when this view initialised it.
    void destroy();

    HWND window() const { return window_; }
    bool loaded() const { return loaded_; }

private:
    static LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    void attach();
    void load_document();
    void detach();

    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    BrowserSite* site_ = nullptr;
    IWebBrowser2* browser_ = nullptr;
    const char* text_ = nullptr;
    bool ole_ready_ = false;
    bool loaded_ = false;
};

}  // namespace vok
