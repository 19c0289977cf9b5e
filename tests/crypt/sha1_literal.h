// A second SHA-1 for the tests, transcribed step by step from the textual
// description of the in-place variant rather than tuned: the block is the
// work area, its words are replaced by their big-endian readings, and each
// schedule word W[t], t >= 16, is written over word t mod 16. With
// preserve_input the block is first copied. Used as the reference for the
// key derivation's older mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vok::crypt_test {

class LiteralSha1 {
public:
    explicit LiteralSha1(bool preserve_input) : preserve_(preserve_input) {}

    static uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    // Compresses `block` in place (the caller's bytes change).
    static void compress_in_place(uint32_t h[5], uint8_t* block) {
        uint32_t word[16];
        for (int i = 0; i < 16; i++) {
            word[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
                      uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; t++) {
            if (t >= 16)
                word[t % 16] = rol(word[(t + 13) % 16] ^ word[(t + 8) % 16] ^ word[(t + 2) % 16] ^ word[t % 16], 1);
            uint32_t f = t < 20 ? (d ^ (b & (c ^ d))) : t < 40 ? (b ^ c ^ d) : t < 60 ? ((b & c) | (d & (b | c))) : (b ^ c ^ d);
            uint32_t k = t < 20 ? 0x5A827999u : t < 40 ? 0x6ED9EBA1u : t < 60 ? 0x8F1BBCDCu : 0xCA62C1D6u;
            uint32_t tmp = rol(a, 5) + f + e + k + word[t % 16];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = tmp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        for (int i = 0; i < 16; i++)
            for (int k = 0; k < 4; k++) block[4 * i + k] = uint8_t(word[i] >> (8 * k));
    }

    static void overwrite_block(uint8_t* block) {
        uint32_t h[5] = {};
        compress_in_place(h, block);
    }

    void compress(uint8_t* block) {
        if (preserve_) {
            uint8_t work[64];
            std::memcpy(work, block, 64);
            compress_in_place(h_, work);
        } else {
            compress_in_place(h_, block);
        }
    }

    void update(uint8_t* data, size_t n) {
        if (n == 0) return;
        size_t j = size_t(count_ % 64);
        count_ += n;
        size_t i = 0;
        if (j + n >= 64) {
            std::memcpy(buf_ + j, data, 64 - j);
            compress(buf_);
            for (i = 64 - j; i + 64 <= n; i += 64) compress(data + i);
            j = 0;
        }
        std::memcpy(buf_ + j, data + i, n - i);
    }
    void final_words(uint32_t out[5]) {
        uint64_t bits = count_ * 8;
        uint8_t pad = 0x80;
        update(&pad, 1);
        uint8_t zero = 0;
        while (count_ % 64 != 56) update(&zero, 1);
        uint8_t len[8];
        for (int k = 0; k < 8; k++) len[k] = uint8_t(bits >> (56 - 8 * k));
        update(len, 8);
        std::memcpy(out, h_, sizeof h_);
    }
    void final_bytes(uint8_t out[20]) {
        uint32_t w[5];
        final_words(w);
        for (int i = 0; i < 20; i++) out[i] = uint8_t(w[i / 4] >> (24 - 8 * (i % 4)));
    }

private:
    bool preserve_;
    uint32_t h_[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint64_t count_ = 0;
    uint8_t buf_[64] = {};
};

}  // namespace vok::crypt_test
