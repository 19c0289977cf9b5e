#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os/os_console.h"

namespace vok::os {

bool stdin_is_terminal() { return isatty(0) != 0; }
bool stdout_is_terminal() { return isatty(1) != 0; }

bool read_console_line(char* buf, int cap, bool echo) {
    struct termios saved {};
    bool restore = false;
    if (!echo && isatty(0) && tcgetattr(0, &saved) == 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSANOW, not TCSAFLUSH: flushing would throw away an answer typed
        // as soon as the prompt showed (a script, or a quick typist), and the
        // read would then wait for ever.
        restore = tcsetattr(0, TCSANOW, &quiet) == 0;
    }
    bool ok = std::fgets(buf, cap, stdin) != nullptr;
    if (restore) {
        tcsetattr(0, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
    if (!ok) {
        buf[0] = 0;
        return false;
    }
    size_t n = std::strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    return true;
}

}  // namespace vok::os
