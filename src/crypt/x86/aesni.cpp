// AES-128 CBC with AES-NI. Decryption works on four blocks at a time: CBC
// decryption has no chain between blocks (only the final XOR needs the
// previous ciphertext), so four independent AESDEC streams hide the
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

void aes_cbc_decrypt_aesni(const uint8_t* rk, uint8_t iv[16], uint8_t* data, size_t blocks) {
    __m128i k[11];
    for (int i = 0; i < 11; i++) k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * i));
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    __m128i* p = reinterpret_cast<__m128i*>(data);
    for (; blocks >= 4; blocks -= 4, p += 4) {
        __m128i c0 = _mm_loadu_si128(p), c1 = _mm_loadu_si128(p + 1);
        __m128i c2 = _mm_loadu_si128(p + 2), c3 = _mm_loadu_si128(p + 3);
        __m128i x0 = _mm_xor_si128(c0, k[0]), x1 = _mm_xor_si128(c1, k[0]);
        __m128i x2 = _mm_xor_si128(c2, k[0]), x3 = _mm_xor_si128(c3, k[0]);
        for (int r = 1; r < 10; r++) {
            x0 = _mm_aesdec_si128(x0, k[r]);
            x1 = _mm_aesdec_si128(x1, k[r]);
            x2 = _mm_aesdec_si128(x2, k[r]);
            x3 = _mm_aesdec_si128(x3, k[r]);
        }
        x0 = _mm_aesdeclast_si128(x0, k[10]);
        x1 = _mm_aesdeclast_si128(x1, k[10]);
        x2 = _mm_aesdeclast_si128(x2, k[10]);
        x3 = _mm_aesdeclast_si128(x3, k[10]);
        _mm_storeu_si128(p, _mm_xor_si128(x0, chain));
        _mm_storeu_si128(p + 1, _mm_xor_si128(x1, c0));
        _mm_storeu_si128(p + 2, _mm_xor_si128(x2, c1));
        _mm_storeu_si128(p + 3, _mm_xor_si128(x3, c2));
        chain = c3;
    }
    for (; blocks > 0; blocks--, p++) {
        __m128i c = _mm_loadu_si128(p);
        __m128i x = _mm_xor_si128(c, k[0]);
        for (int r = 1; r < 10; r++) x = _mm_aesdec_si128(x, k[r]);
        x = _mm_aesdeclast_si128(x, k[10]);
        _mm_storeu_si128(p, _mm_xor_si128(x, chain));
        chain = c;
    }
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
