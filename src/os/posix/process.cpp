// POSIX process services.
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/os_process.h"

namespace vok::os {

void exit_process(int code) { ::_exit(code & 0xFF); }

uint32_t tick_count() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
}

bool module_path(char* out, int cap) {
    ssize_t n = readlink("/proc/self/exe", out, static_cast<size_t>(cap - 1));
    if (n <= 0) return false;
    out[n] = 0;
    return true;
}

bool set_env(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool get_env(const char* name, char* out, int cap) {
    const char* v = getenv(name);
    if (!v) return false;
    size_t n = strlen(v);
    if (n > static_cast<size_t>(cap - 1)) n = static_cast<size_t>(cap - 1);
    memcpy(out, v, n);
    out[n] = 0;
    return true;
}

namespace {
char g_command_line[4096];
}

const char* command_line() { return g_command_line; }

void set_command_line(int argc, char** argv) {
    // Rebuild a Windows-style command line: the program name quoted when it
    // holds a space, then the arguments separated by spaces (quoted likewise).
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < sizeof g_command_line) g_command_line[n++] = c;
    };
    for (int i = 0; i < argc; i++) {
        if (i) put(' ');
        bool quote = strchr(argv[i], ' ') != nullptr || argv[i][0] == 0;
        if (quote) put('"');
        for (const char* p = argv[i]; *p; p++) put(*p);
        if (quote) put('"');
    }
    g_command_line[n] = 0;
}

}  // namespace vok::os
