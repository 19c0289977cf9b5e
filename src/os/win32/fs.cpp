// Win32 file system: folders, attributes, deletion, folder times, paths, the
// time zone and directory searches. Unicode calls on the NT family when a
// wide name is given, ANSI calls otherwise; on the NT family a path longer
// than the plain calls take goes to the Unicode call in the extended form
// (SystemName).
#include <windows.h>

#include <cstring>

#include "os/os_fs.h"
#include "os/os_text.h"
#include "os/win32/win32_names.h"

namespace vok::os {
namespace {

// Cached major version: -1 until nt_major_version first runs, 0 when the system is not of the NT
// family.
int g_nt_major = -1;

void fill_entry(const WIN32_FIND_DATAW& d, DirEntry* out) {
    // Copies the smaller of the two buffers, then forces a terminator at index 1023 so the name
    // ends even when the copy filled it; the narrow name is derived from the wide one.
    std::memcpy(out->wide_name, d.cFileName, sizeof d.cFileName < sizeof out->wide_name ? sizeof d.cFileName
                                                                                          : sizeof out->wide_name);
    out->wide_name[1023] = 0;
    wide_to_ansi(out->wide_name, out->name, sizeof out->name);
    char16_t alt[16] = {};
    // cAlternateFileName holds 14 units and alt has 16, so the short name stays terminated even
    // when it fills the field.
    std::memcpy(alt, d.cAlternateFileName, sizeof d.cAlternateFileName);
    wide_to_ansi(alt, out->short_name, sizeof out->short_name);
    // The 64-bit size is built from its two 32-bit halves.
    out->size = static_cast<uint64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
    out->attributes = d.dwFileAttributes;
    out->ctime = from_win_filetime(d.ftCreationTime);
    out->atime = from_win_filetime(d.ftLastAccessTime);
    out->mtime = from_win_filetime(d.ftLastWriteTime);
}

// The ANSI name is cut to the buffer less one byte and terminated, and the wide name is derived
// from that cut name.
void fill_entry(const WIN32_FIND_DATAA& d, DirEntry* out) {
    size_t n = strnlen(d.cFileName, sizeof d.cFileName);
    if (n > sizeof out->name - 1) n = sizeof out->name - 1;
    std::memcpy(out->name, d.cFileName, n);
    out->name[n] = 0;
    ansi_to_wide(out->name, out->wide_name, 1024);
    n = strnlen(d.cAlternateFileName, sizeof d.cAlternateFileName);
    if (n > sizeof out->short_name - 1) n = sizeof out->short_name - 1;
    std::memcpy(out->short_name, d.cAlternateFileName, n);
    out->short_name[n] = 0;
    out->size = static_cast<uint64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
    out->attributes = d.dwFileAttributes;
    out->ctime = from_win_filetime(d.ftCreationTime);
    out->atime = from_win_filetime(d.ftLastAccessTime);
    out->mtime = from_win_filetime(d.ftLastWriteTime);
}

}  // namespace

// Computed once and cached; for example, a value with the high bit clear and low byte 5 gives 5,
// and one with the high bit set gives 0.
int nt_major_version() {
    if (g_nt_major < 0) {
        DWORD v = GetVersion();
        // The high bit is clear on the NT family; the low byte is the major version.
        g_nt_major = (v & 0x80000000u) ? 0 : static_cast<int>(v & 0xFF);
    }
    return g_nt_major;
}

int create_dir(const char* name, const char16_t* wide) {
    SystemName n(name, wide, kPlainFolderMax);
    BOOL ok = n.wide() ? CreateDirectoryW(n.wide(), nullptr) : CreateDirectoryA(name, nullptr);
    if (ok) return 0;
    DWORD e = GetLastError();
    // Returns 0 on success, 2 when a folder on the way does not exist, and 1 for any other error,
    // an existing folder among them.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 2 : 1;
}

bool remove_dir(const char* name, const char16_t* wide) {
    SystemName n(name, wide);
    return (n.wide() ? RemoveDirectoryW(n.wide()) : RemoveDirectoryA(name)) != 0;
}

uint32_t get_attributes(const char* name, const char16_t* wide) {
    SystemName n(name, wide);
    return n.wide() ? GetFileAttributesW(n.wide()) : GetFileAttributesA(name);
}

bool unix_mode(const char*, uint32_t*) { return false; }
bool apply_unix_mode(const char*, const char16_t*, uint32_t) { return true; }

bool set_attributes(const char* name, const char16_t* wide, uint32_t attributes) {
    SystemName n(name, wide);
    return (n.wide() ? SetFileAttributesW(n.wide(), attributes) : SetFileAttributesA(name, attributes)) != 0;
}

bool delete_file(const char* name, const char16_t* wide) {
    SystemName n(name, wide);
    return (n.wide() ? DeleteFileW(n.wide()) : DeleteFileA(name)) != 0;
}

bool move_file(const char* from, const char16_t* from_wide, const char* to, const char16_t* to_wide) {
    // A long name on either side: both go to the Unicode call.
    SystemName f(from, from_wide, kPlainPathMax, true), t(to, to_wide, kPlainPathMax, true);
    // With a long name on either side, both sides need a wide form; the ANSI call is never tried
    // then.
    if (f.is_long() || t.is_long()) return f.wide() && t.wide() && MoveFileW(f.wide(), t.wide()) != 0;
    // Short names go to MoveFileW only when use_wide accepts both wide names; one missing wide
    // name sends both narrow names to MoveFileA.
    if (use_wide(from_wide) && use_wide(to_wide)) return MoveFileW(as_wchar(from_wide), as_wchar(to_wide)) != 0;
    return MoveFileA(from, to) != 0;
}

bool set_dir_times(const char* name, const char16_t* wide, const uint64_t* mtime, const uint64_t* ctime,
                   const uint64_t* atime) {
    // Folder times are set only on the NT family; elsewhere false comes back without touching the
    // folder.
    if (nt_major_version() == 0) return false;
    SystemName n(name, wide);
    const wchar_t* w = n.wide();
    DWORD attributes = w ? GetFileAttributesW(w) : GetFileAttributesA(name);
    // A read-only folder gets all its attributes set to 0 while its times are written, and its
    // original attributes are put back afterwards whether or not that worked.
    bool cleared = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (cleared) w ? SetFileAttributesW(w, 0) : SetFileAttributesA(name, 0);
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder rather than a file.
    HANDLE h = w ? CreateFileW(w, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                 : CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool ok = false;
    if (h != INVALID_HANDLE_VALUE) {
        FILETIME m, c, a;
        if (mtime) m = to_win_filetime(*mtime);
        if (ctime) c = to_win_filetime(*ctime);
        if (atime) a = to_win_filetime(*atime);
        ok = SetFileTime(h, ctime ? &c : nullptr, atime ? &a : nullptr, mtime ? &m : nullptr) != 0;
        CloseHandle(h);
    }
    if (cleared) w ? SetFileAttributesW(w, attributes) : SetFileAttributesA(name, attributes);
    return ok;
}

bool full_path_name(const char* name, char* out, int cap) {
    if (cap <= 0) return false;
    char* file_part = nullptr;
    DWORD n = GetFullPathNameA(name, static_cast<DWORD>(cap), out, &file_part);
    // GetFullPathNameA returns the length without terminator when the path fits, or the size it
    // needs with terminator when it does not, so only n < cap means the whole path was written.
    return n != 0 && n < static_cast<DWORD>(cap);
}

bool free_space(const char* dir, uint64_t* bytes) {
    ULARGE_INTEGER avail, total, free_total;
    if (!GetDiskFreeSpaceExA(dir, &avail, &total, &free_total)) return false;
    *bytes = avail.QuadPart;
    return true;
}

bool folder_writable(const char* dir) {
    DWORD a = GetFileAttributesA(dir);
    // Only the attributes are checked; no file is written to test the folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_READONLY);
}

void show_native_separators(char*) {}

bool current_dir(char* out, int cap) {
    if (cap <= 0) return false;
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(cap), out);
    // Same rule as full_path_name: a result of cap or more is the size needed, not a written path.
    return n != 0 && n < static_cast<DWORD>(cap);
}

bool set_current_dir(const char* name, const char16_t* wide) {
    return (use_wide(wide) ? SetCurrentDirectoryW(as_wchar(wide)) : SetCurrentDirectoryA(name)) != 0;
}

bool temp_path(char* out, int cap) {
    if (cap <= 0) return false;
    DWORD n = GetTempPathA(static_cast<DWORD>(cap), out);
    return n != 0 && n < static_cast<DWORD>(cap);
}

uint64_t utc_to_local(uint64_t utc) {
    FILETIME in = to_win_filetime(utc), out;
    // When the conversion fails, the time comes back unchanged.
    return FileTimeToLocalFileTime(&in, &out) ? from_win_filetime(out) : utc;
}

uint64_t local_to_utc(uint64_t local) {
    FILETIME in = to_win_filetime(local), out;
    return LocalFileTimeToFileTime(&in, &out) ? from_win_filetime(out) : local;
}

SearchHandle find_first(const char* mask, const char16_t* wide_mask, DirEntry* out) {
    HANDLE h;
    // On the NT family only the wide call is used, and a mask with no wide form fails the search.
    if (nt_major_version() != 0) {
        SystemName m(mask, wide_mask, kPlainPathMax, true);
        if (!m.wide()) return kInvalidSearch;
        WIN32_FIND_DATAW d;
        h = FindFirstFileW(m.wide(), &d);
        if (h != INVALID_HANDLE_VALUE) fill_entry(d, out);
    } else {
        char converted[1024];
        const char* m = mask;
        // With no narrow mask, the wide mask is converted into a local buffer of 1024 bytes; with
        // neither, the empty string is searched.
        if (!m || !m[0]) {
            wide_to_ansi(wide_mask ? wide_mask : u"", converted, sizeof converted);
            m = converted;
        }
        WIN32_FIND_DATAA d;
        h = FindFirstFileA(m, &d);
        if (h != INVALID_HANDLE_VALUE) fill_entry(d, out);
    }
    // The search handle is the Win32 handle itself; kInvalidSearch stands for
    // INVALID_HANDLE_VALUE.
    return h == INVALID_HANDLE_VALUE ? kInvalidSearch : reinterpret_cast<SearchHandle>(h);
}

bool find_next(SearchHandle h, DirEntry* out) {
    if (h == kInvalidSearch) return false;
    // Takes the same branch as find_first because the version is cached, so a wide search is
    // always continued with the wide call.
    if (nt_major_version() != 0) {
        WIN32_FIND_DATAW d;
        if (!FindNextFileW(as_handle(h), &d)) return false;
        fill_entry(d, out);
    } else {
        WIN32_FIND_DATAA d;
        if (!FindNextFileA(as_handle(h), &d)) return false;
        fill_entry(d, out);
    }
    return true;
}

void find_close(SearchHandle h) {
    if (h != kInvalidSearch) FindClose(as_handle(h));
}

}  // namespace vok::os
