// vok-sfx: the console self-extractor for Linux. Finds the archive joined to
// its own file and extracts it into the current directory (or lists, tests
// or plans it: see the run sequence's command line).
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/large_heap.h"
#include "app/run_context.h"
#include "app/run_sequence.h"
#include "os/os_process.h"
#include "ui/console/console_front_end.h"

namespace {

// Ctrl-C and a termination signal are the console's Cancel button: the run
// sees the stop at its next check, deletes the file it was writing and ends
// with 255. A stop that comes after the run's checks but before its final
// answer still ends it as cancelled; after that answer the signals are held
// back and the run ends with the code it gave.
class SignalledConsole final : public vok::ConsoleFrontEnd {
public:
    vok::UiState* ui = nullptr;

    void pump_one_message() override {
        if (!ui || !vok::os::stop_requested() || ui->cancel_state != vok::CancelState::Running) return;
        // As the dialog's Cancel: a stop during the extraction, the end otherwise.
        ui->cancel_state = ui->extracting ? vok::CancelState::StopRequested : vok::CancelState::Closed;
    }
};

}  // namespace

int main(int argc, char** argv) {
    vok::os::set_command_line(argc, argv);
    vok::os::watch_stop_requests();
    SignalledConsole console;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "-y") == 0) console.assume_yes = true;
    vok::CommandLine switches = vok::parse_command_line(vok::os::command_line());
    if (switches.help) {
        std::fputs(vok::kModuleHelp, stdout);
        return 0;
    }
    if (switches.json_progress) {
        // Standard output carries only the JSON lines.
        console.normal_out = stderr;
        console.progress_bar = false;
    }
    if (switches.silent) console.progress_bar = false;
    int code;
    {
        vok::RunContext run(console, console, vok::large_blocks());
        run.window = &console;
        console.ui = &run.ui;
        code = vok::run_module(run);
        console.ui = nullptr;
    }
    console.end_progress();
    vok::os::exit_process(code);
}
