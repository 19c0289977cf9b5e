// vok-sfx.exe: the Windows module. Until the start dialog exists the module
// runs in the silent form: it extracts into the current directory and writes
// the information-pane lines to its standard output, where a calling console
// or installer can read them.
#include <windows.h>

#include "app/large_heap.h"
#include "app/run_context.h"
#include "app/run_sequence.h"
#include "os/os_process.h"
#include "ui/front_end.h"

namespace vok {
namespace {

class StdoutPane : public InfoPane, public Prompts {
public:
    void pane_line(const char* text, bool error) override {
        HANDLE h = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
        DWORD written;
        WriteFile(h, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
        WriteFile(h, "\r\n", 2, &written, nullptr);
    }
    void pane_progress(unsigned) override {}
    void pump_one_message() override {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Silent form: no questions; existing files are kept, no password is known.
    bool ask_password(const char*, char*, int) override { return false; }
    ReplaceAnswer ask_replace(const char*, const vok::FileFacts&, const vok::FileFacts&, char*) override { return ReplaceAnswer::No; }
    bool ask_next_volume(char*) override { return false; }
    bool accept_license(const char*, const char*) override { return true; }  // never asked: silent form
    BoxResult message_box(const char* text, const char* caption, BoxKind, BoxIcon) override {
        pane_line(caption, true);
        pane_line(text, true);
        return BoxResult::Cancel;
    }
};

}  // namespace
}  // namespace vok

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vok::StdoutPane pane;
    int code;
    {
        vok::RunContext run(pane, pane, vok::large_blocks());
        // No dialog yet: the silent form, with no question asked.
        run.settings.silent_mode = 1;
        run.settings.command_line_silent = true;
        code = vok::run_module(run);
    }
    vok::os::exit_process(code);
}
