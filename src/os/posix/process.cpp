// POSIX process services.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/os_process.h"

extern char** environ;

namespace vok::os {

void exit_process(int code) { ::_exit(code & 0xFF); }

uint64_t utc_now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 1601 -> 1970 is 11,644,473,600 s.
    return static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100 +
           116444736000000000ull;
}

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

// The value of the variable whose name is the `len` bytes at `name` (not
// terminated there), or null. A name holding "=" is never a variable: an
// entry "A=B=c" is A with the value "B=c", not "A=B".
const char* find_env(const char* name, size_t len) {
    if (len == 0 || memchr(name, '=', len)) return nullptr;
    for (char** e = environ; e && *e; e++)
        if (strncmp(*e, name, len) == 0 && (*e)[len] == '=') return *e + len + 1;
    return nullptr;
}

}  // namespace

bool expand_environment(const char* src, char* out, int cap) {
    if (cap <= 0) return false;
    size_t room = static_cast<size_t>(cap - 1), n = 0;
    bool whole = true;
    auto put = [&](const char* p, size_t len) {
        if (len > room - n) {
            len = room - n;
            whole = false;
        }
        memcpy(out + n, p, len);
        n += len;
    };
    while (*src && whole) {
        if (*src != '%') {
            const char* mark = strchr(src, '%');
            size_t len = mark ? static_cast<size_t>(mark - src) : strlen(src);
            put(src, len);
            src += len;
            continue;
        }
        const char* close = strchr(src + 1, '%');
        if (!close) {  // a lone %: the rest as it is
            put(src, strlen(src));
            break;
        }
        size_t name_len = static_cast<size_t>(close - src - 1);
        const char* value = find_env(src + 1, name_len);
        if (value)
            put(value, strlen(value));
        else
            put(src, name_len + 2);  // undefined: "%NAME%" as written
        src = close + 1;
    }
    out[n] = 0;
    return whole;
}

namespace {
char g_command_line[4096];
}

const char* command_line() { return g_command_line; }

void set_command_line(int argc, char** argv) {
    // Rebuild a Windows-style command line: the program name always quoted
    // (its "/" must not start the command tail), then the arguments separated
    // by spaces, quoted when they hold a space or are empty.
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < sizeof g_command_line) g_command_line[n++] = c;
    };
    for (int i = 0; i < argc; i++) {
        if (i) put(' ');
        bool quote = i == 0 || strchr(argv[i], ' ') != nullptr || argv[i][0] == 0;
        if (quote) put('"');
        for (const char* p = argv[i]; *p; p++) put(*p);
        if (quote) put('"');
    }
    g_command_line[n] = 0;
}

namespace {

volatile sig_atomic_t g_stop_signal = 0;
bool g_watching = false;

void note_stop(int) { g_stop_signal = 1; }

}  // namespace

// Without SA_RESTART a read from the terminal fails with EINTR, so a question
// being asked is answered as cancelled instead of waiting on.
void watch_stop_requests() {
    struct sigaction sa = {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    g_watching = true;
}

bool stop_requested() { return g_stop_signal != 0; }

bool last_stop_check() {
    if (g_watching) {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigprocmask(SIG_BLOCK, &held, nullptr);
    }
    return g_stop_signal != 0;
}

}  // namespace vok::os
