// Win32 helpers shared by the os/win32 files: the choice between the ANSI and
// the Unicode variant of a call (and of the extended form for long paths),
// and the conversions between the seam's types and the system's.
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

// The longest full path the plain calls take (MAX_PATH without the
// terminator), and the longest one CreateDirectory takes (it keeps room for
// an 8.3 name).
constexpr int kPlainPathMax = MAX_PATH - 1;
constexpr int kPlainFolderMax = MAX_PATH - 13;
// Room for a full path in the extended form: a current folder of MAX_PATH and
// a name of the 1023 characters kept, with room to spare.
constexpr int kLongPathCap = 2048;

// The name a file call is given. On the NT family a name whose full path is
// longer than `limit` goes to the Unicode call in the extended form
// ("\\?\C:\...", "\\?\UNC\server\share\..."; the ANSI name converted
// first); any other name takes today's way: the wide name on the NT family
// when there is one, else the ANSI call. `always_wide`: on the NT family the
// Unicode call is wanted anyway (the ANSI name is converted). The Windows 9x
// family always gets the plain names.
class SystemName {
public:
    SystemName(const char* name, const char16_t* wide, int limit = kPlainPathMax, bool always_wide = false);
    SystemName(const SystemName&) = delete;
    SystemName& operator=(const SystemName&) = delete;
    // The name for the Unicode call, or null: the ANSI call with the narrow name.
    const wchar_t* wide() const { return wide_; }
    bool is_long() const { return long_; }

private:
    const wchar_t* wide_ = nullptr;
    bool long_ = false;
    wchar_t buffer_[kLongPathCap];
};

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
