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

int main(int argc, char** argv) {
    vok::os::set_command_line(argc, argv);
    vok::ConsoleFrontEnd console;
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
        code = vok::run_module(run);
    }
    console.end_progress();
    vok::os::exit_process(code);
}
