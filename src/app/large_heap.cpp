#include "app/large_heap.h"

#include <atomic>

#include "decode/lz_format.h"
#include "os/os_memory.h"

namespace vok {
namespace {

// One decoder window handed back zeroed, kept for the next decoder of the
// process: a run that tests many small archives one after another (or the
// comment reader before the extraction) then maps the window once. One slot,
// taken and filled atomically: decoders on several threads each get their
// own block.
std::atomic<void*> g_kept_window{nullptr};

void* allocate(size_t bytes) {
    if (bytes == lz::kWindowSize) {
        if (void* p = g_kept_window.exchange(nullptr)) return p;
    }
    return os::alloc_large(bytes);
}

void release_zeroed(void* p, size_t bytes) {
    void* empty = nullptr;
    if (p && bytes == lz::kWindowSize && g_kept_window.compare_exchange_strong(empty, p)) return;
    os::free_large(p, bytes);
}

const BlockAllocator kLargeBlocks = {allocate, os::free_large, release_zeroed};

}  // namespace

const BlockAllocator& large_blocks() { return kLargeBlocks; }

}  // namespace vok
