// Win32 security descriptors and alternate data streams. The privileges are
// enabled once per process (a token's privileges are process-wide anyway).
#include <windows.h>

#include "os/os_security.h"
#include "os/win32/win32_names.h"

namespace vok::os {
namespace {

bool g_privileges_tried = false;
bool g_security_privilege_held = false;

// Enables one privilege of the token; true when the system really assigned it
// (AdjustTokenPrivileges succeeds also when it assigned nothing).
bool enable_privilege(HANDLE token, const char* privilege) {
    TOKEN_PRIVILEGES tp;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
    return AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == 0;
}

constexpr SECURITY_INFORMATION kBaseInfo =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

}  // namespace

bool enable_security_privileges() {
    if (g_privileges_tried) return g_security_privilege_held;
    g_privileges_tried = true;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
    g_security_privilege_held = enable_privilege(token, "SeSecurityPrivilege");
    enable_privilege(token, "SeRestorePrivilege");
    CloseHandle(token);
    return g_security_privilege_held;
}

bool set_file_security(const char* name, const char16_t* wide, const uint8_t* sd, size_t size, bool with_sacl) {
    if (nt_major_version() == 0 || size == 0) return false;
    SECURITY_INFORMATION info = kBaseInfo | (with_sacl ? SACL_SECURITY_INFORMATION : 0);
    auto* d = const_cast<PSECURITY_DESCRIPTOR>(static_cast<const void*>(sd));
    // The descriptor comes from an archive: it must be well formed and no
    // longer than the bytes that hold it before the system reads it.
    if (!IsValidSecurityDescriptor(d) || GetSecurityDescriptorLength(d) > size) return false;
    SystemName n(name, wide);
    if (n.wide()) return SetFileSecurityW(n.wide(), info, d) != 0;
    return SetFileSecurityA(name, info, d) != 0;
}

bool volume_has_streams(const char* name, const char16_t* wide) {
    // Long enough for a long path's full form; the volume's root is short.
    WCHAR wname[kLongPathCap], full[kLongPathCap], root[MAX_PATH * 4];
    if (use_wide(wide)) {
        lstrcpynW(wname, as_wchar(wide), kLongPathCap);
    } else if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wname, kLongPathCap)) {
        return false;
    }
    DWORD n = GetFullPathNameW(wname, kLongPathCap, full, nullptr);
    if (n == 0 || n >= kLongPathCap || !GetVolumePathNameW(full, root, MAX_PATH * 4)) return false;
    DWORD flags = 0;
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
    return (flags & FILE_NAMED_STREAMS) != 0;
}

bool get_file_security(const char16_t* wide, uint8_t* out, size_t cap, size_t* size) {
    SECURITY_INFORMATION info = kBaseInfo | (enable_security_privileges() ? SACL_SECURITY_INFORMATION : 0);
    DWORD needed = 0;
    BOOL ok = GetFileSecurityW(as_wchar(wide), info, out, static_cast<DWORD>(cap), &needed);
    *size = ok ? GetSecurityDescriptorLength(out) : needed;
    return ok != 0;
}

bool list_streams(const char16_t* wide, StreamFound found, void* context) {
    WIN32_FIND_STREAM_DATA d;
    HANDLE h = FindFirstStreamW(as_wchar(wide), FindStreamInfoStandard, &d, 0);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_HANDLE_EOF;
    do {
        // "::$DATA" is the file's own data.
        if (!(d.cStreamName[0] == L':' && d.cStreamName[1] == L':'))
            found(context, reinterpret_cast<const char16_t*>(d.cStreamName),
                  static_cast<uint64_t>(d.StreamSize.QuadPart));
    } while (FindNextStreamW(h, &d));
    FindClose(h);
    return true;
}

}  // namespace vok::os
