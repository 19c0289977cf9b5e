// vok-sfx.exe: the Windows module. The start dialog is the run's front end;
// when it cannot be created (no desktop) the run goes on without a window,
// writing its lines to standard output. --list, --test and --plan run without
// the dialog and write their lines to standard output; with --progress=json
// standard output carries only the JSON lines.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "app/command_line.h"
#include "app/large_heap.h"
#include "app/run_context.h"
#include "app/run_sequence.h"
#include "os/os_process.h"
#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"
#include "ui/win32/gui_front_end.h"

namespace {

// --help: to standard output when the caller gave one, else in a box.
void show_help() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written;
    if (!out || out == INVALID_HANDLE_VALUE ||
        !WriteFile(out, vok::kModuleHelp, static_cast<DWORD>(lstrlenA(vok::kModuleHelp)), &written, nullptr))
        MessageBoxA(nullptr, vok::kModuleHelp, "vok-sfx", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const vok::CommandLine switches = vok::parse_command_line(vok::os::command_line());
    if (switches.help) {
        show_help();
        vok::os::exit_process(0);
    }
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
        gui.normal_lines_to_stdout = !switches.json_progress;
        vok::RunContext run(gui, gui, vok::large_blocks());
        // The modes that only read the archive need no dialog.
        if (switches.mode == vok::RunMode::install && gui.create(run)) run.window = &gui;
        code = vok::run_module(run);
    }
    vok::os::exit_process(code);
}
