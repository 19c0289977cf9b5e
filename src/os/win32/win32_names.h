// Win32 helpers shared by the os/win32 files: the choice between the ANSI and
// the Unicode variant of a call, and the conversions between the seam's
// types and the system's.
#pragma once
#include <windows.h>

#include <cstdint>

#include "os/os_fs.h"

namespace vok::os {

// The Unicode variant is used on the NT family when a wide name is given.
inline bool use_wide(const char16_t* wide) { return wide && wide[0] && nt_major_version() != 0; }

inline const wchar_t* as_wchar(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* as_wchar(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

inline FILETIME to_win_filetime(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

inline uint64_t from_win_filetime(const FILETIME& ft) {
    return static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

}  // namespace vok::os
