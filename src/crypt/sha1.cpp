// SHA-1 context and the portable compression function. The hot loop keeps
// the 16-word schedule window in a local array and the five working
// variables in registers; the SHA-NI kernel in x86/ replaces it when the CPU
// has the instructions.
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/crypt_kernels.h"
#include "crypt/secure_zero.h"

namespace vok {
namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

namespace crypt_detail {

void sha1_compress_portable(uint32_t state[5], const uint8_t* blocks, size_t count, uint8_t* tails) {
    for (; count > 0; count--, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; i++) w[i] = load_be32(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 80; t++) {
            uint32_t wt;
            if (t < 16) {
                wt = w[t];
            } else {
                wt = rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
                w[t & 15] = wt;
            }
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            uint32_t temp = rotl(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = temp;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        if (tails) {
            // After round 79 slot i of the window holds W[64 + i].
            for (int i = 0; i < 16; i++) store_le32(tails + 4 * i, w[i]);
            tails += 64;
        }
    }
}

}  // namespace crypt_detail

void sha1_overwrite_block(uint8_t block[Sha1::kBlockSize]) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
    for (int t = 16; t < 80; t++)
        w[t & 15] = rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
    for (int i = 0; i < 16; i++) store_le32(block + 4 * i, w[i]);
}

Sha1::~Sha1() { secure_zero(this, sizeof *this); }

void Sha1::reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xEFCDAB89u;
    state_[2] = 0x98BADCFEu;
    state_[3] = 0x10325476u;
    state_[4] = 0xC3D2E1F0u;
    count_ = 0;
    std::memset(block_, 0, sizeof block_);
}

void Sha1::update(const void* data, size_t n) { update_impl(static_cast<const uint8_t*>(data), nullptr, n); }

void Sha1::update_in_place(void* data, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(data);
    update_impl(p, preserve_input_ ? nullptr : p, n);
}

// `writable` is data itself when blocks taken from it must carry the
// overwriting mode's mark, else null.
void Sha1::update_impl(const uint8_t* data, uint8_t* writable, size_t n) {
    if (n == 0) return;
    const crypt_detail::Sha1CompressFn compress = crypt_detail::kernels().sha1_compress;
    size_t j = size_t(count_ & 63);
    count_ += n;
    if (j + n < 64) {
        std::memcpy(block_ + j, data, n);
        return;
    }
    size_t i = 64 - j;
    std::memcpy(block_ + j, data, i);
    compress(state_, block_, 1, nullptr);
    // The internal block's content after compression does not matter: every
    // byte of it is written again before it is compressed next.
    size_t whole = (n - i) / 64;
    if (whole) {
        compress(state_, data + i, whole, writable ? writable + i : nullptr);
        i += 64 * whole;
    }
    std::memcpy(block_, data + i, n - i);
}

void Sha1::final(uint32_t digest[5]) {
    uint8_t length[8];
    uint64_t bits = count_ * 8;
    for (int k = 0; k < 8; k++) length[k] = uint8_t(bits >> (56 - 8 * k));
    static const uint8_t kPadding[64] = {0x80};
    size_t j = size_t(count_ & 63);
    size_t pad = j < 56 ? 56 - j : 120 - j;
    update(kPadding, pad);
    update(length, 8);
    for (int k = 0; k < 5; k++) digest[k] = state_[k];
    reset();
}

void Sha1::final_bytes(uint8_t out[kDigestSize]) {
    uint32_t words[5];
    final(words);
    for (int k = 0; k < 5; k++) store_be32(out + 4 * k, words[k]);
}

void Sha1::digest(const void* data, size_t n, uint8_t out[kDigestSize]) {
    Sha1 ctx(true);
    ctx.update(data, n);
    ctx.final_bytes(out);
}

}  // namespace vok
