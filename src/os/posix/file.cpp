// POSIX files: the Win32-shaped file seam over open/read/write/lseek.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/os_file.h"
#include "os/posix/posix_path.h"

namespace vok::os {

Handle open_file(const char* name, const char16_t* wide, bool for_update, bool) {
    PosixPath p(name, wide);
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
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kInvalidHandle : fd;
}

bool close_file(Handle h) { return ::close(static_cast<int>(h)) == 0; }

int64_t read_file(Handle h, void* buf, int64_t size) {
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

bool write_file(Handle h, const void* buf, int64_t size, int64_t* written) {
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
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return ::lseek(static_cast<int>(h), offset, whence) >= 0;
}

int64_t tell_file(Handle h) { return ::lseek(static_cast<int>(h), 0, SEEK_CUR); }

bool truncate_file(Handle h) {
    off_t pos = ::lseek(static_cast<int>(h), 0, SEEK_CUR);
    return pos >= 0 && ::ftruncate(static_cast<int>(h), pos) == 0;
}

bool is_device(Handle h) {
    struct stat st;
    if (fstat(static_cast<int>(h), &st) != 0) return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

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

bool set_file_times(Handle h, const uint64_t* mtime, const uint64_t*, const uint64_t* atime) {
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

uint32_t last_error() { return static_cast<uint32_t>(errno); }
void set_last_error(uint32_t e) { errno = static_cast<int>(e); }

}  // namespace vok::os
