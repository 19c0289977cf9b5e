#include <windows.h>

#include "os/os_memory.h"

namespace vok::os {

// Whole pages straight from the system (large pages need a privilege that an
// installer does not have).
void* alloc_large(size_t bytes) {
    return VirtualAlloc(nullptr, bytes ? bytes : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void free_large(void* p, size_t) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace vok::os
