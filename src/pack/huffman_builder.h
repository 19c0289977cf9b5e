// Code lengths for the encoder: Huffman lengths from symbol counts, limited
// to a maximum length, and the canonical codes that go with them (shorter
// codes first, equal lengths in symbol order), which is how the decoder's
// tables assign codes.
#pragma once
#include <cstdint>

namespace vok::pack {

// lengths[i] = 0 for symbols with count 0; a lone used symbol gets length 1.
// No length exceeds max_bits and the lengths always form a prefix code.
void build_code_lengths(const uint32_t* counts, int n, int max_bits, uint8_t* lengths);

// Canonical code values for the lengths (MSB-first, `lengths[i]` bits each).
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace vok::pack
