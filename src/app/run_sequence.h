// The run of the module from entry to exit: command line, own path, the
// setup script, the extraction into the current directory, the exit code.
#pragma once

namespace vok {

class RunContext;

// Runs the whole module in its silent form on the front end's context and
// returns the exit code. Only the entry point ends the process with it.
int run_module(RunContext& run);

// The same with the command line and the module's own path given (the
// archive joined to it is extracted into the current directory).
int run_sequence(RunContext& run, const char* command_line, const char* module_path);

}  // namespace vok
