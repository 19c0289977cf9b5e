// The two ends of a codec: packed bytes come from a PackedSource and unpacked
// bytes go to an UnpackedSink. The codec knows nothing of files, archives or
// encryption; the data pipe of the extraction implements both ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Packed bytes held in memory: all of [data, data + size), then 0.
class MemorySource final : public PackedSource {
public:
    MemorySource() = default;
    MemorySource(const uint8_t* data, size_t size) { reset(data, size); }
    // Starts over with other bytes (or the same ones again).
    void reset(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
        pos_ = 0;
    }
    int read_packed(uint8_t* dst, int count) override {
        size_t n = size_ - pos_ < size_t(count) ? size_ - pos_ : size_t(count);
        if (n) std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return int(n);
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

class UnpackedSink {
public:
    // Receives decoded bytes in order. Failures are the sink's own business.
    virtual void write_unpacked(const uint8_t* data, size_t count) = 0;

protected:
    ~UnpackedSink() = default;
};

}  // namespace vok
