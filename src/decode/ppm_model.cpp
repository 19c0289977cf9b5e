// PpmModel: model set-up, restart, rescaling and the update after each
// symbol (adding the symbol to the contexts that escaped, creating the
// successor contexts from the history).
#include "decode/ppm_model.h"

namespace vok {

static_assert(ppm_tables::make_stats_to_see_index()[255] == 24, "25 SEE rows cover 255 unmasked states");
static_assert(ppm_tables::make_stats_to_see_index()[5] == 4 && ppm_tables::make_stats_to_see_index()[6] == 5);

namespace {

// Initial escape estimates of the binary contexts, one per column group.
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmModel::PpmModel(const BlockAllocator& blocks) : alloc_(blocks) {
    std::memset(char_mask_, 0, sizeof(char_mask_));
    std::memset(see_, 0, sizeof(see_));
    std::memset(bin_summ_, 0, sizeof(bin_summ_));
    dummy_see_ = {0, PpmSee::kPeriodBits, 64};
}

bool PpmModel::start(int max_order, uint32_t heap_size) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds give the model a sixteenth of the heap its header names
    // (64 KiB for the smallest), so that memory runs out, and the
    // allocator's rare paths run, within the few kilobytes of a fuzz input.
    // Encoder and decoder shrink it alike, so round trips still hold.
    heap_size >>= 4;
#endif
    if (!alloc_.start(heap_size)) {
        release();
        return false;
    }
    max_order_ = max_order;
    esc_count_ = 1;
    restart();
    dummy_see_ = {0, PpmSee::kPeriodBits, 64};
    return true;
}

void PpmModel::release() {
    alloc_.release();
    min_context_ = max_context_ = 0;
    found_state_ = nullptr;
}

void PpmModel::restart() {
    std::memset(char_mask_, 0, sizeof(char_mask_));
    alloc_.restart();
    init_rl_ = -(max_order_ < 12 ? max_order_ : 12) - 1;

    // The order-0 context: every byte once, frequency sum 257.
    uint32_t root = alloc_.alloc_context();
    PpmContext* mc = context(root);
    mc->suffix = 0;
    mc->num_stats = 256;
    mc->summ_freq = 257;
    mc->stats = alloc_.alloc_units(256 / 2);
    PpmState* s = states(mc->stats);
    for (int i = 0; i < 256; i++) {
        s[i].symbol = static_cast<uint8_t>(i);
        s[i].freq = 1;
        s[i].set_successor(0);
    }
    min_context_ = max_context_ = root;
    found_state_ = s;
    order_fall_ = max_order_;
    run_length_ = init_rl_;
    prev_success_ = 0;

    for (int i = 0; i < 128; i++)
        for (int k = 0; k < 8; k++)
            for (int m = 0; m < 64; m += 8)
                bin_summ_[i][k + m] = static_cast<uint16_t>((1 << kBinBits) - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < 25; i++)
        for (int k = 0; k < 16; k++) see_[i][k].init(5 * i + 10);
}

PpmState* PpmModel::find_state(PpmContext* pc, int symbol) {
    if (!valid_stats(pc)) return nullptr;
    PpmState* s = states(pc->stats);
    for (int i = 0, n = pc->num_stats; i < n; i++)
        if (s[i].symbol == symbol) return &s[i];
    return nullptr;
}

void PpmModel::rescale() {
    PpmContext* mc = context(min_context_);
    int old_ns = mc->num_stats;
    int i = old_ns - 1;
    PpmState* stats = states(mc->stats);
    PpmState* p = found_state_;
    // The found state moves to the front.
    for (; p != stats; p--) {
        PpmState t = p[0];
        p[0] = p[-1];
        p[-1] = t;
    }
    stats->freq = static_cast<uint8_t>(stats->freq + 4);
    mc->summ_freq = static_cast<uint16_t>(mc->summ_freq + 4);
    int esc_freq = mc->summ_freq - p->freq;
    int adder = order_fall_ != 0;
    p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
    int sum = p->freq;
    do {
        ++p;
        esc_freq -= p->freq;
        p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
        sum += p->freq;
        if (p[0].freq > p[-1].freq) {
            // Keep the array sorted by falling frequency.
            PpmState t = *p;
            PpmState* q = p;
            do {
                q[0] = q[-1];
            } while (--q != stats && t.freq > q[-1].freq);
            *q = t;
        }
    } while (--i);

    if (p->freq == 0) {
        // States that fell to zero leave; their counts go to the escape.
        do {
            i++;
        } while ((--p)->freq == 0);
        esc_freq += i;
        mc->num_stats = static_cast<uint16_t>(mc->num_stats - i);
        if (mc->num_stats == 1) {
            PpmState t = *stats;
            do {
                t.freq = static_cast<uint8_t>(t.freq - (t.freq >> 1));
                esc_freq >>= 1;
            } while (esc_freq > 1);
            alloc_.free_units(mc->stats, (old_ns + 1) >> 1);
            *mc->one_state() = t;
            found_state_ = mc->one_state();
            return;
        }
    }
    esc_freq -= esc_freq >> 1;
    mc->summ_freq = static_cast<uint16_t>(sum + esc_freq);
    int n0 = (old_ns + 1) >> 1;
    int n1 = (mc->num_stats + 1) >> 1;
    if (n0 != n1) mc->stats = alloc_.shrink_units(mc->stats, n0, n1);
    found_state_ = states(mc->stats);
}

PpmContext* PpmModel::create_successors(bool skip, PpmState* p1) {
    PpmContext* pc = context(min_context_);
    const uint32_t up_branch = found_state_->successor();
    const int symbol = found_state_->symbol;
    PpmState* ps[kMaxOrder];
    int n = 0;
    if (!skip) ps[n++] = found_state_;

    // Walk down the suffixes while their state for this symbol still points
    // at the same history position: those states get the new contexts too.
    if (pc->suffix != 0) {
        PpmState* p = p1;
        for (;;) {
            if (!valid_context(pc->suffix)) return nullptr;
            pc = context(pc->suffix);
            prefetch(pc->suffix);  // the next step's context, while this one's states are searched
            if (p == nullptr) {
                p = pc->num_stats != 1 ? find_state(pc, symbol) : pc->one_state();
                if (p == nullptr) return nullptr;
            }
            uint32_t succ = p->successor();
            if (succ != up_branch) {
                if (succ > alloc_.heap_end()) return nullptr;
                pc = context(succ);
                break;
            }
            if (n == kMaxOrder) return nullptr;
            ps[n++] = p;
            p = nullptr;
            if (pc->suffix == 0) break;
        }
    }
    if (n == 0) return pc;

    // The new contexts have one state: the symbol that followed in the history.
    PpmState up;
    up.symbol = heap()[up_branch];
    up.set_successor(up_branch + 1);
    if (offset_of(pc) <= alloc_.text) {
        // The suffix state pointed into the history instead of at a context.
        // Its bytes are read as a context all the same (at any alignment):
        // with several states that fails the creation, with one state its
        // frequency byte is taken.
        const uint8_t* raw = heap() + offset_of(pc);
        if ((raw[0] | raw[1] << 8) != 1) return nullptr;
        up.freq = raw[3];
    } else if (pc->num_stats != 1) {
        PpmState* s = find_state(pc, up.symbol);
        if (s == nullptr) return nullptr;
        uint32_t cf = s->freq - 1u;
        uint32_t s0 = pc->summ_freq - pc->num_stats - cf;
        uint32_t f = 2 * cf <= s0 ? (5 * cf > s0) : s0 != 0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0;
        up.freq = static_cast<uint8_t>(1 + f);
    } else {
        up.freq = pc->one_state()->freq;
    }
    do {
        uint32_t c = alloc_.alloc_context();
        if (c == 0) return nullptr;
        PpmContext* child = context(c);
        child->num_stats = 1;
        *child->one_state() = up;
        child->suffix = offset_of(pc);
        ps[--n]->set_successor(c);
        pc = child;
    } while (n != 0);
    return pc;
}

void PpmModel::restart_exhausted() {
    restart();
    restarts_++;
    esc_count_ = 0;
}

void PpmModel::update_model() {
    const PpmState fs = *found_state_;
    PpmState* p = nullptr;
    PpmContext* mc = context(min_context_);

    // The symbol's state one order lower gains a little too.
    if (fs.freq < kMaxFreq / 4 && mc->suffix != 0 && valid_context(mc->suffix)) {
        PpmContext* pc = context(mc->suffix);
        prefetch(pc->suffix);  // where the creation of successors may look next
        if (pc->num_stats != 1) {
            p = find_state(pc, fs.symbol);
            if (p != nullptr) {
                if (p != states(pc->stats) && p[0].freq >= p[-1].freq) {
                    PpmState t = p[0];
                    p[0] = p[-1];
                    p[-1] = t;
                    p--;
                }
                if (p->freq < kMaxFreq - 9) {
                    p->freq = static_cast<uint8_t>(p->freq + 2);
                    pc->summ_freq = static_cast<uint16_t>(pc->summ_freq + 2);
                }
            }
        } else {
            p = pc->one_state();
            p->freq = static_cast<uint8_t>(p->freq + (p->freq < 32));
        }
    }

    if (order_fall_ == 0) {
        PpmContext* c = create_successors(true, p);
        if (c == nullptr) return restart_exhausted();
        min_context_ = max_context_ = offset_of(c);
        found_state_->set_successor(min_context_);
        return;
    }

    heap()[alloc_.text++] = fs.symbol;
    uint32_t successor = alloc_.text;
    if (alloc_.text >= alloc_.units_start) return restart_exhausted();

    uint32_t fs_successor = fs.successor();
    if (fs_successor != 0) {
        if (fs_successor <= alloc_.text) {
            PpmContext* c = create_successors(false, p);
            if (c == nullptr) return restart_exhausted();
            fs_successor = offset_of(c);
        }
        if (--order_fall_ == 0) {
            successor = fs_successor;
            alloc_.text -= (max_context_ != min_context_);
        }
    } else {
        found_state_->set_successor(successor);
        fs_successor = min_context_;
    }

    // Add the symbol to every context that escaped.
    const uint32_t ns = mc->num_stats;
    const uint32_t s0 = mc->summ_freq - ns - (fs.freq - 1u);
    for (uint32_t off = max_context_; off != min_context_; off = context(off)->suffix) {
        PpmContext* pc = context(off);
        uint32_t ns1 = pc->num_stats;
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                uint32_t st = alloc_.expand_units(pc->stats, int(ns1 >> 1));
                if (st == 0) return restart_exhausted();
                pc->stats = st;
            }
            pc->summ_freq = static_cast<uint16_t>(pc->summ_freq + (2 * ns1 < ns) +
                                                  2 * ((4 * ns1 <= ns) & (pc->summ_freq <= 8 * ns1)));
        } else {
            uint32_t st = alloc_.alloc_units(1);
            if (st == 0) return restart_exhausted();
            PpmState* q = states(st);
            *q = *pc->one_state();
            pc->stats = st;
            q->freq = q->freq < kMaxFreq / 4 - 1 ? static_cast<uint8_t>(q->freq * 2) : uint8_t(kMaxFreq - 4);
            pc->summ_freq = static_cast<uint16_t>(q->freq + init_esc_ + (ns > 3));
        }
        uint32_t cf = 2 * uint32_t(fs.freq) * (pc->summ_freq + 6u);
        uint32_t sf = s0 + pc->summ_freq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            pc->summ_freq = static_cast<uint16_t>(pc->summ_freq + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            pc->summ_freq = static_cast<uint16_t>(pc->summ_freq + cf);
        }
        PpmState* q = states(pc->stats) + ns1;
        q->set_successor(successor);
        q->symbol = fs.symbol;
        q->freq = static_cast<uint8_t>(cf);
        pc->num_stats = static_cast<uint16_t>(ns1 + 1);
    }
    max_context_ = min_context_ = fs_successor;
}

}  // namespace vok
