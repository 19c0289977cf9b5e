#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "os/os_memory.h"

namespace vok::os {

namespace {

constexpr size_t kHuge = size_t{1} << 21;
constexpr size_t kSmall = size_t{1} << 12;
// Blocks below this come from the C heap: a decoder's input buffer (32 KiB)
// would otherwise cost a mapping, its page faults and an unmapping per
// extraction, several times its decoding of a small file.
constexpr size_t kHeapBelow = size_t{1} << 17;

size_t round_up(size_t n, size_t unit) { return (n + unit - 1) & ~(unit - 1); }

}  // namespace

// Fresh anonymous pages (zeroed, and returned to the system by free_large),
// starting on a 2 MiB boundary (a mapping one huge page larger than asked,
// trimmed) so that every whole 2 MiB of the block can be a huge page. A part
// beyond the last whole 2 MiB (the model's few tail bytes, say) keeps small
// pages: as a huge page, touching it would make 2 MiB resident. Small blocks
// (below kHeapBelow) are the C heap's, zeroed by calloc.
void* alloc_large(size_t bytes) {
    if (bytes < kHeapBelow) return std::calloc(bytes ? bytes : 1, 1);
    size_t size = round_up(bytes ? bytes : 1, kSmall);
    void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = round_up(start, kHuge);
    if (aligned != start) munmap(raw, aligned - start);
    size_t tail = (start + size + kHuge) - (aligned + size);
    if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    if (size_t whole = size & ~(kHuge - 1)) madvise(p, whole, MADV_HUGEPAGE);
#endif
    return p;
}

void free_large(void* p, size_t bytes) {
    if (bytes < kHeapBelow) {
        std::free(p);
        return;
    }
    if (p) munmap(p, round_up(bytes ? bytes : 1, kSmall));
}

}  // namespace vok::os
