// The two ends of a codec: packed bytes come from a PackedSource and unpacked
// bytes go to an UnpackedSink. The codec knows nothing of files, archives or
// encryption; the data pipe of the extraction implements both ends.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

class PackedSource {
public:
    // Stores up to `count` packed bytes at `dst`. Returns the number stored,
    // 0 when the entry's packed data is exhausted, or -1 after a failure.
    // The decoder asks for multiples of 16 bytes (decryption works on whole
    // 16-byte units in place, so `dst` has room for a rounded-up count).
    virtual int read_packed(uint8_t* dst, int count) = 0;

protected:
    ~PackedSource() = default;
};

class UnpackedSink {
public:
    // Receives decoded bytes in order. Failures are the sink's own business.
    virtual void write_unpacked(const uint8_t* data, size_t count) = 0;

protected:
    ~UnpackedSink() = default;
};

}  // namespace vok
