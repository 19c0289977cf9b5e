// Native routines of the seven built-in filters.
//
// They operate on the machine's memory exactly as the interpreted programs
// would: same reads, same writes, same global-header results, so a decoder
// may use either. The x86 routines find candidate opcodes with memchr (or a
// word-at-a-time scan) because the bytes between calls are the common case.
#include "decode/filter_standard.h"

#include <algorithm>
#include <cstring>

#include "crypt/crc32.h"
#include "decode/filter_machine.h"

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

namespace {

// One byte of rgb_predict below the first row. The choice between prev, up
// and up_left is unpredictable, so it is made without branches, and its
// dependence on prev is only a few compares deep. `above` points at up.
constexpr uint32_t kRgbRun = 1024;  // pixels per precomputed run

inline void rgb_step(uint8_t* out, const uint8_t* above, uint32_t& prev, uint8_t source) {
    prev = uint8_t(rgb_prediction(prev, above[0], above[-3]) - source);
    *out = uint8_t(prev);
}

}  // namespace

void filter_rgb(uint8_t* mem, uint32_t length, uint32_t width_reg, uint32_t red_pos) {
    vm_write32(mem + kVmOutputOffsetAt, length);
    if (length >= kBehindFilterLimit) return;
    const uint32_t width = width_reg - 3;
    uint8_t* dest = mem + length;
    if (int32_t(width) > 0 && width % 3 == 0) {
        // The row above lies behind i inside the output, in the same channel:
        // no address wraps, and the channels never read each other. They are
        // independent chains; running them side by side hides the latency of
        // each prediction.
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
        // Below the first row, in runs of at most one row: everything a run
        // reads from the row above is final before the run starts, so the
        // parts of each choice that do not depend on prev are worked out for
        // the whole run first (a loop the compiler vectorises), and the
        // chain through prev is left with two compares and two selects.
        const uint32_t run_max = std::min<uint32_t>(width / 3, kRgbRun);
        int32_t base[3 * kRgbRun], span[3 * kRgbRun], split[3 * kRgbRun];
        int32_t low_value[3 * kRgbRun], step_up[3 * kRgbRun];
        while (p < count[2]) {
            const uint32_t run = std::min(run_max, count[2] - p);
            const uint8_t* above = dest + 3 * p - width;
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
            uint8_t* out = dest + 3 * p;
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
            const uint8_t *s0 = src[0] + p, *s1 = src[1] + p, *s2 = src[2] + p;
            for (uint32_t q = 0; q < run; q++) {
                p0 = step(3 * q, p0, s0[q]);
                p1 = step(3 * q + 1, p1, s1[q]);
                p2 = step(3 * q + 2, p2, s2[q]);
            }
            prev[0] = p0;
            prev[1] = p1;
            prev[2] = p2;
            p += run;
        }
        for (uint32_t c = 0; c < 2; c++) {
            if (p >= count[c]) continue;
            uint32_t i = 3 * p + c;
            if (i >= width + 3) {
                rgb_step(dest + i, dest + i - width, prev[c], src[c][p]);
            } else {
                prev[c] = uint8_t(prev[c] - src[c][p]);
                dest[i] = uint8_t(prev[c]);
            }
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
                    int up = mem[(length + uint32_t(u)) & kVmMemoryMask];
                    int up_left = mem[(length + uint32_t(u) - 3) & kVmMemoryMask];
                    int pred = int(prev) + up - up_left;
                    uint32_t pa = filter_abs_diff(pred - int(prev));
                    uint32_t pb = filter_abs_diff(pred - up);
                    uint32_t pc = filter_abs_diff(pred - up_left);
                    predicted = (pa <= pb && pa <= pc) ? prev : pb <= pc ? uint32_t(up) : uint32_t(up_left);
                }
                prev = uint8_t(predicted - mem[k++]);
                mem[length + i] = uint8_t(prev);
            }
        }
    }
    for (uint32_t i = red_pos; length >= 3 && i < length - 2; i += 3) {
        uint8_t g = dest[i + 1];
        dest[i] = uint8_t(dest[i] + g);
        dest[i + 2] = uint8_t(dest[i + 2] + g);
    }
}

void filter_audio(uint8_t* mem, uint32_t length, uint32_t channels) {
    vm_write32(mem + kVmOutputOffsetAt, length);
    if (length >= kBehindFilterLimit || int32_t(channels) <= 0) return;
    uint8_t* dest = mem + length;
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < length; c++) {
        AudioPredictor p;
        for (uint32_t i = c; i < length; i += channels) {
            uint32_t predicted = p.predict();
            uint32_t cur = mem[k++];
            uint32_t value = predicted - cur;
            dest[i] = uint8_t(value);
            p.update(value, cur);
        }
    }
}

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
