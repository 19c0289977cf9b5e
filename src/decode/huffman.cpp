// Table construction for HuffmanTable (see huffman.h for the decoding rule).
#include "decode/huffman.h"

#include <cstring>

namespace vok {

namespace {

// Symbol for code length L at 16-bit value v, with the out-of-range rule.
inline uint32_t symbol_at(const HuffmanTable& t, uint32_t v, uint32_t L) {
    uint32_t index = ((v - t.limit[L - 1]) >> (16 - L)) + t.first_index[L];
    if (index >= t.symbol_count) index = 0;
    return t.symbols[index];
}

}  // namespace

void build_table(HuffmanTable& t, const uint8_t* lengths, int n) {
    uint32_t count[16] = {};
    for (int i = 0; i < n; i++) count[lengths[i] & 15]++;
    count[0] = 0;

    std::memset(t.symbols, 0, sizeof(t.symbols));
    t.limit[0] = 0;
    t.first_index[0] = 0;
    uint32_t acc = 0;
    for (int L = 1; L <= 15; L++) {
        acc = (acc + count[L]) * 2;
        uint32_t lim = acc << (15 - L);
        t.limit[L] = lim > 0xFFFF ? 0xFFFF : lim;
        t.first_index[L] = t.first_index[L - 1] + count[L - 1];
    }
    uint32_t next[16];
    for (int L = 0; L < 16; L++) next[L] = t.first_index[L];
    for (int i = 0; i < n; i++) {
        int L = lengths[i] & 15;
        if (L != 0) t.symbols[next[L]++] = uint16_t(i);
    }
    t.symbol_count = uint32_t(n);

    // Direct lookup: the prefix p stands for v = p << kShift .. v + 2^kShift - 1,
    // which all fall on the same side of every limit[L <= quick_bits] (those
    // are multiples of 2^(16 - L), or 0xFFFF which exceeds every v). As the
    // limits grow with L, the prefixes of each length form one range, so
    // the table fills in a single pass; within it, a code of length L owns
    // 2^(quick_bits - L) consecutive entries (limit[L - 1] and limit[L] are
    // multiples of that many entries), filled as one run.
    //
    // The table is no longer than the longest code present: a short file's
    // tables use few bits, and their set-up costs as much as decoding a
    // few kilobytes. Codes longer than the table continue the limit search
    // (which, for lengths with no codes, gives what the longer table did:
    // their limits equal that of the longest present length).
    uint32_t longest = 0;
    for (uint32_t L = 1; L <= 15; L++)
        if (count[L]) longest = L;
    uint32_t cap = n >= 256 ? 12 : n >= 60 ? 10 : 8;
    t.quick_bits = longest == 0 ? 1 : longest < cap ? longest : cap;
    const uint32_t kShift = 16 - t.quick_bits;
    const uint32_t kEntries = 1u << t.quick_bits;
    uint32_t p = 0;
    for (uint32_t L = 1; L <= t.quick_bits; L++) {
        uint32_t end = t.limit[L] >= 0xFFFF ? kEntries : t.limit[L] >> kShift;
        const uint32_t run = 1u << (t.quick_bits - L);
        for (; p < end; p += run) {
            uint16_t e = uint16_t(symbol_at(t, p << kShift, L) | (L << HuffmanTable::kQuickLengthShift));
            for (uint32_t j = 0; j < run; j++) t.quick[p + j] = e;
        }
    }
    for (; p < kEntries; p++) t.quick[p] = 0;
}

uint32_t decode_long(const HuffmanTable& t, uint32_t v, uint32_t& length) {
    uint32_t L = 15;
    for (uint32_t l = t.quick_bits + 1; l <= 14; l++) {
        if (v < t.limit[l]) {
            L = l;
            break;
        }
    }
    length = L;
    return symbol_at(t, v, L);
}

}  // namespace vok
