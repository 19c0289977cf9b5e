#include "app/large_heap.h"

#include "decode/ppm_allocator.h"
#include "os/os_memory.h"

namespace vok {
namespace {

const PpmHeapSource kLargeHeap = {os::alloc_large, os::free_large};

}  // namespace

void install_large_heap() { set_ppm_heap_source(&kLargeHeap); }

}  // namespace vok
