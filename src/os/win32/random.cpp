// Secure random bytes on Windows: RtlGenRandom (exported by advapi32 as
// SystemFunction036), present on every version the module supports.
#include <windows.h>

#include "os/os_random.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace vok::os {

bool secure_random(void* buf, size_t n) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ULONG chunk = n > 0x10000000u ? 0x10000000u : ULONG(n);
        if (!SystemFunction036(p, chunk)) return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace vok::os
