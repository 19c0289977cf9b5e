// OS seam: large memory blocks (the context model's heap, touched at random,
// and the decoder's window, which every output byte passes through): fresh
// zeroed pages, aligned to 2 MiB and backed by huge pages where the system
// offers them, which saves most TLB misses and page faults.
#pragma once
#include <cstddef>

namespace vok::os {

// Zeroed memory, or null on failure.
void* alloc_large(size_t bytes);
// `bytes` is the size given to alloc_large.
void free_large(void* p, size_t bytes);

}  // namespace vok::os
