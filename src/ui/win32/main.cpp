// vok-sfx.exe: the Windows module. The start dialog is the run's front end;
// when it cannot be created (no desktop) the run goes on without a window,
// writing its lines to standard output.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "app/large_heap.h"
#include "app/run_context.h"
#include "app/run_sequence.h"
#include "os/os_process.h"
#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"
#include "ui/win32/gui_front_end.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The pane's rich edit classes and the common controls (the progress bar).
    LoadLibraryA("riched32.dll");
    LoadLibraryA("riched20.dll");
    InitCommonControls();
    INITCOMMONCONTROLSEX classes = {8, 0x7FF};
    InitCommonControlsEx(&classes);
    // The folder browser's new style needs OLE on this thread.
    OleInitialize(nullptr);
    // The start dialog is translated, mirrored and scaled while it is made:
    // the catalog must be there before it. (The run loads its own copy of the
    // same block for its texts.)
    vok::MessageCatalog catalog;
    char module_path[vok::kNameCap];
    if (vok::os::module_path(module_path, vok::kNameCap)) catalog.load(module_path);
    vok::set_message_catalog(&catalog);
    int code;
    {
        vok::GuiFrontEnd gui(instance);
        vok::RunContext run(gui, gui, vok::large_blocks());
        if (gui.create(run)) run.window = &gui;
        code = vok::run_module(run);
    }
    vok::os::exit_process(code);
}
