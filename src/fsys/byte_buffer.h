// ByteBuffer: a growable array of bytes (or of 16-bit units, WideBuffer).
// Growth: capacity + capacity / 4 + 32, or the needed length when larger.
// A failed allocation is fatal; memory is freed when cleared or destroyed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/fatal.h"

namespace vok {

template <typename T>
class GrowBuffer {
public:
    GrowBuffer() = default;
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

    // Sets the length; growing beyond the capacity reallocates. New elements are zero.
    void resize(size_t n) {
        if (n > cap_) reserve_for(n);
        if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    void append(const T* p, size_t n) {
        size_t old = size_;
        if (old + n > cap_) reserve_for(old + n);
        if (n) std::memcpy(data_ + old, p, n * sizeof(T));
        size_ = old + n;
    }
    void push_back(T v) { append(&v, 1); }
    void clear() {
        std::free(data_);
        data_ = nullptr;
        size_ = cap_ = 0;
    }

private:
    void reserve_for(size_t needed) {
        size_t grown = cap_ + cap_ / 4 + 32;
        size_t cap = grown > needed ? grown : needed;
        data_ = static_cast<T*>(checked_realloc(data_, cap * sizeof(T)));
        cap_ = cap;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

using ByteBuffer = GrowBuffer<uint8_t>;
using WideBuffer = GrowBuffer<char16_t>;

}  // namespace vok
