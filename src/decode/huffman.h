// HuffmanTable: canonical codes of at most 15 bits built from code lengths.
//
// The decoding rule is the limit search: with v the next 16 bits (lowest bit
// cleared), the code length L is the smallest in 1..14 with v < limit[L]
// (15 if none), and the symbol is symbols[((v - limit[L-1]) >> (16 - L)) +
// first_index[L]] (index 0 when out of range). Damaged length sets still give
// a table, and the rule above defines what it decodes.
//
// For speed, a direct lookup table resolves every code of up to quick_bits
// bits with one load (12 bits for the main alphabet, fewer for the small
// ones, whose tables are rebuilt as often but need fewer entries). All
// limits of lengths <= quick_bits are multiples of 2^(16 - quick_bits) (or
// the clamp value 0xFFFF, larger than any v), so the top quick_bits bits of
// v decide whether L <= quick_bits and, if so, the symbol. Longer codes
// continue the limit search from quick_bits + 1.
#pragma once
#include <cstdint>

#include "decode/bit_reader.h"

namespace vok {

struct HuffmanTable {
    static constexpr int kMaxSymbols = 299;
    static constexpr int kQuickBits = 12;  // the largest direct lookup

    uint32_t symbol_count = 0;
    uint32_t quick_bits = kQuickBits;
    uint32_t limit[16] = {};
    uint32_t first_index[16] = {};
    uint16_t symbols[kMaxSymbols] = {};
    // symbol | length << kQuickLengthShift for codes of up to quick_bits
    // bits; 0 otherwise. Two bytes an entry keep the main table at 8 KiB,
    // beside the window's lines in the first-level cache.
    static constexpr int kQuickLengthShift = 12;
    static constexpr uint32_t kQuickSymbolMask = (1u << kQuickLengthShift) - 1;
    static_assert(kMaxSymbols <= (1 << kQuickLengthShift) && kQuickBits < 16);
    uint16_t quick[1u << kQuickBits] = {};
};

// Builds `table` from n (<= kMaxSymbols) code lengths, each taken modulo 16.
void build_table(HuffmanTable& table, const uint8_t* lengths, int n);

// The limit search for a v whose code is longer than quick_bits; returns the
// symbol and stores the code length in `length`.
uint32_t decode_long(const HuffmanTable& table, uint32_t v, uint32_t& length);

// Decodes one symbol from `in`, consuming its code.
inline uint32_t decode_symbol(const HuffmanTable& table, BitReader& in) {
    uint32_t v = in.peek16();
    uint32_t e = table.quick[v >> (16 - table.quick_bits)];
    if (e >> HuffmanTable::kQuickLengthShift) {
        in.skip_bits(int(e >> HuffmanTable::kQuickLengthShift));
        return e & HuffmanTable::kQuickSymbolMask;
    }
    uint32_t length;
    uint32_t sym = decode_long(table, v & 0xFFFE, length);
    in.skip_bits(int(length));
    return sym;
}

}  // namespace vok
