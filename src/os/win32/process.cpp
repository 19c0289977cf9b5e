// Win32 process services.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "os/os_process.h"

namespace vok::os {

void exit_process(int code) { ExitProcess(static_cast<UINT>(code)); }

uint32_t tick_count() { return GetTickCount(); }

uint64_t utc_now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

bool module_path(char* out, int cap) {
    if (cap <= 0) return false;
    DWORD n = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(cap));
    if (n == 0 || n >= static_cast<DWORD>(cap)) {
        out[0] = 0;  // failed, or cut: not a usable path
        return false;
    }
    return true;
}

bool set_env(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

bool get_env(const char* name, char* out, int cap) {
    if (cap <= 0) return false;
    SetLastError(NO_ERROR);
    DWORD need = GetEnvironmentVariableA(name, out, static_cast<DWORD>(cap));
    if (need == 0) {
        // Not set, or set to an empty value.
        out[0] = 0;
        return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    if (need < static_cast<DWORD>(cap)) return true;
    // Too long for the caller's buffer: fetch it whole, then cut.
    char* whole = static_cast<char*>(std::malloc(need));
    if (!whole) {
        out[0] = 0;
        return false;
    }
    DWORD got = GetEnvironmentVariableA(name, whole, need);
    size_t n = got < need ? got : 0;
    if (n > static_cast<size_t>(cap - 1)) n = static_cast<size_t>(cap - 1);
    std::memcpy(out, whole, n);
    out[n] = 0;
    std::free(whole);
    return true;
}

namespace {
void copy_cut(const char* src, char* out, int cap) {
    size_t n = std::strlen(src);
    if (n > static_cast<size_t>(cap - 1)) n = static_cast<size_t>(cap - 1);
    std::memcpy(out, src, n);
    out[n] = 0;
}
}  // namespace

bool expand_environment(const char* src, char* out, int cap) {
    if (cap <= 0) return false;
    // The call returns the size it needs, terminator included; when that is
    // more than the buffer, what it left there is not to be relied on.
    DWORD need = ExpandEnvironmentStringsA(src, out, static_cast<DWORD>(cap));
    if (need != 0 && need <= static_cast<DWORD>(cap)) return true;
    if (need == 0) {
        copy_cut(src, out, cap);
        return false;
    }
    // Too long for the caller's buffer: expand it whole, then cut.
    char* whole = static_cast<char*>(std::malloc(need));
    if (!whole) {
        copy_cut(src, out, cap);
        return false;
    }
    DWORD got = ExpandEnvironmentStringsA(src, whole, need);
    if (got == 0 || got > need)
        copy_cut(src, out, cap);
    else
        copy_cut(whole, out, cap);
    std::free(whole);
    return false;
}

const char* command_line() { return GetCommandLineA(); }

// The dialog's Cancel is the only stop request on Windows.
void watch_stop_requests() {}
bool stop_requested() { return false; }
bool last_stop_check() { return false; }

void set_command_line(int, char**) {}

}  // namespace vok::os
