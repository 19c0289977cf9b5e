// vok-sfx: the console self-extractor for Linux. Finds the archive joined to
// its own file and extracts it into the current directory.
#include <cstring>

#include "app/run_sequence.h"
#include "os/os_process.h"
#include "ui/common/info_pane.h"
#include "ui/console/console_front_end.h"

int main(int argc, char** argv) {
    vok::os::set_command_line(argc, argv);
    vok::ConsoleFrontEnd console;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "-y") == 0) console.assume_yes = true;
    vok::set_front_end(&console, &console);
    vok::os::exit_process(vok::run_module());
}
