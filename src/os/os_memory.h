// OS seam: large memory blocks for data that is touched at random (the
// context model's heap): aligned to 2 MiB and backed by huge pages where the
// system offers them, which saves most TLB misses and page faults.
#pragma once
#include <cstddef>

namespace vok::os {

// Null on failure.
void* alloc_large(size_t bytes);
void free_large(void* p, size_t bytes);

}  // namespace vok::os
