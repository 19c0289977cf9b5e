// The name a Win32 file call is given: the extended form for a path longer
// than the plain calls take, today's names otherwise.
#include "os/extended_path.h"
#include "os/os_text.h"
#include "os/win32/win32_names.h"

namespace vok::os {

SystemName::SystemName(const char* name, const char16_t* wide, int limit, bool always_wide) {
    if (nt_major_version() == 0) return;
    // The Unicode form of the name: the wide name, or the ANSI one converted.
    const wchar_t* source = use_wide(wide) ? as_wchar(wide) : nullptr;
    if (!source) {
        if (!name || !name[0] || !ansi_to_wide(name, reinterpret_cast<char16_t*>(buffer_), kLongPathCap)) return;
        source = buffer_;
    }
    wide_ = always_wide || use_wide(wide) ? source : nullptr;
    // The absolute path decides: a relative name is as long as the current
    // folder in front of it. GetFullPathNameW resolves it with the system's
    // own rules (the current folder of each drive, "." and "..", trailing
    // dots and spaces, devices) and touches no file.
    wchar_t full[kLongPathCap];
    const wchar_t* absolute = source;
    int length = 0;
    if (!extended_path_detail::is_device_form(reinterpret_cast<const char16_t*>(source))) {
        DWORD n = GetFullPathNameW(source, kLongPathCap, full, nullptr);
        if (n == 0 || n >= static_cast<DWORD>(kLongPathCap)) return;
        absolute = full;
        length = static_cast<int>(n);
    } else {
        length = lstrlenW(source);
    }
    if (length <= limit) return;
    // (`absolute` may be `buffer_`: the result is built apart and copied.)
    char16_t extended[kLongPathCap];
    if (!extended_path(reinterpret_cast<const char16_t*>(absolute), extended, kLongPathCap)) return;
    lstrcpynW(buffer_, as_wchar(extended), kLongPathCap);
    wide_ = buffer_;
    long_ = true;
}

}  // namespace vok::os
