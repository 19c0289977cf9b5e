// ByteBuffer: a growable array of bytes (or of 16-bit units, WideBuffer).
// Growth: capacity + capacity / 4 + 32, or the needed length when larger.
// A failed allocation is a result: resize, append and push_back return false
// and leave the buffer as it was. Memory is freed when cleared or destroyed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vok {

template <typename T>
class GrowBuffer {
public:
    GrowBuffer() = default;
    // n zero elements; when that much memory is not to be had the buffer is
    // empty instead (size() == 0), so callers check size().
    explicit GrowBuffer(size_t n) { resize(n); }
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    GrowBuffer(GrowBuffer&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
        o.data_ = nullptr;
        o.size_ = o.cap_ = 0;
    }
    GrowBuffer& operator=(GrowBuffer&& o) noexcept {
        if (this != &o) {
            clear();
            data_ = o.data_;
            size_ = o.size_;
            cap_ = o.cap_;
            o.data_ = nullptr;
            o.size_ = o.cap_ = 0;
        }
        return *this;
    }
    ~GrowBuffer() { clear(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    // Sets the length; growing beyond the capacity reallocates. New elements
    // are zero. Shrinking always succeeds.
    bool resize(size_t n) {
        if (n > cap_ && !reserve_for(n)) return false;
        if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(T));
        size_ = n;
        return true;
    }
    bool append(const T* p, size_t n) {
        size_t old = size_;
        if (n > cap_ - old && !reserve_for(old, n)) return false;
        if (n) std::memcpy(data_ + old, p, n * sizeof(T));
        size_ = old + n;
        return true;
    }
    bool push_back(T v) { return append(&v, 1); }
    void clear() {
        std::free(data_);
        data_ = nullptr;
        size_ = cap_ = 0;
    }

private:
    // Room for `have + more` elements. False, with nothing changed, when the
    // count or its size in bytes overflows or realloc fails (a failed
    // realloc leaves the old block in place).
    bool reserve_for(size_t have, size_t more = 0) {
        constexpr size_t kMaxCount = SIZE_MAX / sizeof(T);
        if (have > kMaxCount || more > kMaxCount - have) return false;
        size_t needed = have + more;
        size_t grown = cap_ + cap_ / 4 + 32;
        if (grown < cap_ || grown > kMaxCount) grown = kMaxCount;
        size_t cap = grown > needed ? grown : needed;
        T* p = static_cast<T*>(std::realloc(data_, cap * sizeof(T)));
        if (!p && cap > needed) {
            // The headroom may be what does not fit: try the bare need.
            cap = needed;
            p = static_cast<T*>(std::realloc(data_, cap * sizeof(T)));
        }
        if (!p) return false;
        data_ = p;
        cap_ = cap;
        return true;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

using ByteBuffer = GrowBuffer<uint8_t>;
using WideBuffer = GrowBuffer<char16_t>;

}  // namespace vok
