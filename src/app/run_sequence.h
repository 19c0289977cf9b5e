// The run of the module from entry to exit: command line, own path, the
// extraction into the current directory, the exit code.
#pragma once

namespace vok {

// Runs the whole module in its silent form and returns the exit code. The
// front end has been installed (set_front_end) before.
int run_module();

}  // namespace vok
