#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "crypt/crc32.h"

namespace vok {
namespace {

TEST(Crc32, KnownAnswers) {
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// The 8-bytes-per-step loop against zlib's crc32 for every length and alignment.
TEST(Crc32, MatchesZlibAtEveryAlignmentAndLength) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> data(4096 + 16);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t offset = 0; offset < 16; offset++) {
        for (size_t len = 0; len < 300; len++) {
            uLong ref = ::crc32(0L, data.data() + offset, static_cast<uInt>(len));
            ASSERT_EQ(crc32(data.data() + offset, len), ref) << offset << " " << len;
        }
        uLong ref = ::crc32(0L, data.data() + offset, 4096);
        ASSERT_EQ(crc32(data.data() + offset, 4096), ref);
    }
}

TEST(Crc32, IncrementalUpdateEqualsOneShot) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
    uint32_t reg = 0xFFFFFFFFu;
    reg = crc32_update(reg, data.data(), 13);
    reg = crc32_update(reg, data.data() + 13, 500);
    reg = crc32_update(reg, data.data() + 513, 487);
    EXPECT_EQ(~reg, crc32(data.data(), data.size()));
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// One pass over a piece serves any register: the piece's own register from 0
// plus the old register carried over the piece's length. Checked against zlib
// for the joined buffers, at lengths around the bits of the shift.
TEST(Crc32, ShiftJoinsARegisterWithAPiece) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(255), size_t(4096), size_t(65537)}) {
        for (size_t len : {size_t(0), size_t(1), size_t(3), size_t(1000), data.size() - cut}) {
            if (cut + len > data.size()) continue;
            uint32_t head = crc32_update(0xFFFFFFFFu, data.data(), cut);
            uint32_t joined = crc32_update(0, data.data() + cut, len) ^ crc32_shift(head, len);
            uint32_t want = static_cast<uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(cut + len)));
            EXPECT_EQ(~joined, want) << cut << " + " << len;
        }
    }
}

}  // namespace
}  // namespace vok
