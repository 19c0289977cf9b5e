// POSIX files: the Win32-shaped file seam over open/read/write/lseek.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/os_file.h"
#include "os/posix/posix_path.h"

namespace vok::os {

namespace {

// An open file held in memory (fuzz builds): which slot, where.
struct MemoryOpen {
    // slot indexes g_memory_files, and -1 marks a free open entry; both memory_open and
    // open_memory_file test for it. pos may lie past the file's end after a seek.
    int slot = -1;
    int64_t pos = 0;
};

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The name is stored after the same PosixPath conversion open_file applies, so a plain strcmp
// finds it; an empty name leaves the slot unmatched. data is not copied, so it must outlive every
// open of the slot.
struct MemoryFile {
    char name[1024] = {};
    const uint8_t* data = nullptr;
    int64_t size = 0;
};
MemoryFile g_memory_files[kMemoryFileSlots];
// At most 16 memory files can be open at once; a 17th open gets kInvalidHandle with errno EMFILE.
MemoryOpen g_memory_opens[16];
// Handles of memory files lie far above any descriptor.
constexpr Handle kMemoryHandleBase = Handle(1) << 40;

// An ordinary descriptor lies below kMemoryHandleBase, so i is negative and the call falls through
// to the descriptor path; a handle of a closed entry (slot -1) also gives null.
MemoryOpen* memory_open(Handle h) {
    Handle i = h - kMemoryHandleBase;
    return i >= 0 && i < Handle(sizeof g_memory_opens / sizeof g_memory_opens[0]) && g_memory_opens[i].slot >= 0
               ? &g_memory_opens[i]
               : nullptr;
}
const MemoryFile& memory_file(const MemoryOpen& m) { return g_memory_files[m.slot]; }

// False when `path` is no memory file; else *h is its new handle, or
// kInvalidHandle when every open slot is taken.
bool open_memory_file(const char* path, Handle* h) {
    for (int slot = 0; slot < kMemoryFileSlots; slot++) {
        if (!g_memory_files[slot].name[0] || std::strcmp(g_memory_files[slot].name, path) != 0) continue;
        *h = kInvalidHandle;
        // errno is set before the search for a free entry, so a caller that finds kInvalidHandle
        // reads EMFILE from last_error.
        errno = EMFILE;
        for (MemoryOpen& m : g_memory_opens)
            if (m.slot < 0) {
                m.slot = slot;
                m.pos = 0;
                *h = kMemoryHandleBase + (&m - g_memory_opens);
                break;
            }
        return true;
    }
    return false;
}
#else
struct MemoryFile {
    const uint8_t* data;
    int64_t size;
};
constexpr MemoryOpen* memory_open(Handle) { return nullptr; }
const MemoryFile& memory_file(const MemoryOpen&) {
    static const MemoryFile none{};
    return none;
}
#endif

}  // namespace

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// A slot out of range is ignored. A null name empties the slot's name, so later opens no longer
// find it.
void set_memory_file(int slot, const char* name, const uint8_t* data, int64_t size) {
    if (slot < 0 || slot >= kMemoryFileSlots) return;
    MemoryFile& f = g_memory_files[slot];
    f.name[0] = 0;
    if (name) {
        PosixPath p(name, nullptr);
        std::snprintf(f.name, sizeof f.name, "%s", p.c_str());
    }
    f.data = data;
    f.size = size;
}
#endif

// In fuzz builds a memory file of the same converted name wins over the disk. O_CLOEXEC keeps the
// descriptor out of spawned programs. A folder opens read-only on POSIX, so fstat rejects it with
// EISDIR and open_file only ever returns files.
Handle open_file(const char* name, const char16_t* wide, bool for_update, bool) {
    PosixPath p(name, wide);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (Handle h; open_memory_file(p.c_str(), &h)) return h;
#endif
    int fd = ::open(p.c_str(), (for_update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return kInvalidHandle;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return kInvalidHandle;
    }
    return fd;
}

Handle create_file(const char* name, const char16_t* wide) {
    PosixPath p(name, wide);
    // 0666 is reduced by the process umask; an existing file is cut to zero length.
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kInvalidHandle : fd;
}

bool close_file(Handle h) {
    if (MemoryOpen* m = memory_open(h)) {
        m->slot = -1;
        return true;
    }
    return ::close(static_cast<int>(h)) == 0;
}

// Reads until `size` bytes are in or end of file, joining the short reads of pipes and terminals
// and retrying EINTR; an error gives -1 even when some bytes had already arrived.
int64_t read_file(Handle h, void* buf, int64_t size) {
    if (MemoryOpen* m = memory_open(h)) {
        // As a read from a memory file system: a range whose end passes the
        // largest offset fails, reading past the end gives nothing.
        if (size > 0 && m->pos > INT64_MAX - size) {
            errno = EINVAL;
            return -1;
        }
        const MemoryFile& f = memory_file(*m);
        // With f.size 100, pos 90 and size 50, n is 10; with pos 120, n is 0 and pos stays 120.
        int64_t n = m->pos < f.size ? std::min(size, f.size - m->pos) : 0;
        if (n > 0) std::memcpy(buf, f.data + m->pos, static_cast<size_t>(n));
        m->pos += n;
        return n;
    }
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < size) {
        ssize_t n = ::read(static_cast<int>(h), p + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Memory files are read-only (EBADF). Partial writes are repeated until all is written; on an
// error *written tells how many bytes did go out.
bool write_file(Handle h, const void* buf, int64_t size, int64_t* written) {
    if (memory_open(h)) {
        *written = 0;
        errno = EBADF;
        return false;
    }
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buf);
    while (done < size) {
        ssize_t n = ::write(static_cast<int>(h), p + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *written = done;
            return false;
        }
        done += n;
    }
    *written = done;
    return true;
}

bool seek_file(Handle h, int64_t offset, SeekOrigin origin) {
    if (MemoryOpen* m = memory_open(h)) {
        // As lseek: any position from 0 on, also past the end.
        int64_t from = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? m->pos : memory_file(*m).size;
        int64_t to;
        // The target is checked for overflow and for a negative position, which lseek would also
        // refuse.
        if (__builtin_add_overflow(from, offset, &to) || to < 0) {
            errno = to < 0 ? EINVAL : EOVERFLOW;
            return false;
        }
        m->pos = to;
        return true;
    }
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return ::lseek(static_cast<int>(h), offset, whence) >= 0;
}

int64_t tell_file(Handle h) {
    if (MemoryOpen* m = memory_open(h)) return m->pos;
    return ::lseek(static_cast<int>(h), 0, SEEK_CUR);
}

// Cuts the file at its current position, so callers seek to the wanted end first.
bool truncate_file(Handle h) {
    if (memory_open(h)) {
        errno = EBADF;
        return false;
    }
    off_t pos = ::lseek(static_cast<int>(h), 0, SEEK_CUR);
    return pos >= 0 && ::ftruncate(static_cast<int>(h), pos) == 0;
}

// Character devices, pipes and sockets count as devices; regular files, folders and a descriptor
// fstat fails on do not.
bool is_device(Handle h) {
    if (memory_open(h)) return false;
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Floors toward earlier time: ft = kEpochDelta + 15 gives 0 s and 1500 ns; ft = kEpochDelta - 5
// gives v = -5, so rem becomes 9999995 and sec -1, i.e. 999999500 ns before 1970.
static struct timespec to_timespec(uint64_t ft) {
    // 100-ns units since 1601 -> seconds since 1970.
    constexpr uint64_t kEpochDelta = 116444736000000000ull;
    struct timespec ts;
    int64_t v = static_cast<int64_t>(ft - kEpochDelta);
    int64_t sec = v / 10000000;
    int64_t rem = v % 10000000;
    if (rem < 0) {
        rem += 10000000;
        sec -= 1;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return ts;
}

// UTIME_OMIT leaves a time whose pointer is null unchanged; memory files accept the call and keep
// nothing.
bool set_file_times(Handle h, const uint64_t* mtime, const uint64_t*, const uint64_t* atime) {
    if (memory_open(h)) return true;
    // POSIX has no settable creation time; it is ignored.
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1] = ts[0];
    if (atime) ts[0] = to_timespec(*atime);
    if (mtime) ts[1] = to_timespec(*mtime);
    return futimens(static_cast<int>(h), ts) == 0;
}

Handle standard_output() { return 1; }

// errno is handed out as the error code, so callers see POSIX values here.
uint32_t last_error() { return static_cast<uint32_t>(errno); }
void set_last_error(uint32_t e) { errno = static_cast<int>(e); }

}  // namespace vok::os
