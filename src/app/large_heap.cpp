#include "app/large_heap.h"

#include "os/os_memory.h"

namespace vok {
namespace {

const BlockAllocator kLargeBlocks = {os::alloc_large, os::free_large};

}  // namespace

const BlockAllocator& large_blocks() { return kLargeBlocks; }

}  // namespace vok
