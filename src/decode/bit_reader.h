// BitReader: most-significant-bit-first reading over a byte buffer.
//
// The position is a byte index plus the number of bits of that byte already
// consumed. A field of n <= 16 bits is the top n bits of peek16(). The owner
// fills the buffer (the Decompressor's refill appends packed bytes at
// input_end); readers may run a little past input_end before the owner's
// checks stop them, so every buffer handed to a BitReader carries kSlack
// extra bytes behind its capacity.
#pragma once
#include <cstdint>

namespace vok {

class BitReader {
public:
    static constexpr int32_t kBufferSize = 32768;
    // Room behind the data for reads past input_end: at most one item
    // (about 8 bytes) or one level-table header (20 bytes) beyond it, plus
    // the 4-byte word loads of the decoder's hot loop.
    static constexpr int32_t kSlack = 64;

    uint8_t* buffer = nullptr;  // capacity + kSlack bytes, not owned
    int32_t byte_pos = 0;
    int32_t bit_pos = 0;  // 0..7
    int32_t input_end = 0;
    int32_t refill_mark = 0;  // input_end - 30

    // The next 16 bits without consuming them (reads three bytes).
    uint32_t peek16() const {
        const uint8_t* p = buffer + byte_pos;
        uint32_t w = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return (w >> (8 - bit_pos)) & 0xFFFF;
    }
    void skip_bits(int n) {
        int32_t t = bit_pos + n;
        byte_pos += t >> 3;
        bit_pos = t & 7;
    }
    // An n-bit field, n = 1..16, first bit read is the highest.
    uint32_t read_bits(int n) {
        uint32_t v = peek16() >> (16 - n);
        skip_bits(n);
        return v;
    }
    void align() { skip_bits((8 - bit_pos) & 7); }

    // Absolute bit position, the form the decoder's hot loop works with.
    uint32_t bit_position() const { return uint32_t(byte_pos) * 8 + uint32_t(bit_pos); }
    void set_bit_position(uint32_t p) {
        byte_pos = int32_t(p >> 3);
        bit_pos = int32_t(p & 7);
    }
};

}  // namespace vok
