// The system's large-block memory (huge pages where offered) as the
// allocator of a decoder's window and context-model heaps. The module and
// the archiver hand it to every Decompressor they make.
#pragma once

#include "decode/codec_io.h"

namespace vok {

const BlockAllocator& large_blocks();

}  // namespace vok
