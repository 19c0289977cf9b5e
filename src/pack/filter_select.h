// Where filters pay: finds x86 code in PE and ELF files and the icons and
// bitmaps in a PE file's resources, 24-bit BMP pixel data, 16-bit PCM WAV
// samples and fixed-width tables, cuts them into blocks the decoder accepts,
// and keeps a filter for a block only when a trial compression of the
// filtered sample comes out smaller. Sound that repeats is left plain for
// the LZ stage to copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/filter_forward.h"

namespace vok {

struct FilterRegion {
    uint64_t start = 0;
    uint64_t length = 0;
};

// Format probes (exposed for tests).
std::vector<FilterRegion> x86_code_regions(const uint8_t* data, size_t size);
// 8-, 24- and 32-bit uncompressed icons and bitmaps in a PE file's
// resources: their pixel rows, in file order, not overlapping.
struct ImageRegion {
    uint64_t start = 0;
    uint64_t length = 0;   // whole rows
    uint32_t stride = 0;   // bytes per row
    uint32_t bpp = 0;      // 8, 24 or 32
};
std::vector<ImageRegion> pe_resource_images(const uint8_t* data, size_t size);
struct BmpLayout {
    bool ok = false;
    uint64_t pixels = 0;   // offset of the pixel rows
    uint32_t stride = 0;   // bytes per row
    uint32_t rows = 0;
};
BmpLayout bmp_layout(const uint8_t* data, size_t size);
struct WavLayout {
    bool ok = false;
    uint64_t samples = 0;  // offset of the sample data
    uint64_t length = 0;
    uint32_t block_align = 0;  // bytes per frame (channels x 2)
};
WavLayout wav_layout(const uint8_t* data, size_t size);

// Blocks to filter in one file, in order, not overlapping.
std::vector<FilterBlock> plan_filters(const uint8_t* data, size_t size);

// Compressed size of a sample with the fastest LZ level (no filters).
size_t trial_size(const uint8_t* data, size_t size);

}  // namespace vok
