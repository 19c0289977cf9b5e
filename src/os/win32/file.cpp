// Win32 files: the file seam over CreateFile, ReadFile, WriteFile and
// SetFilePointer, in the ANSI or the Unicode variant (the extended form for
// a path longer than the plain calls take).
#include <windows.h>

#include "os/os_file.h"
#include "os/win32/win32_names.h"

namespace vok::os {
namespace {

// When SystemName yields a wide name, the Unicode call gets it; otherwise the ANSI call gets the
// narrow name unchanged.
HANDLE create(const char* name, const char16_t* wide, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    SystemName n(name, wide);
    if (n.wide()) return CreateFileW(n.wide(), access, share, nullptr, disposition, flags, nullptr);
    return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

// Failure comes back as kInvalidHandle, so callers test one seam value rather than the Win32 one.
Handle to_seam(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<Handle>(h); }

// ReadFile and WriteFile take 32-bit counts: larger requests go in pieces.
constexpr int64_t kMaxChunk = 0x40000000;

}  // namespace

// Only an existing file opens; other openers may always read and may also write when share_write
// is set; the sequential-scan flag is a caching hint.
Handle open_file(const char* name, const char16_t* wide, bool for_update, bool share_write) {
    DWORD access = GENERIC_READ | (for_update ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_READ | (share_write ? FILE_SHARE_WRITE : 0);
    return to_seam(create(name, wide, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
}

// CREATE_ALWAYS empties a file that already exists; others may read it while it is written.
Handle create_file(const char* name, const char16_t* wide) {
    return to_seam(create(name, wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0));
}

bool close_file(Handle h) { return CloseHandle(as_handle(h)) != 0; }

// Returns -1 only when the very first ReadFile fails; a failure after some bytes gives the count
// read so far. A request of 0x50000000 bytes goes as 0x40000000, then 0x10000000.
int64_t read_file(Handle h, void* buf, int64_t size) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    do {
        int64_t want = size - done < kMaxChunk ? size - done : kMaxChunk;
        DWORD got = 0;
        if (!ReadFile(as_handle(h), p + done, static_cast<DWORD>(want), &got, nullptr)) return done ? done : -1;
        done += got;
        // A short read ends the loop at once, so the result may be smaller than size without an
        // error.
        if (got < want) break;  // the end of the file, or what a device had
    } while (done < size);
    return done;
}

// *written is set on every path to the bytes actually written, also when false is returned; a
// write that puts nothing also counts as failure, which keeps the loop from spinning.
bool write_file(Handle h, const void* buf, int64_t size, int64_t* written) {
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buf);
    while (done < size) {
        int64_t want = size - done < kMaxChunk ? size - done : kMaxChunk;
        DWORD put = 0;
        BOOL ok = WriteFile(as_handle(h), p + done, static_cast<DWORD>(want), &put, nullptr);
        done += put;
        if (!ok || put == 0) {
            *written = done;
            return false;
        }
    }
    *written = done;
    return true;
}

bool seek_file(Handle h, int64_t offset, SeekOrigin origin) {
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    // The 64-bit offset is split: its upper 32 bits go through high, its lower 32 bits as the
    // distance argument.
    LONG high = static_cast<LONG>(offset >> 32);
    // A low part of 0xFFFFFFFF is a valid result: only the error code tells.
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(as_handle(h), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

int64_t tell_file(Handle h) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(as_handle(h), 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    // high goes through DWORD first so a negative LONG is not sign-extended into the upper half.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<DWORD>(high)) << 32 | low);
}

bool truncate_file(Handle h) { return SetEndOfFile(as_handle(h)) != 0; }

bool is_device(Handle h) {
    DWORD type = GetFileType(as_handle(h));
    // Character devices such as consoles and pipes both count as devices.
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool set_file_times(Handle h, const uint64_t* mtime, const uint64_t* ctime, const uint64_t* atime) {
    FILETIME m, c, a;
    if (mtime) m = to_win_filetime(*mtime);
    if (ctime) c = to_win_filetime(*ctime);
    if (atime) a = to_win_filetime(*atime);
    // SetFileTime takes creation, access and write times in that order; a null pointer leaves that
    // time as it is.
    return SetFileTime(as_handle(h), ctime ? &c : nullptr, atime ? &a : nullptr, mtime ? &m : nullptr) != 0;
}

Handle standard_output() {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    // A null handle, for a process with no standard output, counts as invalid too.
    return h && h != INVALID_HANDLE_VALUE ? reinterpret_cast<Handle>(h) : kInvalidHandle;
}

uint32_t last_error() { return GetLastError(); }
void set_last_error(uint32_t e) { SetLastError(e); }

}  // namespace vok::os
