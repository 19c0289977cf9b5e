// POSIX has neither security descriptors nor alternate data streams: the
// extras of an NTFS file are not restored and not archived here.
#include "os/os_security.h"

namespace vok::os {

bool enable_security_privileges() { return false; }
bool set_file_security(const char*, const char16_t*, const uint8_t*, size_t, bool) { return false; }
bool volume_has_streams(const char*, const char16_t*) { return false; }
bool get_file_security(const char16_t*, uint8_t*, size_t, size_t* size) {
    *size = 0;
    return false;
}
bool list_streams(const char16_t*, StreamFound, void*) { return false; }

}  // namespace vok::os
