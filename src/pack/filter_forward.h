// Forward transforms: what the encoder does to a block so that the decoder's
// filter (filter_standard.h) gives the original bytes back. Each transform
// is checked by running the decoder's routine on its result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/filter_standard.h"

namespace vok {

// One filtered block of a file.
struct FilterBlock {
    uint64_t start = 0;    // offset in the file (also the file position the decoder passes)
    uint32_t length = 0;
    StandardFilter filter = kFilterNone;
    uint32_t r0 = 0;       // channels, or width + 3 for rgb_predict
    uint32_t r1 = 0;       // rgb_predict: position of the first red byte
};

// Transforms `length` bytes at `data` (the block's original bytes) in place.
// False when the block cannot be represented (it is then left unchanged).
bool filter_forward(uint8_t* data, const FilterBlock& b);

// The single transforms, without the check.
void x86_forward(uint8_t* data, uint32_t length, uint32_t file_pos, bool jumps);
void byte_delta_forward(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t channels);
void rgb_forward(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t r0, uint32_t red_pos);
void audio_forward(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t channels);

}  // namespace vok
