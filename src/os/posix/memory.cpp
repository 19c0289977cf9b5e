#include <sys/mman.h>

#include <cstdlib>

#include "os/os_memory.h"

namespace vok::os {

void* alloc_large(size_t bytes) {
    constexpr size_t kHuge = size_t{1} << 21;
    void* p = nullptr;
    if (posix_memalign(&p, kHuge, bytes ? bytes : 1) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= kHuge) madvise(p, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
#endif
    return p;
}

void free_large(void* p, size_t) { std::free(p); }

}  // namespace vok::os
