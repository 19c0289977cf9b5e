// OS seam: the process. Exit, clock, own path, environment, program start.
#pragma once
#include <cstdint>

namespace vok::os {

[[noreturn]] void exit_process(int code);
// Milliseconds from an arbitrary start, wrapping at 2^32.
uint32_t tick_count();
// The present time, UTC, in file-time units (100 ns since 1601).
uint64_t utc_now();
// Full path of the running module (ANSI, at most `cap` - 1 bytes). False on failure.
bool module_path(char* out, int cap);
bool set_env(const char* name, const char* value);
// Copies the variable's value (cut to cap - 1); false when it is not set.
bool get_env(const char* name, char* out, int cap);
// Expands `%NAME%` references in `src` with the process environment into
// `out` (`cap` bytes including the terminator). A name between two percent
// signs is replaced by its value; an undefined or empty name stays as
// written, percent signs included; a % without a partner stays. The result
// is cut to cap - 1 bytes and always terminated; false when it was cut (or
// the expansion failed, when `out` holds `src`, cut). Windows compares names
// ignoring case, POSIX exactly.
bool expand_environment(const char* src, char* out, int cap);
// The command line as the platform gives it (Windows: GetCommandLine; POSIX:
// the program name and arguments joined, quoted where they hold spaces).
const char* command_line();
void set_command_line(int argc, char** argv);
// Requests to stop from outside the program (POSIX: SIGINT and SIGTERM; the
// console module's Cancel). After watch_stop_requests() such a signal no
// longer ends the process: it is remembered, and a wait for terminal input
// returns early. stop_requested() tells whether one came.
// last_stop_check() is the run's final answer: from then on the watched
// signals are held back (they stay pending and the process ends with the code
// that answer gave), so a stop is either seen by it or comes too late to
// change anything.
void watch_stop_requests();
bool stop_requested();
bool last_stop_check();

}  // namespace vok::os
