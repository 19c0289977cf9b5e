// The block side of the LzEncoder: turns parsed items into the symbols of
// the four alphabets (choosing the match form and the low-bits runs), counts
// them, builds table sets, estimates block costs and writes blocks, table
// headers (plain or delta-coded, whichever is smaller) and file ends.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_bit_writer.h"
#include "pack/lz_encoder_internal.h"

namespace vok::pack {

struct LzToken {
    uint16_t main;
    int8_t low = -1;        // low-distance symbol to send, -1 none
    int8_t rep = -1;        // repeat-length slot to send, -1 none
    int8_t dist = -1;       // distance slot to send, -1 none
    uint8_t bits1 = 0;      // extra bits after the main symbol (length) or the rep slot
    uint8_t bits2 = 0;      // extra bits after the distance slot
    uint8_t low_value = 0;  // the match's low 4 distance bits (slots >= 10)
    // Extra bits fit 16: lengths take at most 5, short distances 6, and the
    // part of a distance above its low 4 bits at most 18 - 4.
    uint16_t extra1 = 0;
    uint16_t extra2 = 0;
};
// Tokens are written once per chunk and once per block: 12 bytes keep that
// traffic low.
static_assert(sizeof(LzToken) == 12);

struct LzCounts {
    uint32_t main[lz::kMainSymbols] = {};
    uint32_t dist[lz::kDistanceSymbols] = {};
    uint32_t low[lz::kLowDistanceSymbols] = {};
    uint32_t rep[lz::kRepeatLengthSymbols] = {};
    uint64_t extra_bits = 0;

    void add(const LzCounts& o);
    // Everything as one 404-entry array in table-set order.
    void flatten(uint32_t* all) const;
};

using TableLengths = std::array<uint8_t, lz::kTableSetSize>;

// Item sequence -> tokens, updating the mirror. `fresh_tables`: the block
// starts with a new table set (the decoder clears its low-bits state).
void tokenize(const LzItem* items, size_t n, LzMirror& mirror, bool fresh_tables,
              std::vector<LzToken>& tokens);
// The two halves of tokenize. The forms (which depend only on the mirrored
// distances) are appended to `tokens`, and the indices of the tokens whose
// distance takes low bits to `low_users`; the low-bits symbols are then
// chosen over a whole block, in place, so a block whose chunks were
// tokenized for costing is not tokenized again to be written.
void tokenize_forms(const LzItem* items, size_t n, LzMirror& mirror, std::vector<LzToken>& tokens,
                    std::vector<uint32_t>& low_users);
void assign_low_bits(std::vector<LzToken>& tokens, const std::vector<uint32_t>& low_users,
                     LzMirror& mirror, bool fresh_tables);
// Counts of the tokens plus the block's closing symbol 256.
void count_tokens(const std::vector<LzToken>& tokens, LzCounts& counts);

// Huffman lengths for a block.
TableLengths lengths_for(const LzCounts& counts);
// Data bits of a block coded with `lengths`; UINT64_MAX if a used symbol has no code.
uint64_t data_bits(const LzCounts& counts, const TableLengths& lengths);
// Bits of a table header for `lengths` (the smaller of plain and delta
// against `previous`), including the 2 flag bits but not the alignment.
uint64_t header_bits(const TableLengths& lengths, const uint8_t* previous);
// Writes the header (after byte alignment) and returns nothing.
void write_header(LzBitWriter& w, const TableLengths& lengths, const uint8_t* previous);

struct LzCodes {
    uint8_t length[lz::kTableSetSize] = {};
    uint16_t code[lz::kTableSetSize] = {};
    void set(const TableLengths& lengths);
    void put(LzBitWriter& w, int table_offset, int symbol) const {
        int i = table_offset + symbol;
        w.put(code[i], length[i]);
    }
};

void write_tokens(LzBitWriter& w, const std::vector<LzToken>& tokens, const LzCodes& codes);

}  // namespace vok::pack
