// Internals of the LzEncoder shared by its parser and block writer: the
// decoder state the encoder mirrors, how a match is coded in that state, and
// the tokens and statistics of a block.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "decode/lz_format.h"

namespace vok::pack {

// One parsed item: a literal (distance 0, length = byte) or a match.
struct LzItem {
    uint32_t length;
    uint32_t distance;
};

// The part of the decoder's state that decides how a match is coded.
struct LzMirror {
    uint32_t recent[4] = {};
    uint32_t repeat_distance = 0;
    uint32_t repeat_length = 0;
    int32_t last_low = 0;
    int32_t low_run = 0;
};

enum class MatchForm : uint8_t { kRepeatLast, kRecent, kShort, kLong, kInvalid };

// Long matches need 3 bytes, one more from 0x2000 and another from 0x40000.
inline uint32_t long_min_length(uint32_t distance) {
    return 3 + (distance >= lz::kLongDistance1) + (distance >= lz::kLongDistance2);
}

// The form the encoder uses for a match in state m (the cheapest that
// applies, always in this order); recent_index gets the recent slot.
inline MatchForm classify(const LzMirror& m, uint32_t length, uint32_t distance, int& recent_index) {
    if (m.repeat_length != 0 && length == m.repeat_length && distance == m.repeat_distance)
        return MatchForm::kRepeatLast;
    if (length <= 257) {
        for (int i = 0; i < 4; i++) {
            if (m.recent[i] == distance) {
                recent_index = i;
                return MatchForm::kRecent;
            }
        }
    }
    if (length == 2) return distance <= 256 ? MatchForm::kShort : MatchForm::kInvalid;
    if (length >= long_min_length(distance) && length <= 258) return MatchForm::kLong;
    return MatchForm::kInvalid;
}

// Applies a coded match to the mirrored distances (low bits aside).
inline void apply(LzMirror& m, MatchForm form, int recent_index, uint32_t length, uint32_t distance) {
    switch (form) {
    case MatchForm::kRepeatLast:
        return;
    case MatchForm::kRecent:
        for (int i = recent_index; i > 0; i--) m.recent[i] = m.recent[i - 1];
        m.recent[0] = distance;
        break;
    default:
        m.recent[3] = m.recent[2];
        m.recent[2] = m.recent[1];
        m.recent[1] = m.recent[0];
        m.recent[0] = distance;
        break;
    }
    m.repeat_distance = distance;
    m.repeat_length = length;
}

// Slot lookups. Length slots come from a table: prices ask for them for
// every candidate length.
constexpr std::array<uint8_t, 256> make_length_slots() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; v++) {
        int s = 27;
        while (lz::kLengthBase[size_t(s)] > v) s--;
        t[v] = uint8_t(s);
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kLengthSlot = make_length_slots();
static_assert(kLengthSlot[9] == 8 && kLengthSlot[10] == 9 && kLengthSlot[255] == 27);
inline int length_slot(uint32_t v) {  // v = length minus the form's base (0..255)
    return kLengthSlot[v];
}
inline int distance_slot(uint32_t d) {  // d = distance - 1
    if (d < 4) return int(d);
    int top = 31 - __builtin_clz(d);  // d in [2^top, 2^(top+1))
    if (top < 17) return 2 * top + ((d >> (top - 1)) & 1);
    // 16 extra bits from slot 34 on (bases 131072 + k*65536), then 18 bits from 48.
    if (d < 1048576) return 34 + int((d - 131072) >> 16);
    return 48 + int((d - 1048576) >> 18);
}

}  // namespace vok::pack
