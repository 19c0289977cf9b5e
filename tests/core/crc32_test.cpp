#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "crypt/crypt_cpu.h"

namespace vok {
namespace {

TEST(Crc32, KnownAnswers) {
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// Both kernels: the one the CPU allows (carry-less multiplication where the
// processor has it) and the portable tables. Each test runs its checks on
// every path there is and restores the CPU's choice.
template <typename Check>
void on_every_path(Check check) {
    for (bool portable : {false, true}) {
        if (!portable && !crypt_cpu_has_pclmul()) continue;  // the same as the portable path
        crypt_force_portable(portable);
        SCOPED_TRACE(portable ? "portable" : "carry-less multiplication");
        ASSERT_EQ(crypt_using_clmul(), !portable);
        check();
    }
    crypt_force_portable(false);
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    return data;
}

// zlib's crc32(c, ...) works on the complemented register.
uint32_t zlib_update(uint32_t reg, const uint8_t* p, size_t n) {
    return ~static_cast<uint32_t>(::crc32(~reg & 0xFFFFFFFFu, p, static_cast<uInt>(n)));
}

TEST(Crc32, KnownAnswersOnEveryPath) {
    // From 64 bytes on the folding loop runs. Values as Python's
    // zlib.crc32 gives them.
    std::vector<uint8_t> ramp(256);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> zeros(64, 0), ones(64, 0xFF);
    on_every_path([&] {
        EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
        EXPECT_EQ(crc32(zeros.data(), 64), 0x758D6336u);
        EXPECT_EQ(crc32(ones.data(), 64), 0x0F6187BAu);
        EXPECT_EQ(crc32(ramp.data(), 256), 0x29058C73u);
    });
}

// Every length 0..300 at 16 alignments, with the standard and with random
// start registers, against zlib; then long buffers whose lengths leave every
// remainder the folding loops can leave.
TEST(Crc32, MatchesZlibAtEveryAlignmentAndLength) {
    auto data = random_bytes(300 + 16, 1234);
    auto big = random_bytes((1u << 20) + 200, 99);
    std::mt19937 rng(7);
    on_every_path([&] {
        for (size_t offset = 0; offset < 16; offset++) {
            for (size_t len = 0; len <= 300; len++) {
                const uint8_t* p = data.data() + offset;
                uLong ref = ::crc32(0L, p, static_cast<uInt>(len));
                ASSERT_EQ(crc32(p, len), ref) << offset << " " << len;
                uint32_t reg = static_cast<uint32_t>(rng());
                ASSERT_EQ(crc32_update(reg, p, len), zlib_update(reg, p, len)) << offset << " " << len;
            }
        }
        for (size_t len : {size_t(1) << 20, (size_t(1) << 20) + 15, (size_t(1) << 20) + 63, size_t(100000) + 7,
                           size_t(4096) + 48, size_t(4096) + 49}) {
            for (size_t offset : {0, 1, 3, 8, 13}) {
                const uint8_t* p = big.data() + offset;
                uLong ref = ::crc32(0L, p, static_cast<uInt>(len));
                ASSERT_EQ(crc32(p, len), ref) << offset << " " << len;
            }
        }
    });
}

TEST(Crc32, IncrementalUpdateEqualsOneShot) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
    uLong want = ::crc32(0L, data.data(), static_cast<uInt>(data.size()));
    on_every_path([&] {
        uint32_t reg = 0xFFFFFFFFu;
        reg = crc32_update(reg, data.data(), 13);
        reg = crc32_update(reg, data.data() + 13, 500);
        reg = crc32_update(reg, data.data() + 513, 487);
        EXPECT_EQ(~reg, want);
    });
}

// One pass over a piece serves any register: the piece's own register from 0
// plus the old register carried over the piece's length. Checked against zlib
// for the joined buffers, at lengths around the bits of the shift.
TEST(Crc32, ShiftJoinsARegisterWithAPiece) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    on_every_path([&] {
        for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(255), size_t(4096), size_t(65537)}) {
            for (size_t len : {size_t(0), size_t(1), size_t(3), size_t(1000), data.size() - cut}) {
                if (cut + len > data.size()) continue;
                uint32_t head = crc32_update(0xFFFFFFFFu, data.data(), cut);
                uint32_t joined = crc32_update(0, data.data() + cut, len) ^ crc32_shift(head, len);
                uint32_t want = static_cast<uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(cut + len)));
                EXPECT_EQ(~joined, want) << cut << " + " << len;
            }
        }
    });
}

}  // namespace
}  // namespace vok
