// PpmRangeDecoder: the carry-less range decoder under PPM blocks.
//
// low, code and range are 32-bit; instead of propagating carries the coder
// shrinks the range whenever its top byte would straddle a boundary, so the
// decoder only has to track low alongside code. Bytes come from a Source
// with `uint8_t next_byte()` (the packed stream, read byte-wise).
#pragma once
#include <cstdint>

namespace vok {

inline constexpr uint32_t kPpmRangeTop = 1u << 24;
inline constexpr uint32_t kPpmRangeBottom = 1u << 15;

template <class Source>
class PpmRangeDecoder {
public:
    explicit PpmRangeDecoder(Source& src) : src_(src) {}

    void init() {
        low_ = 0;
        code_ = 0;
        range_ = 0xFFFFFFFF;
        for (int i = 0; i < 4; i++) code_ = (code_ << 8) | src_.next_byte();
    }
    uint32_t get_count(uint32_t total) {
        range_ /= total;
        // Only a corrupt model state can make total exceed the range.
        if (range_ == 0) return total;
        return (code_ - low_) / range_;
    }
    // (code - low) / r < size0 is tested as code - low < r * size0, which is
    // the same for integers and spares a division on the path of every
    // binary context (r * size0 < 2^32: r < 2^18, size0 < 2^14).
    int decode_bit(uint32_t size0) {
        range_ >>= 14;
        uint32_t bound = range_ * size0;
        if (code_ - low_ < bound) {
            range_ = bound;
            return 0;
        }
        low_ += bound;
        range_ *= (1u << 14) - size0;
        return 1;
    }
    void decode(uint32_t start, uint32_t size) {
        low_ += start * range_;
        range_ *= size;
    }
    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kPpmRangeTop) {
                if (range_ >= kPpmRangeBottom) break;
                range_ = (0 - low_) & (kPpmRangeBottom - 1);
            }
            code_ = (code_ << 8) | src_.next_byte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

private:
    Source& src_;
    uint32_t low_ = 0;
    uint32_t code_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
};

}  // namespace vok
