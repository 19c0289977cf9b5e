// PpmModel: the order-N context model with its binary contexts, secondary
// escape estimation (SEE) and masked-context coding, shared by the decoder
// and the encoder.
//
// The model is independent of the arithmetic coder: decode_symbol and
// encode_symbol take the coder as a template parameter. A decoding coder
// provides
//     uint32_t get_count(uint32_t total)   // scales range by total, returns the count
//     int decode_bit(uint32_t size0)       // interval [0, size0) of 2^14 -> 0, else 1;
//                                          // applies the chosen interval
//     void decode(uint32_t start, uint32_t size)
//     void normalize()
// and an encoding coder
//     void encode(uint32_t start, uint32_t size, uint32_t total)
//     void encode_bit(uint32_t size0, int bit)
//     void normalize()
// so that other coders (for known-answer tests) plug in unchanged.
//
// Layout: contexts are one 12-byte unit (state count, frequency sum or the
// single state, 32-bit link to the state array, 32-bit link to the suffix);
// a state is 6 bytes (symbol, frequency, 32-bit successor). Links are
// offsets into the allocator's heap. A successor that points at or below the
// text pointer is not a context yet but a position in the history, from
// which the context is created once it is needed.
//
// Why it is fast enough: the hot paths (first-context decode, binary
// context, masked decode) live in this header and work on raw pointers
// derived once per call; only the model update is out of line.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "decode/ppm_allocator.h"

namespace vok {

struct [[gnu::may_alias]] PpmState {
    uint8_t symbol;
    uint8_t freq;
    uint16_t successor_low;  // 32-bit successor as two halves: states are only 2-aligned
    uint16_t successor_high;

    uint32_t successor() const { return successor_low | (uint32_t(successor_high) << 16); }
    void set_successor(uint32_t v) {
        successor_low = static_cast<uint16_t>(v);
        successor_high = static_cast<uint16_t>(v >> 16);
    }
};
static_assert(sizeof(PpmState) == 6);

struct [[gnu::may_alias]] PpmContext {
    uint16_t num_stats;
    uint16_t summ_freq;  // with one state, the state itself starts here
    uint32_t stats;
    uint32_t suffix;

    PpmState* one_state() { return reinterpret_cast<PpmState*>(reinterpret_cast<uint8_t*>(this) + 2); }
};
static_assert(sizeof(PpmContext) == kPpmUnitSize);

// Secondary escape estimation: an adaptive escape frequency.
struct PpmSee {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;

    void init(int value) {
        shift = kPeriodBits - 4;
        summ = static_cast<uint16_t>(value << shift);
        count = 4;
    }
    uint32_t mean() {
        uint32_t r = uint32_t(summ >> shift);
        summ = static_cast<uint16_t>(summ - r);
        return r + (r == 0);
    }
    void update() {
        if (shift < kPeriodBits && --count == 0) {
            summ = static_cast<uint16_t>(summ * 2);
            count = static_cast<uint8_t>(3 << shift++);
        }
    }
    static constexpr int kPeriodBits = 7;
};

namespace ppm_tables {

// Binary-context column by the suffix's state count: 0, 2, then 4 up to 10
// states and 6 beyond.
constexpr std::array<uint8_t, 256> make_stats_to_bin_index() {
    std::array<uint8_t, 256> t{};
    t[1] = 2;
    for (int i = 2; i < 11; i++) t[i] = 4;
    for (int i = 11; i < 256; i++) t[i] = 6;
    return t;
}

// SEE row by the number of unmasked states: 0, 1, 2, then 3 once, 4 twice,
// 5 three times, and so on.
constexpr std::array<uint8_t, 256> make_stats_to_see_index() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 3; i++) t[i] = static_cast<uint8_t>(i);
    int value = 3, left = 1, step = 1;
    for (int i = 3; i < 256; i++) {
        t[i] = static_cast<uint8_t>(value);
        if (--left == 0) {
            left = ++step;
            value++;
        }
    }
    return t;
}

constexpr std::array<uint8_t, 256> make_high_bit_flag() {
    std::array<uint8_t, 256> t{};
    for (int i = 0x40; i < 256; i++) t[i] = 8;
    return t;
}

}  // namespace ppm_tables

class PpmModel {
public:
    static constexpr int kMaxOrder = 64;
    static constexpr int kMaxFreq = 124;
    static constexpr int kBinBits = 14;  // binary contexts: probabilities of 2^14

    // The heap comes from `blocks`, which must outlive the model.
    explicit PpmModel(const BlockAllocator& blocks = kSystemBlocks);
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // Builds a new model of `max_order` (2..64) over a heap of `heap_size`
    // bytes (the heap is reused when its size is unchanged). False when the
    // heap could not be had: the model is then released.
    bool start(int max_order, uint32_t heap_size);
    // Frees the heap; the model is then unusable until start().
    void release();
    bool has_heap() const { return alloc_.has_heap(); }
    // True when the current context is a context inside the heap.
    bool has_context() const { return has_heap() && valid_context(min_context_); }
    int max_order() const { return max_order_; }
    const uint8_t* heap_base() const { return alloc_.base(); }
    uint32_t heap_size() const { return alloc_.size(); }
    // How many times the model ran out of memory and restarted (for tests).
    uint32_t restart_count() const { return restarts_; }

    // Next symbol 0..255, or -1 when the coded data does not fit the model.
    template <class Decoder>
    int decode_symbol(Decoder& rc);
    // Codes `symbol`; false only if the model cannot code it (never for a
    // consistent model).
    template <class Encoder>
    bool encode_symbol(Encoder& rc, int symbol);

private:
    uint8_t* heap() const { return alloc_.base(); }
    PpmContext* context(uint32_t off) const { return reinterpret_cast<PpmContext*>(heap() + off); }
    PpmState* states(uint32_t off) const { return reinterpret_cast<PpmState*>(heap() + off); }
    // A hint only: `off` may be a history position or garbage from corrupt
    // data (a prefetch never faults).
    void prefetch(uint32_t off) const { __builtin_prefetch(heap() + off); }
    uint32_t offset_of(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - heap()); }
    // A context must lie above the text area and inside the heap; units are
    // 4-aligned, so anything else is a history position taken for a context.
    bool valid_context(uint32_t off) const {
        return off > alloc_.text && off <= alloc_.heap_end() && (off & 3) == 0;
    }
    bool valid_stats(const PpmContext* c) const {
        return c->stats > alloc_.text &&
               uint64_t(c->stats) + uint64_t(c->num_stats) * sizeof(PpmState) <= alloc_.heap_end() + kPpmUnitSize;
    }

    void restart();
    void clear_mask() {
        esc_count_ = 1;
        std::memset(char_mask_, 0, sizeof(char_mask_));
    }
    // After a failed symbol: forget the half-done escape chain.
    int fail() {
        clear_mask();
        found_state_ = nullptr;
        return -1;
    }
    uint16_t& bin_prob(PpmContext* mc, PpmState* s) {
        hi_bits_flag_ = kHighBitFlag[found_state_->symbol];
        return bin_summ_[s->freq - 1][prev_success_ + kStatsToBinIndex[context(mc->suffix)->num_stats - 1] +
                                      hi_bits_flag_ + 2 * kHighBitFlag[s->symbol] + ((run_length_ >> 26) & 0x20)];
    }
    PpmSee* escape_see(PpmContext* mc, int diff, uint32_t& scale);
    void found_first(PpmContext* mc, PpmState* s, uint32_t total);
    void found_later(PpmContext* mc, PpmState* s);
    void found_masked(PpmContext* mc, PpmState* s);
    void found_binary(PpmState* s);
    void escape_binary(PpmState* s, uint16_t& prob);
    void mask_all(PpmContext* mc);
    void next_context();
    void update_model();
    void restart_exhausted();
    PpmState* find_state(PpmContext* pc, int symbol);
    PpmContext* create_successors(bool skip, PpmState* p1);
    void rescale();

    static constexpr std::array<uint8_t, 256> kStatsToBinIndex = ppm_tables::make_stats_to_bin_index();
    static constexpr std::array<uint8_t, 256> kStatsToSeeIndex = ppm_tables::make_stats_to_see_index();
    static constexpr std::array<uint8_t, 256> kHighBitFlag = ppm_tables::make_high_bit_flag();
    // Escape frequency that a binary context's miss hands to the next
    // context created from it, by the updated probability >> 10.
    static constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

    PpmAllocator alloc_;
    uint32_t min_context_ = 0;
    uint32_t max_context_ = 0;
    PpmState* found_state_ = nullptr;
    int max_order_ = 0;
    int order_fall_ = 0;
    int init_esc_ = 0;
    int prev_success_ = 0;
    int hi_bits_flag_ = 0;
    int32_t run_length_ = 0;
    int32_t init_rl_ = 0;
    int num_masked_ = 0;
    uint8_t esc_count_ = 1;
    uint32_t restarts_ = 0;
    uint8_t char_mask_[256];
    PpmSee see_[25][16];
    PpmSee dummy_see_;
    uint16_t bin_summ_[128][64];
};

// ---------------------------------------------------------------------------
// Inline coding paths.

inline void PpmModel::found_first(PpmContext* mc, PpmState* s, uint32_t total) {
    prev_success_ = 2 * s->freq > int(total);
    run_length_ += prev_success_;
    found_state_ = s;
    s->freq = static_cast<uint8_t>(s->freq + 4);
    mc->summ_freq = static_cast<uint16_t>(mc->summ_freq + 4);
    if (s->freq > kMaxFreq) rescale();
}

inline void PpmModel::found_later(PpmContext* mc, PpmState* s) {
    prefetch(s->successor());
    found_state_ = s;
    s->freq = static_cast<uint8_t>(s->freq + 4);
    mc->summ_freq = static_cast<uint16_t>(mc->summ_freq + 4);
    if (s[0].freq > s[-1].freq) {
        PpmState t = s[0];
        s[0] = s[-1];
        s[-1] = t;
        found_state_ = --s;
        if (s->freq > kMaxFreq) rescale();
    }
}

inline void PpmModel::found_masked(PpmContext* mc, PpmState* s) {
    prefetch(s->successor());
    found_state_ = s;
    s->freq = static_cast<uint8_t>(s->freq + 4);
    mc->summ_freq = static_cast<uint16_t>(mc->summ_freq + 4);
    if (s->freq > kMaxFreq) rescale();
    esc_count_++;
    run_length_ = init_rl_;
}

inline void PpmModel::found_binary(PpmState* s) {
    found_state_ = s;
    s->freq = static_cast<uint8_t>(s->freq + (s->freq < 128));
    prev_success_ = 1;
    run_length_++;
}

inline void PpmModel::escape_binary(PpmState* s, uint16_t& prob) {
    init_esc_ = kExpEscape[prob >> 10];
    num_masked_ = 1;
    char_mask_[s->symbol] = esc_count_;
    prev_success_ = 0;
    found_state_ = nullptr;
}

inline void PpmModel::mask_all(PpmContext* mc) {
    hi_bits_flag_ = kHighBitFlag[found_state_->symbol];
    PpmState* s = states(mc->stats);
    for (int i = 0; i < mc->num_stats; i++) char_mask_[s[i].symbol] = esc_count_;
    num_masked_ = mc->num_stats;
    found_state_ = nullptr;
}

inline PpmSee* PpmModel::escape_see(PpmContext* mc, int diff, uint32_t& scale) {
    if (mc->num_stats == 256) {
        scale = 1;
        return &dummy_see_;
    }
    int ns = mc->num_stats;
    PpmSee* see = &see_[kStatsToSeeIndex[diff - 1]][(diff < int(context(mc->suffix)->num_stats) - ns) +
                                                    2 * (mc->summ_freq < 11 * ns) + 4 * (num_masked_ > diff) +
                                                    hi_bits_flag_];
    scale = see->mean();
    return see;
}

inline void PpmModel::next_context() {
    uint32_t succ = found_state_->successor();
    if (order_fall_ == 0 && succ > alloc_.text) {
        min_context_ = max_context_ = succ;
    } else {
        update_model();
        if (esc_count_ == 0) clear_mask();
    }
}

// Bin probability adaptation: a period of 2^7 with rounding 2^5.
inline uint16_t ppm_bin_mean(uint16_t p) { return static_cast<uint16_t>((p + 32) >> 7); }

template <class Decoder>
int PpmModel::decode_symbol(Decoder& rc) {
    if (!valid_context(min_context_)) return fail();
    PpmContext* mc = context(min_context_);
    if (mc->num_stats != 1) {
        if (!valid_stats(mc)) return fail();
        PpmState* s = states(mc->stats);
        // The loads of the next symbol wait on memory. Its context is
        // most often the first state's successor, and an escape or the
        // update reads the suffix: ask for both now, so that their misses
        // overlap the divisions below instead of following them.
        prefetch(mc->suffix);
        prefetch(s->successor());
        uint32_t total = mc->summ_freq;
        uint32_t count = rc.get_count(total);
        if (count >= total) return fail();
        uint32_t hi = s->freq;
        if (count < hi) {
            rc.decode(0, hi);
            found_first(mc, s, total);
        } else {
            if (found_state_ == nullptr) return fail();
            prev_success_ = 0;
            int i = mc->num_stats - 1;
            for (;;) {
                ++s;
                hi += s->freq;
                if (hi > count) {
                    rc.decode(hi - s->freq, s->freq);
                    found_later(mc, s);
                    break;
                }
                if (--i == 0) {
                    rc.decode(hi, total - hi);
                    mask_all(mc);
                    break;
                }
            }
        }
    } else {
        if (found_state_ == nullptr) return fail();
        PpmState* s = mc->one_state();
        prefetch(s->successor());  // the likely next context, beside the suffix read below
        uint16_t& prob = bin_prob(mc, s);
        if (rc.decode_bit(prob) == 0) {
            prob = static_cast<uint16_t>(prob + 128 - ppm_bin_mean(prob));
            found_binary(s);
        } else {
            prob = static_cast<uint16_t>(prob - ppm_bin_mean(prob));
            escape_binary(s, prob);
        }
    }

    while (found_state_ == nullptr) {
        rc.normalize();
        do {
            order_fall_++;
            if (!valid_context(mc->suffix)) return fail();
            min_context_ = mc->suffix;
            mc = context(min_context_);
        } while (mc->num_stats == num_masked_);
        if (!valid_stats(mc)) return fail();
        prefetch(mc->suffix);  // read by the SEE choice and by a further escape

        int diff = mc->num_stats - num_masked_;
        uint32_t scale;
        PpmSee* see = escape_see(mc, diff, scale);
        // Unmasked states in order, summed without branches (which ones
        // are masked is unpredictable).
        PpmState* ps[256];
        int n = 0;
        uint32_t hi = 0;
        PpmState* s = states(mc->stats);
        for (int i = 0, ns = mc->num_stats; i < ns; i++) {
            uint32_t keep = char_mask_[s[i].symbol] != esc_count_;
            hi += s[i].freq & (0u - keep);
            ps[n] = &s[i];
            n += int(keep);
        }
        if (n != diff) return fail();
        uint32_t total = scale + hi;
        uint32_t count = rc.get_count(total);
        if (count >= total) return fail();
        if (count < hi) {
            uint32_t low = 0;
            int k = 0;
            while (low + ps[k]->freq <= count) low += ps[k++]->freq;
            rc.decode(low, ps[k]->freq);
            see->update();
            found_masked(mc, ps[k]);
        } else {
            rc.decode(hi, total - hi);
            for (int k = 0; k < n; k++) char_mask_[ps[k]->symbol] = esc_count_;
            see->summ = static_cast<uint16_t>(see->summ + total);
            num_masked_ = mc->num_stats;
        }
    }
    int symbol = found_state_->symbol;
    next_context();
    rc.normalize();
    return symbol;
}

template <class Encoder>
bool PpmModel::encode_symbol(Encoder& rc, int symbol) {
    if (!valid_context(min_context_)) return false;
    PpmContext* mc = context(min_context_);
    if (mc->num_stats != 1) {
        PpmState* s = states(mc->stats);
        uint32_t total = mc->summ_freq;
        if (s->symbol == symbol) {
            rc.encode(0, s->freq, total);
            found_first(mc, s, total);
        } else {
            prev_success_ = 0;
            uint32_t low = s->freq;
            int i = mc->num_stats - 1;
            for (;;) {
                ++s;
                if (s->symbol == symbol) {
                    rc.encode(low, s->freq, total);
                    found_later(mc, s);
                    break;
                }
                low += s->freq;
                if (--i == 0) {
                    rc.encode(low, total - low, total);
                    mask_all(mc);
                    break;
                }
            }
        }
    } else {
        PpmState* s = mc->one_state();
        uint16_t& prob = bin_prob(mc, s);
        if (s->symbol == symbol) {
            rc.encode_bit(prob, 0);
            prob = static_cast<uint16_t>(prob + 128 - ppm_bin_mean(prob));
            found_binary(s);
        } else {
            rc.encode_bit(prob, 1);
            prob = static_cast<uint16_t>(prob - ppm_bin_mean(prob));
            escape_binary(s, prob);
        }
    }

    while (found_state_ == nullptr) {
        rc.normalize();
        do {
            order_fall_++;
            if (!valid_context(mc->suffix)) return false;
            min_context_ = mc->suffix;
            mc = context(min_context_);
        } while (mc->num_stats == num_masked_);

        int diff = mc->num_stats - num_masked_;
        uint32_t scale;
        PpmSee* see = escape_see(mc, diff, scale);
        PpmState* s = states(mc->stats);
        PpmState* hit = nullptr;
        uint32_t low = 0;
        uint32_t hi = 0;
        for (int i = 0; i < mc->num_stats; i++) {
            if (char_mask_[s[i].symbol] == esc_count_) continue;
            if (s[i].symbol == symbol) {
                hit = &s[i];
                low = hi;
            }
            hi += s[i].freq;
        }
        uint32_t total = scale + hi;
        if (hit != nullptr) {
            rc.encode(low, hit->freq, total);
            see->update();
            found_masked(mc, hit);
        } else {
            rc.encode(hi, total - hi, total);
            for (int i = 0; i < mc->num_stats; i++) char_mask_[s[i].symbol] = esc_count_;
            see->summ = static_cast<uint16_t>(see->summ + total);
            num_masked_ = mc->num_stats;
        }
    }
    next_context();
    rc.normalize();
    return true;
}

}  // namespace vok
