// Native routines of the seven built-in filters.
//
// They operate on the machine's memory exactly as the interpreted programs
// would: same reads, same writes, same global-header results, so a decoder
// may use either. The x86 routines find candidate opcodes with memchr (or a
// word-at-a-time scan) because the bytes between calls are the common case.
#include "decode/filter_standard.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypt/crc32.h"
#include "decode/filter_machine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vok {

StandardFilter identify_standard_filter(const uint8_t* bytecode, size_t length) {
    bool crc_done = false;
    uint32_t crc = 0;
    for (const StandardFilterId& id : kStandardFilterIds) {
        if (id.length != length) continue;
        if (!crc_done) {
            crc = crc32(bytecode, length);
            crc_done = true;
        }
        if (id.crc == crc) return id.filter;
    }
    return kFilterNone;
}

namespace {

const uint8_t* find_e8_e9(const uint8_t* p, const uint8_t* end) {
    // Eight bytes at a time: a byte b has (b & 0xFE) == 0xE8 exactly when
    // (b ^ 0xE8) is 0 or 1, i.e. when (b ^ 0xE8) & 0xFE is zero.
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        uint64_t x = (w ^ 0xE8E8E8E8E8E8E8E8ull) & 0xFEFEFEFEFEFEFEFEull;
        // Classic zero-byte test; the lowest flagged byte is always exact.
        uint64_t z = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        if (z) return p + (__builtin_ctzll(z) >> 3);
        p += 8;
    }
    while (p < end && (*p & 0xFE) != 0xE8) p++;
    return p;
}

inline uint32_t get_field(const uint8_t* bundle, uint32_t bit, uint32_t n) {
    return (vm_read32(bundle + bit / 8) >> (bit % 8)) & ((1u << n) - 1);
}

inline void put_field(uint8_t* bundle, uint32_t bit, uint32_t n, uint32_t v) {
    uint8_t* p = bundle + bit / 8;
    uint32_t mask = ((1u << n) - 1) << (bit % 8);
    vm_write32(p, (vm_read32(p) & ~mask) | ((v << (bit % 8)) & mask));
}


}  // namespace

void filter_x86(uint8_t* mem, uint32_t length, uint32_t file_pos, bool jumps) {
    if (length >= kInPlaceFilterLimit || length <= 4) return;
    const uint8_t* end = mem + (length - 4);
    uint8_t* p = mem;
    while (p < end) {
        const uint8_t* hit = jumps ? find_e8_e9(p, end)
                                   : static_cast<const uint8_t*>(std::memchr(p, 0xE8, size_t(end - p)));
        if (!hit || hit >= end) return;
        p = mem + (hit - mem) + 1;
        uint32_t pos = uint32_t(p - mem) + file_pos;
        uint32_t a = vm_read32(p);
        if (a & 0x80000000u) {
            if (((a + pos) & 0x80000000u) == 0) vm_write32(p, a + 0x1000000u);
        } else if (a < 0x1000000u) {
            vm_write32(p, a - pos);
        }
        p += 4;
    }
}

void filter_ia64(uint8_t* mem, uint32_t length, uint32_t file_pos) {
    static constexpr uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    if (length >= kInPlaceFilterLimit || length <= 21) return;
    uint32_t bundle_no = file_pos >> 4;
    for (uint32_t p = 0; p < length - 21; p += 16, bundle_no++) {
        uint8_t* b = mem + p;
        int t = (b[0] & 0x1F) - 16;
        if (t < 0) continue;
        uint32_t mask = kMasks[t];
        for (uint32_t slot = 0; slot < 3; slot++) {
            if (!(mask & (1u << slot))) continue;
            uint32_t s = slot * 41 + 5;
            if (get_field(b, s + 37, 4) != 5) continue;
            uint32_t v = get_field(b, s + 13, 20);
            put_field(b, s + 13, 20, (v - bundle_no) & 0xFFFFF);
        }
    }
}

void filter_byte_delta(uint8_t* mem, uint32_t length, uint32_t channels) {
    vm_write32(mem + kVmOutputOffsetAt, length);
    if (length >= kBehindFilterLimit || int32_t(channels) <= 0) return;
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < length; c++) {
        uint8_t prev = 0;
        for (uint32_t j = length + c; j < 2 * length; j += channels) mem[j] = prev = uint8_t(prev - mem[k++]);
    }
}

// ---- rgb_predict ----
//
// With whole-pixel rows (width a multiple of 3) the row above lies behind
// each byte inside the output, in the same channel: no address wraps and the
// channels never read each other. They are three independent chains. Below
// the first row the work goes in runs of at most one row: everything a run
// reads from the row above is final before it starts, so the parts of each
// choice that do not depend on prev are worked out for the whole run first
// (vector loops), and the chain through prev is left with compares and
// selects. A run kernel (portable, or SSE2 with the three channels in the
// lanes of one vector) does one run; the driver around it is shared.

namespace {

constexpr uint32_t kRgbRun = 1024;  // pixels per precomputed run

// Pixels 0 .. run-1 of a run: out = dest + 3p, src[c] = channel c's
// residuals from pixel p on, prev[c] carried in and out.
using RgbRun = void (*)(uint8_t* out, const uint8_t* above, const uint8_t* const src[3], uint32_t run,
                        uint32_t prev[3]);
// Adds green (the byte after) to red and blue from red_pos on.
using RgbGreen = void (*)(uint8_t* dest, uint32_t length, uint32_t red_pos);

void rgb_run_portable(uint8_t* out, const uint8_t* above, const uint8_t* const src[3], uint32_t run,
                      uint32_t prev[3]) {
    int32_t base[3 * kRgbRun], span[3 * kRgbRun], split[3 * kRgbRun];
    int32_t low_value[3 * kRgbRun], step_up[3 * kRgbRun];
    for (uint32_t j = 0; j < 3 * run; j++) {
        int up = above[j], ul = above[int(j) - 3];
        int a = up - ul;
        int m = a < 0 ? -a : a;
        int c2 = 2 * ul - a;
        // prev is replaced only strictly inside (lo, hi); there,
        // a >= 0: up from ceil(c2 / 2) on; a < 0: up up to floor(c2 / 2).
        int lo = a < 0 ? ul - m : ul - 2 * m;
        int hi = a < 0 ? ul + 2 * m : ul + m;
        base[j] = lo + 1;
        span[j] = hi - lo - 1 > 0 ? hi - lo - 1 : 0;
        split[j] = a < 0 ? (c2 >> 1) + 1 : (c2 + 1) >> 1;
        low_value[j] = a < 0 ? up : ul;
        step_up[j] = a < 0 ? ul - up : up - ul;
    }
    auto step = [&](uint32_t j, uint32_t v, uint8_t source) -> uint32_t {
        // other = low_value, or low_value + step_up from split on.
        const int32_t other = low_value[j] + (step_up[j] & -int32_t(int32_t(v) >= split[j]));
        // inside (lo, hi): v - base below span, as unsigned.
        const int32_t inside = -int32_t(uint32_t(int32_t(v) - base[j]) < uint32_t(span[j]));
        const uint32_t predicted = uint32_t(int32_t(v) + ((other - int32_t(v)) & inside));
        const uint32_t next = uint8_t(predicted - source);
        out[j] = uint8_t(next);
        return next;
    };
    uint32_t p0 = prev[0], p1 = prev[1], p2 = prev[2];
    for (uint32_t q = 0; q < run; q++) {
        p0 = step(3 * q, p0, src[0][q]);
        p1 = step(3 * q + 1, p1, src[1][q]);
        p2 = step(3 * q + 2, p2, src[2][q]);
    }
    prev[0] = p0;
    prev[1] = p1;
    prev[2] = p2;
}

void rgb_green_portable(uint8_t* dest, uint32_t length, uint32_t red_pos) {
    for (uint32_t i = red_pos; length >= 3 && i < length - 2; i += 3) {
        uint8_t g = dest[i + 1];
        dest[i] = uint8_t(dest[i] + g);
        dest[i + 2] = uint8_t(dest[i + 2] + g);
    }
}

template <RgbRun kRun, RgbGreen kGreen>
void rgb_predict(uint8_t* mem, uint32_t length, uint32_t width_reg, uint32_t red_pos) {
    vm_write32(mem + kVmOutputOffsetAt, length);
    if (length >= kBehindFilterLimit) return;
    const uint32_t width = width_reg - 3;
    uint8_t* dest = mem + length;
    if (int32_t(width) > 0 && width % 3 == 0) {
        uint32_t count[3];
        for (uint32_t c = 0; c < 3; c++) count[c] = length > c ? (length - c + 2) / 3 : 0;
        const uint8_t* src[3] = {mem, mem + count[0], mem + count[0] + count[1]};
        uint32_t prev[3] = {0, 0, 0};
        // Pixels before width / 3 + 1 have no row above (u = i - width < 3):
        // their prediction is prev.
        const uint32_t first_row = std::min(count[2], width / 3 + 1);
        uint32_t p = 0;
        for (; p < first_row; p++) {
            for (uint32_t c = 0; c < 3; c++) {
                prev[c] = uint8_t(prev[c] - src[c][p]);
                dest[3 * p + c] = uint8_t(prev[c]);
            }
        }
        const uint32_t run_max = std::min<uint32_t>(width / 3, kRgbRun);
        while (p < count[2]) {
            const uint32_t run = std::min(run_max, count[2] - p);
            const uint8_t* const from[3] = {src[0] + p, src[1] + p, src[2] + p};
            kRun(dest + 3 * p, dest + 3 * p - width, from, run, prev);
            p += run;
        }
        // Channels 0 and 1 may have one pixel more than channel 2.
        for (uint32_t c = 0; c < 2; c++) {
            if (p >= count[c]) continue;
            uint32_t i = 3 * p + c;
            uint32_t predicted = i >= width + 3 ? rgb_prediction(prev[c], dest[i - width], dest[i - width - 3]) : prev[c];
            dest[i] = uint8_t(predicted - src[c][p]);
        }
    } else {
        // Other widths read across channels (in channel order) or around the
        // memory; take every address modulo its size.
        uint32_t k = 0;
        for (uint32_t c = 0; c < 3; c++) {
            uint32_t prev = 0;
            for (uint32_t i = c; i < length; i += 3) {
                uint32_t predicted = prev;
                int32_t u = int32_t(i - width);
                if (u >= 3) {
                    predicted = rgb_prediction(prev, mem[(length + uint32_t(u)) & kVmMemoryMask],
                                               mem[(length + uint32_t(u) - 3) & kVmMemoryMask]);
                }
                prev = uint8_t(predicted - mem[k++]);
                mem[length + i] = uint8_t(prev);
            }
        }
    }
    kGreen(dest, length, red_pos);
}

}  // namespace

void filter_rgb_portable(uint8_t* mem, uint32_t length, uint32_t width_reg, uint32_t red_pos) {
    rgb_predict<rgb_run_portable, rgb_green_portable>(mem, length, width_reg, red_pos);
}

// ---- audio_predict ----
//
// With pd_t the signed delta of restored byte t of a channel over byte t-1
// (prev_delta after byte t) and cur_t its stored residual, the weights see
// D1 = pd_{t-1}, D2 = pd_{t-1} - pd_{t-2}, D3 = pd_{t-2} - pd_{t-3}, and the
// prediction less the previous byte and the residual comes to
//   Y_t = (K1 + K2) pd_{t-1} + (K3 - K2) pd_{t-2} - K3 pd_{t-3} - 8 cur_t,
//   pd_t = bits 3..10 of Y_t as a signed byte, byte_t = byte_{t-1} + pd_t.
// Only bits 3..10 count, so Y is kept shifted left by 21 (the weights are
// premultiplied): pd_t is then one arithmetic shift, and the chain from one
// byte to the next is shift, multiply, add; the other two products use older
// deltas and run ahead. Two channels go side by side to hide that chain.
//
// The weights move only after counts 0, 32, 64, ... At count 0 D1..D3 are 0,
// so all seven error sums are equal and nothing moves. In between the chain
// runs a segment of 32 bytes with fixed weights, recording pd_t; the error
// sums of the segment are then taken in one go (eight bytes a vector where
// SSE2 is there), which keeps them off the chain.

namespace {

constexpr uint32_t kAudioSegment = 32;

struct AudioLane {
    const uint8_t* src = nullptr;  // the channel's residuals, one per sample
    uint32_t prev_byte = 0;
    int32_t pd1 = 0, pd2 = 0, pd3 = 0;  // pd_{t-1}, pd_{t-2}, pd_{t-3}
    int32_t k1 = 0, k2 = 0, k3 = 0;
    // hist[3 + j] = pd of byte j of the segment, hist[0..2] the three before.
    int16_t hist[3 + kAudioSegment] = {};
};

// The seven error sums of a segment whose residuals are `cur`: byte j has
// D = 8 * cur[j] (signed), D1 = hist[2+j], D2 = hist[2+j] - hist[1+j],
// D3 = hist[1+j] - hist[j].
void audio_sums(const uint8_t* cur, const int16_t* hist, uint32_t e[7]) {
    for (int n = 0; n < 7; n++) e[n] = 0;
    for (uint32_t j = 0; j < kAudioSegment; j++)
        AudioPredictor::add_errors(e, int32_t(int8_t(cur[j])) * 8, hist[2 + j], hist[2 + j] - hist[1 + j],
                                   hist[1 + j] - hist[j]);
}


// Runs counts t .. end-1 of N channels side by side (N = 1 or 2).
// Runs counts t .. end-1 of N channels side by side (N = 1 or 2; channel
// n writes `out` + n, the next byte of each `stride` further on).
template <int N>
void audio_lanes(AudioLane* lanes, uint8_t* out, uint32_t stride, uint32_t t, uint32_t end) {
    uint32_t prev[N], w1[N], w2[N], w3[N];
    int32_t p1[N], p2[N], p3[N];
    const uint8_t* src[N];
    auto weigh = [&](int n) {
        const AudioLane& l = lanes[n];
        w1[n] = uint32_t(l.k1 + l.k2) << 21;
        w2[n] = uint32_t(l.k3 - l.k2) << 21;
        w3[n] = uint32_t(-l.k3) << 21;
    };
    for (int n = 0; n < N; n++) {
        prev[n] = lanes[n].prev_byte;
        p1[n] = lanes[n].pd1;
        p2[n] = lanes[n].pd2;
        p3[n] = lanes[n].pd3;
        src[n] = lanes[n].src;
        weigh(n);
    }
    uint32_t at = t * stride;
    while (t < end) {
        // Count 0 stands alone; then segments 1..32, 33..64, ...
        const uint32_t first = t == 0 ? 1 : ((t - 1) & ~(kAudioSegment - 1)) + 1;
        const uint32_t last = t == 0 ? 1 : first + kAudioSegment;
        const uint32_t stop = last < end ? last : end;
        int16_t* slot = lanes[0].hist + 3 + t - first;  // hist + 2 for count 0
        constexpr size_t kNextLane = sizeof(AudioLane) / sizeof(int16_t);
        for (; t < stop; t++, slot++, at += stride) {
            for (int n = 0; n < N; n++) {
                // The part that does not wait for the latest delta first.
                const uint32_t ahead = w2[n] * uint32_t(p2[n]) + w3[n] * uint32_t(p3[n]) -
                                       (uint32_t(src[n][t]) << 24);
                const int32_t pd = int32_t(w1[n] * uint32_t(p1[n]) + ahead) >> 24;
                p3[n] = p2[n];
                p2[n] = p1[n];
                p1[n] = pd;
                prev[n] += uint32_t(pd);
                out[at + uint32_t(n)] = uint8_t(prev[n]);
                slot[n * kNextLane] = int16_t(pd);
            }
        }
        if (t == last && t > 1) {
            for (int n = 0; n < N; n++) {
                AudioLane& l = lanes[n];
                uint32_t e[7];
                audio_sums(l.src + first, l.hist, e);
                AudioPredictor::audio_adapt(e, l.k1, l.k2, l.k3);
                weigh(n);
                for (int i = 0; i < 3; i++) l.hist[i] = l.hist[kAudioSegment + i];
            }
        }
    }
    for (int n = 0; n < N; n++) {
        lanes[n].prev_byte = prev[n];
        lanes[n].pd1 = p1[n];
        lanes[n].pd2 = p2[n];
        lanes[n].pd3 = p3[n];
    }
}

}  // namespace

void filter_audio_portable(uint8_t* mem, uint32_t length, uint32_t channels) {
    vm_write32(mem + kVmOutputOffsetAt, length);
    if (length >= kBehindFilterLimit || int32_t(channels) <= 0) return;
    uint8_t* dest = mem + length;
    const uint8_t* src = mem;
    const uint32_t used = std::min(channels, length);  // channels that have bytes
    for (uint32_t c = 0; c < used; c += 2) {
        AudioLane lanes[2];
        const uint32_t n0 = (length - c - 1) / channels + 1;
        lanes[0].src = src;
        src += n0;
        if (c + 1 == used) {
            audio_lanes<1>(lanes, dest + c, channels, 0, n0);
            break;
        }
        // Channel c + 1 has as many bytes as channel c, or one fewer.
        const uint32_t n1 = (length - c - 2) / channels + 1;
        lanes[1].src = src;
        src += n1;
        audio_lanes<2>(lanes, dest + c, channels, 0, n1);
        audio_lanes<1>(lanes, dest + c, channels, n1, n0);
    }
}

#if defined(__SSE2__)
const bool kFilterVectorPaths = true;

namespace {

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i load_bytes8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// rgb_predict's run with the work ahead of the chain done eight bytes a
// vector: per byte, prev is replaced only strictly inside (lo, hi), by one
// of up_left and up on either side of a split (see rgb_prediction). The
// chain itself stays scalar (simple vector operations take two cycles on
// some cores, the scalar ones one): per byte a compare and a select for the
// candidate, a compare and a select for inside, the subtraction of the
// residual; three channels side by side.
// Selects that must not become branches (either way is as likely): a
// conditional move does not wait for a prediction to be checked.
inline uint32_t select_if_greater(int32_t x, int32_t limit, uint32_t if_greater, uint32_t otherwise) {
    __asm__("cmpl %2, %1\n\tcmovg %3, %0" : "+r"(otherwise) : "r"(x), "r"(limit), "r"(if_greater) : "cc");
    return otherwise;
}
inline uint32_t select_if_below(uint32_t x, uint32_t limit, uint32_t if_below, uint32_t otherwise) {
    __asm__("cmpl %2, %1\n\tcmovb %3, %0" : "+r"(otherwise) : "r"(x), "r"(limit), "r"(if_below) : "cc");
    return otherwise;
}

void rgb_run_sse2(uint8_t* out, const uint8_t* above, const uint8_t* const src[3], uint32_t run,
                  uint32_t prev[3]) {
    // One array, so that the chain reaches every row of it from one pointer.
    constexpr uint32_t kSize = 3 * kRgbRun + 8;  // slack: the vector loop ends on a whole vector
    alignas(16) int16_t work[5 * kSize];
    int16_t* const base = work;
    int16_t* const span = work + kSize;
    int16_t* const below = work + 2 * kSize;
    int16_t* const from_split = work + 3 * kSize;
    int16_t* const to_split = work + 4 * kSize;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    for (uint32_t e = 0; e < 3 * run; e += 8) {
        const __m128i up = load_bytes8(above + e), ul = load_bytes8(above + e - 3);
        const __m128i a = _mm_sub_epi16(up, ul);
        const __m128i neg = _mm_cmpgt_epi16(zero, a);
        const __m128i m = _mm_max_epi16(a, _mm_sub_epi16(zero, a));
        // a < 0: (ul - m, ul + 2m); a >= 0: (ul - 2m, ul + m). Inside is
        // prev - (lo + 1) below hi - lo - 1 (at least 0) as unsigned.
        const __m128i lo = _mm_sub_epi16(_mm_sub_epi16(ul, m), _mm_andnot_si128(neg, m));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(ul, m), _mm_and_si128(neg, m));
        store128(base + e, _mm_add_epi16(lo, one));
        store128(span + e, _mm_max_epi16(_mm_sub_epi16(_mm_sub_epi16(hi, lo), one), zero));
        // With c2 = 2 up_left - a, the second value is taken from prev =
        // ceil(c2 / 2) on (a >= 0) or floor(c2 / 2) + 1 on (a < 0): for prev
        // above (c2 - 1) >> 1, or above c2 >> 1; neg is -1 where a < 0.
        const __m128i c2 = _mm_sub_epi16(_mm_add_epi16(ul, ul), a);
        store128(below + e, _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(c2, one), neg), 1));
        // a >= 0: up_left, then up; a < 0: up, then up_left.
        const __m128i second = _mm_xor_si128(up, _mm_and_si128(neg, _mm_xor_si128(up, ul)));
        store128(from_split + e, second);
        store128(to_split + e, _mm_xor_si128(second, _mm_xor_si128(up, ul)));
    }
    auto step = [&](const int16_t* w, uint8_t* o, uint32_t v, uint8_t residual) -> uint32_t {
        const uint32_t other = select_if_greater(int32_t(v), w[2 * kSize], uint32_t(w[3 * kSize]), uint32_t(w[4 * kSize]));
        const uint32_t next = uint8_t(select_if_below(v - uint32_t(w[0]), uint32_t(w[kSize]), other, v) - residual);
        *o = uint8_t(next);
        return next;
    };
    uint32_t p0 = prev[0], p1 = prev[1], p2 = prev[2];
    const int16_t* w = work;
    const uint8_t *s0 = src[0], *s1 = src[1], *s2 = src[2];
    for (uint32_t q = 0; q < run; q++, w += 3) {
        p0 = step(w, out + 3 * q, p0, s0[q]);
        p1 = step(w + 1, out + 3 * q + 1, p1, s1[q]);
        p2 = step(w + 2, out + 3 * q + 2, p2, s2[q]);
    }
    prev[0] = p0;
    prev[1] = p1;
    prev[2] = p2;
}

// Red and blue of 16 pixels (48 bytes) a step: byte b of the step is red
// when b % 3 == 0 and blue when b % 3 == 2. The green after a red and before
// a blue comes from the step's own three vectors shifted by a byte (its
// first byte is red and its last blue, so nothing is needed from outside);
// loads never overlap earlier stores.
constexpr std::array<uint8_t, 48> rgb_mask(uint32_t which) {
    std::array<uint8_t, 48> m{};
    for (uint32_t b = 0; b < 48; b++) m[b] = b % 3 == which ? 0xFF : 0;
    return m;
}
alignas(16) constexpr std::array<uint8_t, 48> kRedMask = rgb_mask(0);
alignas(16) constexpr std::array<uint8_t, 48> kBlueMask = rgb_mask(2);

void rgb_green_sse2(uint8_t* dest, uint32_t length, uint32_t red_pos) {
    uint32_t i = red_pos;
    for (; i < length && length - i >= 48; i += 48) {
        uint8_t* p = dest + i;
        const __m128i x[3] = {load128(p), load128(p + 16), load128(p + 32)};
        const __m128i after[3] = {_mm_or_si128(_mm_srli_si128(x[0], 1), _mm_slli_si128(x[1], 15)),
                                  _mm_or_si128(_mm_srli_si128(x[1], 1), _mm_slli_si128(x[2], 15)),
                                  _mm_srli_si128(x[2], 1)};
        const __m128i before[3] = {_mm_slli_si128(x[0], 1),
                                   _mm_or_si128(_mm_slli_si128(x[1], 1), _mm_srli_si128(x[0], 15)),
                                   _mm_or_si128(_mm_slli_si128(x[2], 1), _mm_srli_si128(x[1], 15))};
        for (uint32_t k = 0; k < 3; k++) {
            const __m128i red_add = _mm_and_si128(after[k], load128(kRedMask.data() + 16 * k));
            const __m128i blue_add = _mm_and_si128(before[k], load128(kBlueMask.data() + 16 * k));
            store128(p + 16 * k, _mm_add_epi8(_mm_add_epi8(x[k], red_add), blue_add));
        }
    }
    rgb_green_portable(dest, length, i);
}

// audio_predict with up to eight channels in the 16-bit lanes of one vector,
// the chain being shift, multiply, add per step for all of them. Lanes keep
// Y shifted left by 5 (bits 3..10 in the high byte, so pd is an arithmetic
// shift by 8); only Y modulo 2^11 counts, so 16 bits are plenty. A segment's
// residuals are first laid out step by step ([step][lane]), its outputs and
// deltas are kept the same way, and the error sums then run over whole
// vectors: with `width` lanes a power of two, lane i always holds channel
// i mod width.
inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Channels first .. first+lanes-1 (lanes 1..8), whose residuals start at `src`.
void audio_group_sse2(const uint8_t* src, uint8_t* dest, uint32_t length, uint32_t channels, uint32_t first,
                      uint32_t lanes) {
    const uint32_t width = lanes <= 1 ? 1 : lanes <= 2 ? 2 : lanes <= 4 ? 4 : 8;
    const uint8_t* plane[8];
    for (uint32_t l = 0; l < lanes; l++) {
        plane[l] = src;
        src += (length - (first + l) - 1) / channels + 1;
    }
    const uint32_t rows = (length - first - 1) / channels + 1;  // the first channel has the most
    constexpr uint32_t S = kAudioSegment;
    // Slack of one vector behind each array: steps store whole vectors.
    alignas(16) uint8_t in[S * 8 + 16] = {};
    alignas(16) uint8_t out[S * 8 + 16];
    alignas(16) int16_t cur[S * 8 + 8] = {};
    alignas(16) int16_t hist[3 * 8 + S * 8 + 8] = {};  // three steps of history, then the segment
    const __m128i zero = _mm_setzero_si128();
    __m128i k1 = zero, k2 = zero, k3 = zero, w1 = zero, w2 = zero, w3 = zero;
    __m128i p1 = zero, p2 = zero, p3 = zero, prev = zero;
    int16_t* const seg = hist + 3 * width;
    for (uint32_t t = 0; t < rows;) {
        // Count 0 alone, then segments of 32 (the weights move after each).
        const uint32_t steps = t == 0 ? 1 : std::min(S, rows - t);
        if (width == 2 && lanes == 2) {
            for (uint32_t j = 0; j < steps; j += 16) {
                const __m128i a = load128(plane[0] + t + j), b = load128(plane[1] + t + j);
                store128(in + 2 * j, _mm_unpacklo_epi8(a, b));
                store128(in + 2 * j + 16, _mm_unpackhi_epi8(a, b));
            }
        } else {
            for (uint32_t j = 0; j < steps; j++)
                for (uint32_t l = 0; l < lanes; l++) in[j * width + l] = plane[l][t + j];
        }
        for (uint32_t e = 0; e < steps * width; e += 16) {
            const __m128i x = load128(in + e);
            store128(cur + e, _mm_unpacklo_epi8(zero, x));  // residual << 8
            store128(cur + e + 8, _mm_unpackhi_epi8(zero, x));
        }
        for (uint32_t j = 0; j < steps; j++) {
            __m128i ahead = _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(w2, p2), _mm_mullo_epi16(w3, p3)),
                                          load128(cur + j * width));
            // Kept whole, so that the newest delta meets one add, not two.
            __asm__("" : "+x"(ahead));
            const __m128i pd = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(w1, p1), ahead), 8);
            store128(seg + j * width, pd);
            p3 = p2;
            p2 = p1;
            p1 = pd;
            prev = _mm_add_epi8(prev, _mm_packs_epi16(pd, pd));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * width), prev);
        }
        // Rows of `lanes` bytes, `channels` apart; the last row may be short.
        const uint32_t at = first + t * channels;
        if (width == lanes && channels == lanes) {
            std::memcpy(dest + at, out, std::min(steps * width, length - at));
        } else {
            for (uint32_t j = 0; j < steps && at + j * channels < length; j++)
                std::memcpy(dest + at + j * channels, out + j * width,
                            std::min(lanes, length - (at + j * channels)));
        }
        if (steps == S) {
            __m128i acc[7];
            for (__m128i& a : acc) a = zero;
            for (uint32_t e = 0; e < S * width; e += 8) {
                const __m128i d = _mm_srai_epi16(load128(cur + e), 5);  // 8 * residual, signed
                const __m128i h1 = load128(seg + e - width), h2 = load128(seg + e - 2 * width);
                const __m128i h3 = load128(seg + e - 3 * width);
                const __m128i d2 = _mm_sub_epi16(h1, h2), d3 = _mm_sub_epi16(h2, h3);
                acc[0] = _mm_add_epi16(acc[0], abs16(d));
                acc[1] = _mm_add_epi16(acc[1], abs16(_mm_sub_epi16(d, h1)));
                acc[2] = _mm_add_epi16(acc[2], abs16(_mm_add_epi16(d, h1)));
                acc[3] = _mm_add_epi16(acc[3], abs16(_mm_sub_epi16(d, d2)));
                acc[4] = _mm_add_epi16(acc[4], abs16(_mm_add_epi16(d, d2)));
                acc[5] = _mm_add_epi16(acc[5], abs16(_mm_sub_epi16(d, d3)));
                acc[6] = _mm_add_epi16(acc[6], abs16(_mm_add_epi16(d, d3)));
            }
            // Fold the lanes of each channel together. A sum covers 32 bytes
            // of at most 1024 + 255 each: it fits 16 unsigned bits.
            for (__m128i& a : acc) {
                if (width <= 4) a = _mm_add_epi16(a, _mm_srli_si128(a, 8));
                if (width <= 2) a = _mm_add_epi16(a, _mm_srli_si128(a, 4));
                if (width <= 1) a = _mm_add_epi16(a, _mm_srli_si128(a, 2));
            }
            // The weights move in the lanes, as AudioPredictor::audio_adapt
            // does one at a time: the next segment waits for them.
            // The least sum by a tree of pairs (three levels, not six steps);
            // a pair keeps its first sum unless the second is strictly less.
            const __m128i bias = _mm_set1_epi16(int16_t(0x8000));  // unsigned order as signed
            __m128i least[7], which[7];
            for (int n = 0; n < 7; n++) {
                least[n] = _mm_xor_si128(acc[n], bias);
                which[n] = _mm_set1_epi16(int16_t(n));
            }
            auto pair = [&](int a, int b) {
                const __m128i lower = _mm_cmplt_epi16(least[b], least[a]);
                least[a] = _mm_min_epi16(least[a], least[b]);
                which[a] = _mm_or_si128(_mm_and_si128(lower, which[b]), _mm_andnot_si128(lower, which[a]));
            };
            pair(0, 1);
            pair(2, 3);
            pair(4, 5);
            pair(0, 2);
            pair(4, 6);
            pair(0, 4);
            const __m128i which_least = which[0];
            auto move = [&](__m128i k, int down) {
                // cmpeq is -1 where true: down lowers, down + 1 raises.
                k = _mm_sub_epi16(_mm_add_epi16(k, _mm_cmpeq_epi16(which_least, _mm_set1_epi16(int16_t(down)))),
                                  _mm_cmpeq_epi16(which_least, _mm_set1_epi16(int16_t(down + 1))));
                return _mm_max_epi16(_mm_min_epi16(k, _mm_set1_epi16(16)), _mm_set1_epi16(-17));
            };
            k1 = move(k1, 1);
            k2 = move(k2, 3);
            k3 = move(k3, 5);
            w1 = _mm_slli_epi16(_mm_add_epi16(k1, k2), 5);
            w2 = _mm_slli_epi16(_mm_sub_epi16(k3, k2), 5);
            w3 = _mm_slli_epi16(_mm_sub_epi16(zero, k3), 5);
        }
        std::memmove(hist, hist + steps * width, 3 * width * sizeof(int16_t));
        t += steps;
    }
}

}  // namespace

void filter_rgb(uint8_t* mem, uint32_t length, uint32_t width_reg, uint32_t red_pos) {
    rgb_predict<rgb_run_sse2, rgb_green_sse2>(mem, length, width_reg, red_pos);
}

void filter_audio(uint8_t* mem, uint32_t length, uint32_t channels) {
    vm_write32(mem + kVmOutputOffsetAt, length);
    if (length >= kBehindFilterLimit || int32_t(channels) <= 0) return;
    const uint8_t* src = mem;
    const uint32_t used = std::min(channels, length);  // channels that have bytes
    for (uint32_t c = 0; c < used; c += 8) {
        const uint32_t lanes = std::min(8u, used - c);
        audio_group_sse2(src, mem + length, length, channels, c, lanes);
        for (uint32_t l = 0; l < lanes; l++) src += (length - (c + l) - 1) / channels + 1;
    }
}
#else
const bool kFilterVectorPaths = false;

void filter_rgb(uint8_t* mem, uint32_t length, uint32_t width_reg, uint32_t red_pos) {
    filter_rgb_portable(mem, length, width_reg, red_pos);
}

void filter_audio(uint8_t* mem, uint32_t length, uint32_t channels) {
    filter_audio_portable(mem, length, channels);
}
#endif

void filter_capital(uint8_t* mem, uint32_t length) {
    if (length >= kBehindFilterLimit) return;
    uint32_t s = 0, d = length;
    while (s < length) {
        uint8_t b = mem[s++];
        if (b == 2) {
            b = mem[s++];
            if (b != 2) b = uint8_t(b - 32);
        }
        mem[d++] = b;
    }
    vm_write32(mem + kVmOutputOffsetAt, length);
    vm_write32(mem + kVmOutputLengthAt, d - length);
}

void run_standard_filter(int filter, uint8_t* mem, const uint32_t r[8]) {
    const uint32_t length = r[4];
    switch (filter) {
    case kFilterX86Call: filter_x86(mem, length, r[6], false); break;
    case kFilterX86CallJump: filter_x86(mem, length, r[6], true); break;
    case kFilterIa64Branch: filter_ia64(mem, length, r[6]); break;
    case kFilterByteDelta: filter_byte_delta(mem, length, r[0]); break;
    case kFilterRgbPredict: filter_rgb(mem, length, r[0], r[1]); break;
    case kFilterAudioPredict: filter_audio(mem, length, r[0]); break;
    case kFilterCapitalRestore: filter_capital(mem, length); break;
    default: break;
    }
}

}  // namespace vok
