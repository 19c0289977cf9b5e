// Portable AES-128. State columns are held as little-endian 32-bit words
// (byte r of a word is row r), so a round is four table lookups per column
// with byte rotations standing in for the three further tables; this keeps
// the module's tables at 2.5 KiB. All tables are built at compile time from
// the field arithmetic of GF(2^8) and checked against FIPS-197 values below.
#include "crypt/aes.h"

#include <array>
#include <cstring>

#include "crypt/crypt_kernels.h"
#include "crypt/secure_zero.h"

namespace vok {
namespace {

constexpr uint8_t gf_double(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = gf_double(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// S-box: multiplicative inverse (x^254, 0 for 0) followed by the affine map.
constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; x++) {
        uint8_t inv = 0;
        if (x) {
            uint8_t p = uint8_t(x), r = 1;
            for (int e = 254; e; e >>= 1) {
                if (e & 1) r = gf_mul(r, p);
                p = gf_mul(p, p);
            }
            inv = r;
        }
        s[x] = uint8_t(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> make_inverse(const std::array<uint8_t, 256>& s) {
    std::array<uint8_t, 256> inv{};
    for (int x = 0; x < 256; x++) inv[s[x]] = uint8_t(x);
    return inv;
}

constexpr uint32_t pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}

constexpr auto kSbox = make_sbox();
constexpr auto kInvSbox = make_inverse(kSbox);

// Encryption table: the MixColumns column (2, 1, 1, 3) times S(x).
constexpr std::array<uint32_t, 256> make_enc_table() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; x++) {
        uint8_t s = kSbox[x];
        t[x] = pack(gf_mul(s, 2), s, s, gf_mul(s, 3));
    }
    return t;
}

// Decryption table: the InvMixColumns column (14, 9, 13, 11) times S^-1(x).
constexpr std::array<uint32_t, 256> make_dec_table() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; x++) {
        uint8_t s = kInvSbox[x];
        t[x] = pack(gf_mul(s, 14), gf_mul(s, 9), gf_mul(s, 13), gf_mul(s, 11));
    }
    return t;
}

constexpr auto kEnc = make_enc_table();
constexpr auto kDec = make_dec_table();

// FIPS-197 figure 7 and the worked example of section 5.1.1.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kSbox[0xFF] == 0x16);
static_assert(kInvSbox[0x63] == 0x00 && kInvSbox[0x00] == 0x52);
static_assert(kEnc[0x00] == 0xA56363C6u);  // 2*63 = C6, 3*63 = A5
static_assert(kDec[0x00] == 0x50A7F451u);  // S^-1(0) = 52: 14*52 = 51, 9*52 = F4, 13*52 = A7, 11*52 = 50

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint8_t byte_of(uint32_t w, int r) { return uint8_t(w >> (8 * r)); }

inline uint32_t load_le32(const uint8_t* p) { return pack(p[0], p[1], p[2], p[3]); }
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// InvMixColumns of one column: kDec undoes the S-box it contains when fed S(b).
inline uint32_t inv_mix_column(uint32_t w) {
    return kDec[kSbox[byte_of(w, 0)]] ^ rotl(kDec[kSbox[byte_of(w, 1)]], 8) ^
           rotl(kDec[kSbox[byte_of(w, 2)]], 16) ^ rotl(kDec[kSbox[byte_of(w, 3)]], 24);
}

void encrypt_block(const uint8_t* rk, uint8_t* block) {
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; c++) s[c] = load_le32(block + 4 * c) ^ load_le32(rk + 4 * c);
    for (int round = 1; round < kAes128Rounds; round++) {
        const uint8_t* k = rk + 16 * round;
        // ShiftRows: row r of column c comes from column c + r.
        for (int c = 0; c < 4; c++)
            t[c] = kEnc[byte_of(s[c], 0)] ^ rotl(kEnc[byte_of(s[(c + 1) & 3], 1)], 8) ^
                   rotl(kEnc[byte_of(s[(c + 2) & 3], 2)], 16) ^ rotl(kEnc[byte_of(s[(c + 3) & 3], 3)], 24) ^
                   load_le32(k + 4 * c);
        std::memcpy(s, t, sizeof s);
    }
    const uint8_t* k = rk + 16 * kAes128Rounds;
    for (int c = 0; c < 4; c++)
        store_le32(block + 4 * c, pack(kSbox[byte_of(s[c], 0)], kSbox[byte_of(s[(c + 1) & 3], 1)],
                                       kSbox[byte_of(s[(c + 2) & 3], 2)], kSbox[byte_of(s[(c + 3) & 3], 3)]) ^
                                      load_le32(k + 4 * c));
}

void decrypt_block(const uint8_t* rk, uint8_t* block) {
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; c++) s[c] = load_le32(block + 4 * c) ^ load_le32(rk + 4 * c);
    for (int round = 1; round < kAes128Rounds; round++) {
        const uint8_t* k = rk + 16 * round;
        // InvShiftRows: row r of column c comes from column c - r.
        for (int c = 0; c < 4; c++)
            t[c] = kDec[byte_of(s[c], 0)] ^ rotl(kDec[byte_of(s[(c + 3) & 3], 1)], 8) ^
                   rotl(kDec[byte_of(s[(c + 2) & 3], 2)], 16) ^ rotl(kDec[byte_of(s[(c + 1) & 3], 3)], 24) ^
                   load_le32(k + 4 * c);
        std::memcpy(s, t, sizeof s);
    }
    const uint8_t* k = rk + 16 * kAes128Rounds;
    for (int c = 0; c < 4; c++)
        store_le32(block + 4 * c,
                   pack(kInvSbox[byte_of(s[c], 0)], kInvSbox[byte_of(s[(c + 3) & 3], 1)],
                        kInvSbox[byte_of(s[(c + 2) & 3], 2)], kInvSbox[byte_of(s[(c + 1) & 3], 3)]) ^
                       load_le32(k + 4 * c));
}

}  // namespace

void aes128_encrypt_schedule(const uint8_t key[kAes128KeySize], Aes128Schedule& out) {
    uint32_t w[4 * (kAes128Rounds + 1)];
    for (int i = 0; i < 4; i++) w[i] = load_le32(key + 4 * i);
    uint8_t rcon = 1;
    for (int i = 4; i < 4 * (kAes128Rounds + 1); i++) {
        uint32_t temp = w[i - 1];
        if (i % 4 == 0) {
            // RotWord moves byte 1 to byte 0: a right rotation of the
            // little-endian word. Then SubWord and the round constant.
            temp = rotl(temp, 24);
            temp = pack(kSbox[byte_of(temp, 0)], kSbox[byte_of(temp, 1)], kSbox[byte_of(temp, 2)],
                        kSbox[byte_of(temp, 3)]) ^
                   rcon;
            rcon = gf_double(rcon);
        }
        w[i] = w[i - 4] ^ temp;
    }
    for (int i = 0; i < 4 * (kAes128Rounds + 1); i++) store_le32(out.round_keys + 4 * i, w[i]);
    secure_zero(w, sizeof w);
}

void aes128_decrypt_schedule(const uint8_t key[kAes128KeySize], Aes128Schedule& out) {
    Aes128Schedule enc;
    aes128_encrypt_schedule(key, enc);
    for (int round = 0; round <= kAes128Rounds; round++) {
        const uint8_t* src = enc.round_keys + 16 * (kAes128Rounds - round);
        uint8_t* dst = out.round_keys + 16 * round;
        for (int c = 0; c < 4; c++) {
            uint32_t w = load_le32(src + 4 * c);
            if (round != 0 && round != kAes128Rounds) w = inv_mix_column(w);
            store_le32(dst + 4 * c, w);
        }
    }
    secure_zero(&enc, sizeof enc);
}

namespace crypt_detail {

void aes_cbc_encrypt_portable(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    for (; blocks > 0; blocks--, data += 16) {
        for (int i = 0; i < 16; i++) data[i] ^= iv[i];
        encrypt_block(rk, data);
        std::memcpy(iv, data, 16);
    }
}

void aes_cbc_decrypt_portable(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    uint8_t cipher[16];
    for (; blocks > 0; blocks--, data += 16) {
        std::memcpy(cipher, data, 16);
        decrypt_block(rk, data);
        for (int i = 0; i < 16; i++) data[i] ^= iv[i];
        std::memcpy(iv, cipher, 16);
    }
}

}  // namespace crypt_detail

void aes128_cbc_encrypt(const Aes128Schedule& enc, uint8_t iv[kAesBlockSize], uint8_t* data, size_t blocks) {
    if (blocks) crypt_detail::kernels().aes_cbc_encrypt(enc.round_keys, iv, data, blocks);
}

void aes128_cbc_decrypt(const Aes128Schedule& dec, uint8_t iv[kAesBlockSize], uint8_t* data, size_t blocks) {
    if (blocks) crypt_detail::kernels().aes_cbc_decrypt(dec.round_keys, iv, data, blocks);
}

}  // namespace vok
