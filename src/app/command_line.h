// The module's command line: the command tail handed on to programs started
// by the setup script, the silent switch, and the module's own switches for
// listing, testing, planning, machine-readable progress and a log file.
#pragma once
#include <cstdint>

namespace vok {

constexpr int kTailCap = 1024;

// What a run does: install (the default), or one of the modes that only read
// the archive and write nothing (no setup action, no program, no licence).
enum class RunMode : uint8_t { install, list, test, plan };

// parse_command_line fills every field. (No member initialisers: the
// compiler would keep a 3 KiB pattern of zeros in the module to copy from.)
struct CommandLine {
    char tail[kTailCap];   // from the first space or "/" after the program name,
                           // without the module's own switches below
    bool silent;           // "/s", "-s" (either case) outside quotes
    RunMode mode;          // "--list", "--test", "--plan DIR" (the last one counts); else install
    bool json_progress;    // "--progress=json"
    bool help;             // "--help": the module prints kModuleHelp and ends
    char plan_dir[kTailCap];   // the folder of "--plan DIR" / "--plan=DIR"
    char log_file[kTailCap];   // "--log FILE", "--log=FILE", "/log=FILE"
    // A switch of the module given without its value (null: none): the run
    // ends with a usage error naming it.
    const char* missing_value;
};

CommandLine parse_command_line(const char* line);

// What the module's switches do (the text of --help).
extern const char kModuleHelp[];

}  // namespace vok
