// CRC-32 with carry-less multiplication (PCLMULQDQ): the buffer is folded
// 64 bytes at a time in four independent 128-bit lanes, so the multiplier's
// latency is hidden, then the lanes are folded into one and the last 16-byte
// value (which leaves the same remainder as everything before it) goes
// through the byte tables together with the tail.
//
// Folding. Bit j of a 16-byte little-endian lane is the coefficient of
// x^(127 - j) (the first bit of the stream is the highest power), so a lane
// is h(x) x^64 + l(x) with h its low and l its high 64-bit half. Moving the
// lane D bits further down the stream multiplies it by x^D:
//     h x^(D+64) + l x^D  ==  h (x^(D+63) mod P) x + l (x^(D-1) mod P) x   (mod P).
// A carry-less product of two 64-bit halves in this bit order is the
// product of the polynomials times x (bit k of the 128-bit result stands for
// x^(126 - k), one power below the lane's x^(127 - k)), which supplies the
// factor x. The two constants have degree < 32 and fit in one 64-bit half
// each: coefficient x^d at bit 63 - d, i.e. the reflected 32-bit remainder
// shifted up by 32. They are derived at compile time below.
#include "crypt/crypt_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace vok::crypt_detail {
namespace {

// x^n mod P in the reflected 32-bit form (bit 31 - d holds x^d): x^0 is
// bit 31, and each multiplication by x is one step of the bitwise CRC.
constexpr uint32_t x_power_mod(uint32_t n) {
    uint32_t r = 0x80000000u;
    for (uint32_t i = 0; i < n; i++) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    return r;
}
// x^32 mod P is the polynomial without its leading term: the check value.
static_assert(x_power_mod(32) == 0xEDB88320u);

constexpr uint64_t fold_constant(uint32_t n) { return uint64_t(x_power_mod(n)) << 32; }

// For a fold by D bits: the multiplier of h, then that of l.
struct FoldConstants {
    uint64_t h, l;
};
constexpr FoldConstants fold_constants(uint32_t d) { return {fold_constant(d + 63), fold_constant(d - 1)}; }
constexpr FoldConstants kFold512 = fold_constants(512);  // four lanes ahead
constexpr FoldConstants kFold128 = fold_constants(128);  // one lane ahead

// Low half of the vector multiplies h, high half multiplies l.
inline __m128i constants(FoldConstants k) { return _mm_set_epi64x(int64_t(k.l), int64_t(k.h)); }

inline __m128i fold(__m128i lane, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

uint32_t crc32_update_clmul(uint32_t crc, const uint8_t* p, size_t size) {
    // Below this the set-up costs more than the tables take.
    if (size < 64) return crc32_update_portable(crc, p, size);

    const __m128i k512 = constants(kFold512);
    const __m128i k128 = constants(kFold128);
    // The register meets the first four bytes of the stream.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), load(p));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
    }
    __m128i x = _mm_xor_si128(fold(x0, k128), x1);
    x = _mm_xor_si128(fold(x, k128), x2);
    x = _mm_xor_si128(fold(x, k128), x3);
    for (; size >= 16; p += 16, size -= 16) x = _mm_xor_si128(fold(x, k128), load(p));

    // x leaves the remainder of the whole stream so far, with the register
    // already applied: its 16 bytes from a zero register give the CRC.
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    crc = crc32_update_portable(0, last, 16);
    return crc32_update_portable(crc, p, size);
}

}  // namespace vok::crypt_detail

#else

namespace vok::crypt_detail {
uint32_t crc32_update_clmul(uint32_t crc, const uint8_t* p, size_t size) { return crc32_update_portable(crc, p, size); }
}  // namespace vok::crypt_detail

#endif
