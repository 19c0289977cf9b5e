// SHA-1 compression with the SHA extensions. Each SHA1RNDS4 does four rounds;
// the message schedule advances four words at a time with SHA1MSG1, one XOR
// and SHA1MSG2, and SHA1NEXTE derives the next group's E from the A of four
// rounds earlier. The 20 groups are written out so that the round-function
// selector stays a compile-time constant.
#include "crypt/crypt_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace vok::crypt_detail {
namespace {

// Four rounds with selector kF. `e_source` holds the ABCD of four rounds
// earlier (whose A, rotated, is this group's E); it is replaced by the ABCD
// before these rounds.
template <int kF>
inline void four_rounds(__m128i& abcd, __m128i& e_source, __m128i w) {
    __m128i e = _mm_sha1nexte_epu32(e_source, w);
    e_source = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, kF);
}

// W[4g .. 4g+3] from the four previous groups; m[g % 4] holds W group g - 4.
inline __m128i next_words(__m128i w4, __m128i w3, __m128i w2, __m128i w1) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w4, w3), w2), w1);
}

}  // namespace

void sha1_compress_shani(uint32_t state[5], const uint8_t* blocks, size_t count, uint8_t* tails) {
    const __m128i kByteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    // Lane 3 holds A, lane 0 holds D; E lives in lane 3 of its own register.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);

    for (; count > 0; count--, blocks += 64) {
        const __m128i abcd_save = abcd;
        const __m128i e_save = e0;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks)), kByteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16)), kByteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 32)), kByteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 48)), kByteSwap);

        // Group 0: E comes from the state, not from an earlier A.
        __m128i e_source = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, m0), 0);
        four_rounds<0>(abcd, e_source, m1);
        four_rounds<0>(abcd, e_source, m2);
        four_rounds<0>(abcd, e_source, m3);
        m0 = next_words(m0, m1, m2, m3);  // group 4
        four_rounds<0>(abcd, e_source, m0);
        m1 = next_words(m1, m2, m3, m0);
        four_rounds<1>(abcd, e_source, m1);
        m2 = next_words(m2, m3, m0, m1);
        four_rounds<1>(abcd, e_source, m2);
        m3 = next_words(m3, m0, m1, m2);
        four_rounds<1>(abcd, e_source, m3);
        m0 = next_words(m0, m1, m2, m3);
        four_rounds<1>(abcd, e_source, m0);
        m1 = next_words(m1, m2, m3, m0);
        four_rounds<1>(abcd, e_source, m1);  // group 9
        m2 = next_words(m2, m3, m0, m1);
        four_rounds<2>(abcd, e_source, m2);
        m3 = next_words(m3, m0, m1, m2);
        four_rounds<2>(abcd, e_source, m3);
        m0 = next_words(m0, m1, m2, m3);
        four_rounds<2>(abcd, e_source, m0);
        m1 = next_words(m1, m2, m3, m0);
        four_rounds<2>(abcd, e_source, m1);
        m2 = next_words(m2, m3, m0, m1);
        four_rounds<2>(abcd, e_source, m2);  // group 14
        m3 = next_words(m3, m0, m1, m2);
        four_rounds<3>(abcd, e_source, m3);
        m0 = next_words(m0, m1, m2, m3);
        four_rounds<3>(abcd, e_source, m0);
        m1 = next_words(m1, m2, m3, m0);
        four_rounds<3>(abcd, e_source, m1);
        m2 = next_words(m2, m3, m0, m1);
        four_rounds<3>(abcd, e_source, m2);
        m3 = next_words(m3, m0, m1, m2);
        four_rounds<3>(abcd, e_source, m3);  // group 19
        if (tails) {
            // m0..m3 now hold W[64..79], first word in lane 3.
            __m128i* t = reinterpret_cast<__m128i*>(tails);
            _mm_storeu_si128(t, _mm_shuffle_epi32(m0, 0x1B));
            _mm_storeu_si128(t + 1, _mm_shuffle_epi32(m1, 0x1B));
            _mm_storeu_si128(t + 2, _mm_shuffle_epi32(m2, 0x1B));
            _mm_storeu_si128(t + 3, _mm_shuffle_epi32(m3, 0x1B));
            tails += 64;
        }

        e0 = _mm_sha1nexte_epu32(e_source, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace vok::crypt_detail

#else

namespace vok::crypt_detail {

// Never selected on other processors (x86_has_shani() is false there).
void sha1_compress_shani(uint32_t state[5], const uint8_t* blocks, size_t count, uint8_t* tails) {
    sha1_compress_portable(state, blocks, count);
}

}  // namespace vok::crypt_detail

#endif
