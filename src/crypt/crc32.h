// CRC-32 (reflected polynomial 0xEDB88320) as used by every checksum of the
// archive format: block checksums, file checksums, filter identification.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

// Raw register update: no initial value or final inversion is applied here.
// The standard CRC32 of a buffer is ~crc32_update(0xFFFFFFFF, data, size).
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// The register `crc` carried over `length` zero bytes without an initial
// value: crc32_update(r, b, n) == crc32_update(0, b, n) ^ crc32_shift(r, n).
// One pass over a buffer then serves two registers.
uint32_t crc32_shift(uint32_t crc, uint64_t length);

// Standard CRC32 (initial 0xFFFFFFFF, final inversion).
inline uint32_t crc32(const void* data, size_t size) {
    return ~crc32_update(0xFFFFFFFFu, data, size);
}

}  // namespace vok
