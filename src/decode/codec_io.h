// What a codec is given: packed bytes come from a PackedSource, unpacked
// bytes go to an UnpackedSink, and large blocks of memory come from a
// BlockAllocator. The codec knows nothing of files, archives or encryption;
// the data pipe of the extraction implements both ends.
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

// Where a decoder's blocks come from: the window, the input buffer, the
// filter machine's memory and the context model's heap. allocate() returns
// zeroed memory, or nullptr when there is none (the decoder then reports out
// of memory and stops; it never ends the process); release() takes the block
// back with the size it was asked for. Plain function pointers: the module
// has no use for state here, and a platform layer can hand out huge pages
// (the model touches its heap at random and the window takes every output
// byte, so far fewer TLB misses and page faults make a measurable
// difference on large models and long files).
//
// release_zeroed, where given, takes back a block whose bytes are all zero
// again (its user cleared what it wrote, e.g. the few kilobytes of the
// window that a small file touched): the allocator may hand it out again from
// allocate() as it is. Mapping and unmapping a fresh 4 MiB costs far more
// than such a file's decoding.
struct BlockAllocator {
    void* (*allocate)(size_t bytes);
    void (*release)(void* p, size_t bytes);
    void (*release_zeroed)(void* p, size_t bytes) = nullptr;
};

// calloc and free.
extern const BlockAllocator kSystemBlocks;

class UnpackedSink {
public:
    // Receives decoded bytes in order. Failures are the sink's own business.
    virtual void write_unpacked(const uint8_t* data, size_t count) = 0;

protected:
    ~UnpackedSink() = default;
};

}  // namespace vok
