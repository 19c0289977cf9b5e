// The module's command line: the command tail handed on to programs started
// by the setup script, and the silent switch.
#pragma once

namespace vok {

constexpr int kTailCap = 1024;

struct CommandLine {
    char tail[kTailCap] = {};   // from the first space or "/" after the program name
    bool silent = false;        // "/s", "-s" (either case) outside quotes
};

CommandLine parse_command_line(const char* line);

}  // namespace vok
