// The seven built-in filters: recognised by the (length, CRC32) of their
// bytecode and run natively over the machine's memory instead of being
// interpreted. Each routine reads its inputs from the registers (R4 = block
// length, R6 = file position, R0/R1 = parameters) and leaves its output range
// in the global header, exactly as the interpreted program would.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

enum StandardFilter : int {
    kFilterNone = 0,
    kFilterX86Call = 1,
    kFilterX86CallJump = 2,
    kFilterIa64Branch = 3,
    kFilterRgbPredict = 4,
    kFilterAudioPredict = 5,
    kFilterByteDelta = 6,
    kFilterCapitalRestore = 7,
};

struct StandardFilterId {
    uint32_t length;
    uint32_t crc;
    StandardFilter filter;
};

// Recognition table, in the order rows are checked.
constexpr StandardFilterId kStandardFilterIds[] = {
    {53, 0xAD576887u, kFilterX86Call},      {57, 0x3CD7E57Eu, kFilterX86CallJump},
    {120, 0x3769893Fu, kFilterIa64Branch},  {29, 0x0E06077Du, kFilterByteDelta},
    {149, 0x1C2C5DC8u, kFilterRgbPredict},  {216, 0xBC85E701u, kFilterAudioPredict},
    {40, 0x46B9C560u, kFilterCapitalRestore},
};

// Size limits: in-place filters and those writing behind their input.
constexpr uint32_t kInPlaceFilterLimit = 0x3C000;
constexpr uint32_t kBehindFilterLimit = 0x1E000;

// The built-in filter whose bytecode this is, or kFilterNone.
StandardFilter identify_standard_filter(const uint8_t* bytecode, size_t length);

// Runs built-in filter `filter` over `memory` (the machine's memory, 0x40004
// bytes) with registers `r` (R0..R7).
void run_standard_filter(int filter, uint8_t* memory, const uint32_t r[8]);

// rgb_predict's choice among prev, up and up_left (each 0..255), the one
// nearest to prev + up - up_left with ties to prev, then up. Branch-free:
// with a = up - up_left, prev is kept outside an interval around up_left
// (up_left - 2|a| .. up_left + |a| for a >= 0, up_left - |a| .. up_left + 2|a|
// for a < 0), and inside it up wins when a * (2 * (prev - up_left) + a) >= 0.
inline uint32_t rgb_prediction(uint32_t prev, uint32_t up, uint32_t up_left) {
    const int p = int(prev), u = int(up), l = int(up_left);
    const int a = u - l;
    const int m = a < 0 ? -a : a;
    const int lo = a < 0 ? l - m : l - 2 * m;
    const int hi = a < 0 ? l + 2 * m : l + m;
    const int c = 2 * l - a;
    const uint32_t keep = 0u - uint32_t((p <= lo) | (p >= hi));
    const uint32_t take_up = 0u - uint32_t(a < 0 ? 2 * p <= c : 2 * p >= c);
    const uint32_t other = (up & take_up) | (up_left & ~take_up);
    return (prev & keep) | (other & ~keep);
}

// The individual routines, for tests and benchmarks. `memory` is always the
// full machine memory with the block at offset 0.
void filter_x86(uint8_t* memory, uint32_t length, uint32_t file_pos, bool jumps);
void filter_ia64(uint8_t* memory, uint32_t length, uint32_t file_pos);
void filter_byte_delta(uint8_t* memory, uint32_t length, uint32_t channels);
void filter_rgb(uint8_t* memory, uint32_t length, uint32_t width, uint32_t red_pos);
void filter_audio(uint8_t* memory, uint32_t length, uint32_t channels);

inline uint32_t filter_abs_diff(int a) { return uint32_t(a < 0 ? -a : a); }

// The adaptive predictor of one audio channel, shared by the decoding routine
// and the encoder's forward transform so that the two cannot drift apart.
struct AudioPredictor {
    uint32_t prev_byte = 0;
    int32_t prev_delta = 0;
    int32_t k1 = 0, k2 = 0, k3 = 0, d1 = 0, d2 = 0, d3 = 0;
    uint32_t e[7] = {};
    uint32_t count = 0;

    // The predicted next byte; shifts the delta history first.
    uint32_t predict() {
        d3 = d2;
        d2 = prev_delta - d1;
        d1 = prev_delta;
        uint32_t sum = 8 * prev_byte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
        return (sum >> 3) & 0xFF;
    }

    // Learns from the restored sample byte `value` and the stored residual
    // `cur`: every 32 samples the weight whose error sum was lowest moves.
    void update(uint32_t value, uint32_t cur) {
        prev_delta = int8_t(uint8_t(value - prev_byte));
        prev_byte = value & 0xFF;
        add_errors(e, int32_t(int8_t(uint8_t(cur))) * 8, d1, d2, d3);
        if ((count & 31) == 0) {
            audio_adapt(e, k1, k2, k3);
            for (uint32_t& x : e) x = 0;
        }
        count++;
    }

    // Adds one byte's errors: `d` is 8 times its residual, d1..d3 the deltas
    // the weights saw.
    static void add_errors(uint32_t e[7], int32_t d, int32_t d1, int32_t d2, int32_t d3) {
        e[0] += filter_abs_diff(d);
        e[1] += filter_abs_diff(d - d1);
        e[2] += filter_abs_diff(d + d1);
        e[3] += filter_abs_diff(d - d2);
        e[4] += filter_abs_diff(d + d2);
        e[5] += filter_abs_diff(d - d3);
        e[6] += filter_abs_diff(d + d3);
    }

    // Moves the weight whose error sum in `e` is lowest (the first of equal
    // ones; e[0] stands for leaving all three alone) by one step, within
    // -17..16. Without branches: which sum wins is unpredictable.
    static void audio_adapt(const uint32_t e[7], int32_t& k1, int32_t& k2, int32_t& k3) {
        // The smallest (sum, index) pair: the lowest index among equal sums.
        uint64_t best = uint64_t(e[0]) << 3;
        for (uint32_t n = 1; n < 7; n++) {
            const uint64_t key = uint64_t(e[n]) << 3 | n;
            best = key < best ? key : best;
        }
        const uint32_t n = uint32_t(best & 7);
        // Sum 2w - 1 lowers weight w, sum 2w raises it; the weights start at
        // 0, so a clamp to -17..16 is the same as the bounds test.
        const uint32_t which = (n + 1) / 2;
        const int32_t step = (n & 1) ? -1 : 1;
        auto move = [&](int32_t& k, uint32_t w) {
            const int32_t v = k + (which == w ? step : 0);
            k = v < -17 ? -17 : v > 16 ? 16 : v;
        };
        move(k1, 1);
        move(k2, 2);
        move(k3, 3);
    }
};

// The portable forms of the routines that have a vector form on this target
// (kFilterVectorPaths): the same results, byte for byte. Tests run both.
void filter_rgb_portable(uint8_t* memory, uint32_t length, uint32_t width, uint32_t red_pos);
void filter_audio_portable(uint8_t* memory, uint32_t length, uint32_t channels);
extern const bool kFilterVectorPaths;

void filter_capital(uint8_t* memory, uint32_t length);

}  // namespace vok
