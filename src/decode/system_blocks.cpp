// kSystemBlocks: the C library's heap as a BlockAllocator.
#include <cstdlib>

#include "decode/codec_io.h"

namespace vok {

namespace {

// calloc maps large blocks fresh from the system (already zero) instead of
// clearing them.
void* system_allocate(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }
void system_release(void* p, size_t) { std::free(p); }

}  // namespace

const BlockAllocator kSystemBlocks = {system_allocate, system_release};

}  // namespace vok
