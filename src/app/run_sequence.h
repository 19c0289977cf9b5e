// The run of the module from entry to exit: command line, own path, the
// start dialog's steps (the setup script's passes, the licence, Install with
// the extraction and the setup actions), the Setup program, the clean-up and
// the exit code.
#pragma once

namespace vok {

class RunContext;

// Runs the whole module on the front end's context and returns the exit
// code. Only the entry point ends the process with it.
int run_module(RunContext& run);

// The same with the command line and the module's own path given. The front
// end's start window (run.window) is driven through its interface; without
// one the run has no dialog and behaves as a window that is never seen.
int run_sequence(RunContext& run, const char* command_line, const char* module_path);

}  // namespace vok
