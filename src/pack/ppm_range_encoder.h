// PpmRangeEncoder: the encoding twin of PpmRangeDecoder. No carry ever
// reaches bytes already written because the range is cut back whenever its
// top byte would straddle a boundary; the decoder mirrors every cut, so it
// consumes exactly the bytes written here (4 at start, 1 per shift).
#pragma once
#include <cstdint>
#include <vector>

#include "decode/ppm_model.h"
#include "decode/ppm_range_decoder.h"

namespace vok {

class PpmRangeEncoder {
public:
    explicit PpmRangeEncoder(std::vector<uint8_t>& out) : out_(out) {}
    void encode(uint32_t start, uint32_t size, uint32_t total) {
        range_ /= total;
        low_ += start * range_;
        range_ *= size;
    }
    void encode_bit(uint32_t size0, int bit) {
        range_ >>= PpmModel::kBinBits;
        if (bit == 0) {
            range_ *= size0;
        } else {
            low_ += range_ * size0;
            range_ *= (1u << PpmModel::kBinBits) - size0;
        }
    }
    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kPpmRangeTop) {
                if (range_ >= kPpmRangeBottom) break;
                range_ = (0 - low_) & (kPpmRangeBottom - 1);
            }
            out_.push_back(uint8_t(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }
    // Writes the four bytes of low the decoder reads ahead.
    void flush() {
        for (int i = 0; i < 4; i++) {
            out_.push_back(uint8_t(low_ >> 24));
            low_ <<= 8;
        }
    }

private:
    std::vector<uint8_t>& out_;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
};

}  // namespace vok
