/*
 * Reports whether the standard input and output are consoles, and reads one line from standard
 * input with the console's echo optionally switched off for that read, without the trailing line
 * break.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "os/os_console.h"

namespace vok::os {

static bool is_console(DWORD which) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool read_console_line(char* buf, int cap, bool echo) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool restore = false;
    // Echo is switched off only when standard input is a console; restore records whether the mode
    // really changed, so the old mode is put back only then.
    if (!echo && GetConsoleMode(in, &mode)) restore = SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT) != 0;
    bool ok = std::fgets(buf, cap, stdin) != nullptr;
    if (restore) {
        SetConsoleMode(in, mode);
        // The user's Enter was not echoed, so a line break on stderr moves later output to a fresh
        // line.
        std::fputc('\n', stderr);
    }
    if (!ok) {
        buf[0] = 0;
        return false;
    }
    // Every trailing CR and LF is removed, so a line ending with CR LF comes back without both.
    size_t n = std::strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    return true;
}

}  // namespace vok::os
