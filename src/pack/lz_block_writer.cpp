// Block tokens, table sets and headers for the LzEncoder (see lz_block_writer.h).
#include "pack/lz_block_writer.h"

#include <cstdlib>

#include "pack/huffman_builder.h"

namespace vok::pack {

using namespace lz;

namespace {
// Largest entry of table[from, to), or 0 for an empty range; constexpr so the static_asserts below
// can check the extra-bit tables at compile time.
constexpr int max_of(const auto& table, int from, int to) {
    int m = 0;
    for (int i = from; i < to; i++) m = table[size_t(i)] > m ? table[size_t(i)] : m;
    return m;
}
}  // namespace
// The extra bits of lengths and short distances go into the 16-bit extra1, so no slot may take
// more than 16.
static_assert(max_of(kLengthExtra, 0, 28) <= 16 && max_of(kShortExtra, 0, 8) <= 16);
// Slots 0..9 put all their extra bits in extra2; from slot 10 on the low 4 bits travel as a
// low-distance symbol, so only nbits - 4 must fit.
static_assert(max_of(kDistanceExtra, 0, 10) <= 16 && max_of(kDistanceExtra, 10, 60) - 4 <= 16);

// Each operand includes its own end-of-block count, so a sum of two token counts carries two of
// them unless the caller takes one away.
void LzCounts::add(const LzCounts& o) {
    for (int i = 0; i < kMainSymbols; i++) main[i] += o.main[i];
    for (int i = 0; i < kDistanceSymbols; i++) dist[i] += o.dist[i];
    for (int i = 0; i < kLowDistanceSymbols; i++) low[i] += o.low[i];
    for (int i = 0; i < kRepeatLengthSymbols; i++) rep[i] += o.rep[i];
    extra_bits += o.extra_bits;
}

// `all` must hold kTableSetSize entries; the main table sits at offset 0 and the others at their
// table offsets, the same layout as TableLengths.
void LzCounts::flatten(uint32_t* all) const {
    for (int i = 0; i < kMainSymbols; i++) all[i] = main[i];
    for (int i = 0; i < kDistanceSymbols; i++) all[kDistanceTableOffset + i] = dist[i];
    for (int i = 0; i < kLowDistanceSymbols; i++) all[kLowDistanceTableOffset + i] = low[i];
    for (int i = 0; i < kRepeatLengthSymbols; i++) all[kRepeatLengthTableOffset + i] = rep[i];
}

// classify sees the mirror's distances before the match and apply updates them after its token is
// built, so each item is classed against the state the decoder will have at that point; literals
// leave the mirror untouched.
void tokenize_forms(const LzItem* items, size_t n, LzMirror& m, std::vector<LzToken>& tokens,
                    std::vector<uint32_t>& low_users) {
    tokens.reserve(tokens.size() + n);
    for (size_t k = 0; k < n; k++) {
        const LzItem& it = items[k];
        LzToken t;
        // For a literal the item's length field holds the byte, sent directly as main symbol
        // 0..255.
        if (it.distance == 0) {
            t.main = uint16_t(it.length);
            tokens.push_back(t);
            continue;
        }
        int ri = 0;
        MatchForm form = classify(m, it.length, it.distance, ri);
        switch (form) {
        case MatchForm::kRepeatLast:
            t.main = kSymRepeatLast;
            break;
        case MatchForm::kRecent: {
            t.main = uint16_t(kSymRecentFirst + ri);
            // Lengths are sent from 2 up, the same offset Prices::recent_length uses.
            uint32_t v = it.length - 2;
            int s = length_slot(v);
            t.rep = int8_t(s);
            t.bits1 = kLengthExtra[s];
            t.extra1 = uint16_t(v - kLengthBase[s]);
            break;
        }
        case MatchForm::kShort: {
            uint32_t d = it.distance - 1;
            // Scans down from the last of the 8 short slots to the first whose base does not
            // exceed d; the extra bits are d's offset from that base.
            int s = 7;
            while (kShortBase[s] > d) s--;
            t.main = uint16_t(kSymShortFirst + s);
            t.bits1 = kShortExtra[s];
            t.extra1 = uint16_t(d - kShortBase[s]);
            break;
        }
        case MatchForm::kLong: {
            // The length is coded relative to the shortest long match this distance allows, so
            // slot 0 means that minimum.
            uint32_t v = it.length - long_min_length(it.distance);
            int s = length_slot(v);
            t.main = uint16_t(kSymLongFirst + s);
            t.bits1 = kLengthExtra[s];
            t.extra1 = uint16_t(v - kLengthBase[s]);
            uint32_t d = it.distance - 1;
            int ds = distance_slot(d);
            t.dist = int8_t(ds);
            uint32_t nbits = kDistanceExtra[ds];
            uint32_t e = d - kDistanceBase[ds];
            // Example: nbits 12 and e 0x5A3 give 8 raw bits 0x5A in extra2 and low_value 3; with
            // nbits exactly 4 nothing raw is sent. tokens.size() is the index this token gets at
            // the push below.
            if (nbits > 0 && ds >= 10) {
                if (nbits > 4) {
                    t.bits2 = uint8_t(nbits - 4);
                    t.extra2 = uint16_t(e >> 4);
                }
                t.low_value = uint8_t(e & 15);
                low_users.push_back(uint32_t(tokens.size()));
            } else if (nbits > 0) {
                t.bits2 = uint8_t(nbits);
                t.extra2 = uint16_t(e);
            }
            break;
        }
        case MatchForm::kInvalid:
            std::abort();  // the parsers only produce codable matches
        }
        // Only codable forms reach here, so the mirror stays in step with the decoder.
        apply(m, form, ri, it.length, it.distance);
        tokens.push_back(t);
    }
}

// last_low and low_run live in the mirror and carry over between calls; a new table set clears
// them because the decoder clears its low-bits state then.
void assign_low_bits(std::vector<LzToken>& tokens, const std::vector<uint32_t>& low_users, LzMirror& m,
                     bool fresh_tables) {
    if (fresh_tables) {
        m.last_low = 0;
        m.low_run = 0;
    }
    // Low bits: symbol 16 when this and the next 15 distances all repeat the
    // last low bits inside this block (a run never outlives its block).
    for (size_t q = 0; q < low_users.size(); q++) {
        LzToken& t = tokens[low_users[q]];
        if (m.low_run > 0) {
            // The decoder takes the run's value for these distances, so a different one cannot be
            // coded.
            if (t.low_value != m.last_low) std::abort();
            m.low_run--;
            t.low = -1;
            continue;
        }
        // A run needs this value and the next kLowRunLength ones to equal last_low, all within
        // this list. Example: last_low 7 and sixteen 7s in a row: the first gets the run symbol
        // and the next fifteen send nothing; with only fifteen 7s each is sent as 7.
        bool run = t.low_value == m.last_low && q + kLowRunLength < low_users.size();
        for (size_t r = 1; run && r <= size_t(kLowRunLength); r++)
            run = tokens[low_users[q + r]].low_value == m.last_low;
        if (run) {
            t.low = int8_t(kLowRunSymbol);
            m.low_run = kLowRunLength;
        } else {
            t.low = int8_t(t.low_value);
            m.last_low = t.low_value;
        }
    }
}

// Both halves work on the same mirror, so the low-bits state follows the distances of these items;
// tokens is cleared so it holds only them.
void tokenize(const LzItem* items, size_t n, LzMirror& m, bool fresh_tables,
              std::vector<LzToken>& tokens) {
    // Kept between calls: no page faults for a fresh vector per chunk.
    static thread_local std::vector<uint32_t> low_users;
    tokens.clear();
    low_users.clear();
    tokenize_forms(items, n, m, tokens, low_users);
    assign_low_bits(tokens, low_users, m, fresh_tables);
}

// Raw extra bits are counted in total; a low value covered by a run (low -1) adds no symbol, and
// one end-of-block symbol is added per call.
void count_tokens(const std::vector<LzToken>& tokens, LzCounts& c) {
    c = LzCounts();
    for (const LzToken& t : tokens) {
        c.main[t.main]++;
        c.extra_bits += t.bits1 + t.bits2;
        if (t.dist >= 0) c.dist[t.dist]++;
        if (t.low >= 0) c.low[t.low]++;
        if (t.rep >= 0) c.rep[t.rep]++;
    }
    c.main[kSymEndOfBlock]++;
}

// Each alphabet gets its own lengths in its slice of the set, all limited to kMaxCodeLength;
// unused symbols get length 0.
TableLengths lengths_for(const LzCounts& c) {
    TableLengths len{};
    build_code_lengths(c.main, kMainSymbols, kMaxCodeLength, len.data());
    build_code_lengths(c.dist, kDistanceSymbols, kMaxCodeLength, len.data() + kDistanceTableOffset);
    build_code_lengths(c.low, kLowDistanceSymbols, kMaxCodeLength, len.data() + kLowDistanceTableOffset);
    build_code_lengths(c.rep, kRepeatLengthSymbols, kMaxCodeLength, len.data() + kRepeatLengthTableOffset);
    return len;
}

// Counts only the block's symbols and raw bits, not its header. A used symbol with length 0 can
// only come from costing counts under another block's table set, and marks that set as unusable.
uint64_t data_bits(const LzCounts& c, const TableLengths& len) {
    uint32_t all[kTableSetSize];
    c.flatten(all);
    uint64_t bits = c.extra_bits;
    for (int i = 0; i < kTableSetSize; i++) {
        if (all[i] == 0) continue;
        if (len[size_t(i)] == 0) return UINT64_MAX;
        bits += uint64_t(all[i]) * len[size_t(i)];
    }
    return bits;
}

namespace {

struct LevelItem {
    uint8_t symbol;
    uint8_t nbits;
    uint8_t extra;
};

// A header codes each of the table set's lengths at most once.
struct LevelItems {
    // Each item covers at least one length, so kTableSetSize entries always suffice.
    LevelItem item[kTableSetSize];
    int n = 0;
    void push_back(LevelItem it) { item[n++] = it; }
    const LevelItem* begin() const { return item; }
    const LevelItem* end() const { return item + n; }
};

// Values are sent as (v - base[i]) mod 16: base is all zeros for a plain header and the previous
// set for a delta one. Zero runs (18: 3..10, 19: 11..138) and repeats of the previous actual
// length (16, 17, same ranges) compare the lengths themselves, not the differences. Example: five
// zeros give {18, 3 bits, 2}.
void level_items(const TableLengths& len, const uint8_t* base, LevelItems& out) {
    out.n = 0;
    for (int i = 0; i < kTableSetSize;) {
        uint8_t v = len[size_t(i)];
        int run = 0;
        if (v == 0) {
            while (i + run < kTableSetSize && len[size_t(i + run)] == 0) run++;
            if (run >= 3) {
                int n = run > 138 ? 138 : run;
                if (n <= 10) out.push_back({18, 3, uint8_t(n - 3)});
                else out.push_back({19, 7, uint8_t(n - 11)});
                i += n;
                continue;
            }
        }
        if (i > 0 && v == len[size_t(i - 1)]) {
            run = 0;
            while (i + run < kTableSetSize && len[size_t(i + run)] == v) run++;
            if (run >= 3) {
                int n = run > 138 ? 138 : run;
                if (n <= 10) out.push_back({16, 3, uint8_t(n - 3)});
                else out.push_back({17, 7, uint8_t(n - 11)});
                i += n;
                continue;
            }
        }
        out.push_back({uint8_t((v - base[i]) & 15), 0, 0});
        i++;
    }
}

struct HeaderPlan {
    LevelItems items;
    uint8_t level_len[kLevelSymbols] = {};
    bool delta = false;
    uint64_t bits = 0;
};

// This count must match write_header bit for bit: 2 flag bits, then per level length 4 bits, or 8
// for the escape 15 plus a nibble (0 for length 15, 1..15 for a zero run of 3..17), then each
// item's code and extra bits.
void plan_header(const TableLengths& len, const uint8_t* base, bool delta, HeaderPlan& p) {
    level_items(len, base, p.items);
    uint32_t counts[kLevelSymbols] = {};
    for (const auto& it : p.items) counts[it.symbol]++;
    build_code_lengths(counts, kLevelSymbols, kMaxCodeLength, p.level_len);
    p.delta = delta;
    uint64_t bits = 2;
    for (int i = 0; i < kLevelSymbols;) {
        if (p.level_len[i] == 0) {
            int run = 0;
            while (i + run < kLevelSymbols && p.level_len[i + run] == 0 && run < 17) run++;
            if (run >= 3) {
                bits += 8;
                i += run;
                continue;
            }
        }
        bits += p.level_len[i] == 15 ? 8 : 4;
        i++;
    }
    for (const auto& it : p.items) bits += p.level_len[it.symbol] + it.nbits;
    p.bits = bits;
}

// The plain header or the delta against `previous`, whichever is smaller
// (plain on a tie); `plain` and `delta` hold both plans.
const HeaderPlan& best_plan(const TableLengths& len, const uint8_t* previous, HeaderPlan& plain,
                            HeaderPlan& delta) {
    // Against all-zero bases the items carry the lengths themselves.
    static const uint8_t kZeros[kTableSetSize] = {};
    plan_header(len, kZeros, false, plain);
    plan_header(len, previous, true, delta);
    return delta.bits < plain.bits ? delta : plain;
}

}  // namespace

// Excludes the padding the header's byte alignment adds.
uint64_t header_bits(const TableLengths& len, const uint8_t* previous) {
    HeaderPlan plain, delta;
    return best_plan(len, previous, plain, delta).bits;
}

void write_header(LzBitWriter& w, const TableLengths& len, const uint8_t* previous) {
    HeaderPlan plain, delta;
    const HeaderPlan& p = best_plan(len, previous, plain, delta);
    w.flush();  // the decoder byte-aligns before a table header
    // The bit written here is the LZ-block flag; the next one selects plain or delta.
    w.put(0, 1);  // LZ block
    w.put(p.delta ? 1 : 0, 1);
    for (int i = 0; i < kLevelSymbols;) {
        if (p.level_len[i] == 0) {
            int run = 0;
            while (i + run < kLevelSymbols && p.level_len[i + run] == 0 && run < 17) run++;
            if (run >= 3) {
                w.put(15, 4);
                w.put(uint32_t(run - 2), 4);
                i += run;
                continue;
            }
        }
        // The 4-bit field has no room for 15, which shares the escape with zero runs and is told
        // apart by the following 0.
        if (p.level_len[i] == 15) {
            w.put(15, 4);
            w.put(0, 4);
        } else {
            w.put(p.level_len[i], 4);
        }
        i++;
    }
    // The decoder rebuilds the same canonical codes from the level lengths sent above.
    uint16_t codes[kLevelSymbols];
    canonical_codes(p.level_len, kLevelSymbols, codes);
    for (const auto& it : p.items) {
        w.put(codes[it.symbol], p.level_len[it.symbol]);
        w.put(it.extra, it.nbits);
    }
}

// Each alphabet's canonical codes start afresh, since each table is decoded on its own.
void LzCodes::set(const TableLengths& lengths) {
    for (int i = 0; i < kTableSetSize; i++) length[i] = lengths[size_t(i)];
    canonical_codes(length, kMainSymbols, code);
    canonical_codes(length + kDistanceTableOffset, kDistanceSymbols, code + kDistanceTableOffset);
    canonical_codes(length + kLowDistanceTableOffset, kLowDistanceSymbols,
                    code + kLowDistanceTableOffset);
    canonical_codes(length + kRepeatLengthTableOffset, kRepeatLengthSymbols,
                    code + kRepeatLengthTableOffset);
}

// Order per token: main symbol, repeat-length slot, length or short-distance extra bits, distance
// slot, its raw bits, low-distance symbol. Fields with 0 bits write nothing, and only long matches
// have a distance slot or low symbol.
void write_tokens(LzBitWriter& w, const std::vector<LzToken>& tokens, const LzCodes& c) {
    for (const LzToken& t : tokens) {
        c.put(w, 0, t.main);
        if (t.rep >= 0) c.put(w, kRepeatLengthTableOffset, t.rep);
        w.put(t.extra1, t.bits1);
        if (t.dist >= 0) {
            c.put(w, kDistanceTableOffset, t.dist);
            w.put(t.extra2, t.bits2);
            if (t.low >= 0) c.put(w, kLowDistanceTableOffset, t.low);
        }
    }
}

}  // namespace vok::pack
