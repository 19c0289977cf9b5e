// OS seam: the console of the Linux module and the archiver.
#pragma once

namespace vok::os {

bool stdin_is_terminal();
bool stdout_is_terminal();
// Reads one line from the terminal (or standard input) without its line end.
// With `echo` false the typed characters are not shown. False at end of input.
bool read_console_line(char* buf, int cap, bool echo);

}  // namespace vok::os
