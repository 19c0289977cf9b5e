// AES-128 CBC with AES-NI. Decryption works on eight blocks at a time: CBC
// decryption has no chain between blocks (only the final XOR needs the
// previous ciphertext), so eight independent AESDEC streams hide the
// instruction's latency. Encryption is inherently serial.
#include "crypt/crypt_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace vok::crypt_detail {

void aes_cbc_encrypt_aesni(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    __m128i k[11];
    for (int i = 0; i < 11; i++) k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * i));
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    for (; blocks > 0; blocks--, data += 16) {
        __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), chain);
        x = _mm_xor_si128(x, k[0]);
        for (int r = 1; r < 10; r++) x = _mm_aesenc_si128(x, k[r]);
        chain = _mm_aesenclast_si128(x, k[10]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data), chain);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

namespace {

// Decrypts kN consecutive blocks in place and returns the last ciphertext
// block (the next chaining value); `chain` is the one before the first. The
// ciphertexts are read again from memory for the final XOR instead of being
// held in registers, which leaves the registers to the kN streams and the
// round keys; the stores run backwards so that each block is read before it
// is overwritten.
template <int kN>
inline __m128i decrypt_group(const __m128i* k, __m128i* p, __m128i chain) {
    __m128i x[kN];
    for (int i = 0; i < kN; i++) x[i] = _mm_xor_si128(_mm_loadu_si128(p + i), k[0]);
    for (int r = 1; r < 10; r++)
        for (int i = 0; i < kN; i++) x[i] = _mm_aesdec_si128(x[i], k[r]);
    for (int i = 0; i < kN; i++) x[i] = _mm_aesdeclast_si128(x[i], k[10]);
    const __m128i next_chain = _mm_loadu_si128(p + kN - 1);
    for (int i = kN - 1; i > 0; i--) _mm_storeu_si128(p + i, _mm_xor_si128(x[i], _mm_loadu_si128(p + i - 1)));
    _mm_storeu_si128(p, _mm_xor_si128(x[0], chain));
    return next_chain;
}

}  // namespace

void aes_cbc_decrypt_aesni(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    __m128i k[11];
    for (int i = 0; i < 11; i++) k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * i));
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    __m128i* p = reinterpret_cast<__m128i*>(data);
    // Eight streams cover AESDEC's latency on current cores (and still fit
    // the 16 XMM registers of x86-64 together with the round keys mostly).
    for (; blocks >= 8; blocks -= 8, p += 8) chain = decrypt_group<8>(k, p, chain);
    for (; blocks > 0; blocks--, p++) chain = decrypt_group<1>(k, p, chain);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

}  // namespace vok::crypt_detail

#else

namespace vok::crypt_detail {

// Never selected on other processors (x86_has_aesni() is false there).
void aes_cbc_encrypt_aesni(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    aes_cbc_encrypt_portable(rk, iv, data, blocks);
}
void aes_cbc_decrypt_aesni(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    aes_cbc_decrypt_portable(rk, iv, data, blocks);
}

}  // namespace vok::crypt_detail

#endif
