// Secure random bytes on POSIX: getrandom() where it exists (Linux), else
// /dev/urandom.
#include "os/os_random.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace vok::os {

bool secure_random(void* buf, size_t n) {
    unsigned char* p = static_cast<unsigned char*>(buf);
#if defined(__linux__)
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;  // e.g. ENOSYS on an old kernel: fall back below
        }
        p += got;
        n -= size_t(got);
    }
    if (n == 0) return true;
#endif
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(fd);
            return false;
        }
        p += got;
        n -= size_t(got);
    }
    close(fd);
    return true;
}

}  // namespace vok::os
