// Constants of the version 29/36 LZ stream, shared by the decoder and the
// encoder: accepted versions, window size, alphabet sizes and the length and distance slot
// tables. The slot tables are generated from their per-slot extra-bit counts
// and checked against the values written down in the comments.
#pragma once
#include <array>
#include <cstdint>

namespace vok::lz {

// The decoder versions (a file header's field) whose data this method
// decodes; both name the same stream.
inline constexpr int kVersion29 = 29;
inline constexpr int kVersion36 = 36;
constexpr bool accepts_version(int version) { return version == kVersion29 || version == kVersion36; }

// The one window size: the decoder's circular window, the filters' block
// positions and the encoders' distance limits all wrap or stop here.
inline constexpr uint32_t kWindowSize = 0x400000;  // 4 MiB circular window
inline constexpr uint32_t kWindowMask = kWindowSize - 1;

// Alphabet sizes: main (literals, commands, long-match length slots),
// distance slots, low 4 distance bits (+ run symbol 16), repeat-match length
// slots and the code-length ("level") alphabet.
inline constexpr int kMainSymbols = 299;
inline constexpr int kDistanceSymbols = 60;
inline constexpr int kLowDistanceSymbols = 17;
inline constexpr int kRepeatLengthSymbols = 28;
inline constexpr int kLevelSymbols = 20;
inline constexpr int kTableSetSize =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;  // 404
static_assert(kTableSetSize == 404);
inline constexpr int kDistanceTableOffset = kMainSymbols;                                // 299
inline constexpr int kLowDistanceTableOffset = kDistanceTableOffset + kDistanceSymbols;  // 359
inline constexpr int kRepeatLengthTableOffset =
    kLowDistanceTableOffset + kLowDistanceSymbols;  // 376
inline constexpr int kMaxCodeLength = 15;

// Main alphabet commands.
inline constexpr int kSymEndOfBlock = 256;
inline constexpr int kSymFilterRecord = 257;
inline constexpr int kSymRepeatLast = 258;
inline constexpr int kSymRecentFirst = 259;  // 259..262
inline constexpr int kSymShortFirst = 263;   // 263..270
inline constexpr int kSymLongFirst = 271;    // 271..298
inline constexpr int kLowRunSymbol = 16;     // in the low-distance alphabet
inline constexpr int kLowRunLength = 15;     // further distances that reuse the low bits

// Long matches get +1 length from this distance on, and +1 again from the second.
inline constexpr uint32_t kLongDistance1 = 0x2000;
inline constexpr uint32_t kLongDistance2 = 0x40000;

// Length slots: 8 slots without extra bits, then 4 slots each with 1..5 bits.
inline constexpr std::array<uint8_t, 28> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr std::array<uint8_t, 28> make_length_base() {
    std::array<uint8_t, 28> base{};
    int b = 0;
    for (int i = 0; i < 28; i++) {
        base[i] = static_cast<uint8_t>(b);
        b += 1 << kLengthExtra[i];
    }
    return base;
}
// 0, 1, ..., 8, 10, 12, 14, 16, 20, ..., 128, 160, 192, 224
inline constexpr std::array<uint8_t, 28> kLengthBase = make_length_base();
static_assert(kLengthBase[8] == 8 && kLengthBase[16] == 32 && kLengthBase[27] == 224);

// Distance slots: 4 with 0 extra bits, 2 each with 1..15, 14 with 16, 12 with 18.
constexpr std::array<uint8_t, 60> make_distance_extra() {
    std::array<uint8_t, 60> extra{};
    int slot = 4;
    for (int bits = 1; bits <= 15; bits++) {
        extra[slot++] = static_cast<uint8_t>(bits);
        extra[slot++] = static_cast<uint8_t>(bits);
    }
    for (int i = 0; i < 14; i++) extra[slot++] = 16;
    for (int i = 0; i < 12; i++) extra[slot++] = 18;
    return extra;
}
inline constexpr std::array<uint8_t, 60> kDistanceExtra = make_distance_extra();

constexpr std::array<uint32_t, 60> make_distance_base() {
    std::array<uint32_t, 60> base{};
    uint32_t b = 0;
    for (int i = 0; i < 60; i++) {
        base[i] = b;
        b += 1u << kDistanceExtra[i];
    }
    return base;
}
// 0, 1, 2, 3, 4, 6, 8, 12, ..., 65536, 98304, 131072, 196608, ..., 983040,
// 1048576, 1310720, ..., 3932160.
inline constexpr std::array<uint32_t, 60> kDistanceBase = make_distance_base();
static_assert(kDistanceBase[32] == 65536 && kDistanceBase[33] == 98304);
static_assert(kDistanceBase[34] == 131072 && kDistanceBase[47] == 983040);
static_assert(kDistanceBase[48] == 1048576 && kDistanceBase[59] == 3932160);
// The largest distance: base of the last slot + 1 + all 18 extra bits set.
static_assert(kDistanceBase[59] + 1 + (1u << 18) - 1 == kWindowSize);

// Short matches (length 2): 8 slots.
inline constexpr std::array<uint8_t, 8> kShortBase = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr std::array<uint8_t, 8> kShortExtra = {2, 2, 3, 4, 5, 6, 6, 6};
static_assert(kShortBase[7] + (1 << kShortExtra[7]) == 256);

}  // namespace vok::lz
