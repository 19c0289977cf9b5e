// Most-significant-bit-first bit output into a byte vector, the order the
// decoder's BitReader reads.
#pragma once
#include <cstdint>
#include <vector>

namespace vok::pack {

class LzBitWriter {
public:
    explicit LzBitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Appends the low n bits of value (n <= 32), highest first.
    void put(uint32_t value, int n) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (uint64_t(value) & ((uint64_t(1) << n) - 1));
        fill_ += n;
        while (fill_ >= 8) {
            fill_ -= 8;
            out_.push_back(uint8_t(acc_ >> fill_));
        }
    }
    // Pads the last byte with zero bits.
    void flush() {
        if (fill_ > 0) put(0, 8 - fill_);
    }
    uint64_t bit_count() const { return uint64_t(out_.size()) * 8 + uint64_t(fill_); }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int fill_ = 0;
};

}  // namespace vok::pack
