#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/sha1.h"
#include "crypt_test_support.h"
#include "sha1_literal.h"
#include "support/oracle.h"

namespace vok::crypt_test {
namespace {

std::string sha1_hex(const void* data, size_t n) {
    uint8_t d[20];
    Sha1::digest(data, n, d);
    return to_hex(d, 20);
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha1PathTest, ::testing::Values(CryptPath::Portable, CryptPath::X86), path_name);

// FIPS 180 examples and the usual extra ones.
TEST_P(Sha1PathTest, KnownAnswers) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case kCases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : kCases) EXPECT_EQ(sha1_hex(c.text.data(), c.text.size()), c.digest) << c.text.size();
}

// Random data around every block-boundary case, hashed in random pieces,
// against the system's sha1sum.
TEST_P(Sha1PathTest, MatchesSha1sumOnRandomData) {
    VOK_REQUIRE_ORACLE("sha1sum");
    std::mt19937 rng(99);
    TempDir dir;
    const std::string in = dir.file("data");
    const size_t kLengths[] = {1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 65537};
    for (size_t len : kLengths) {
        std::vector<uint8_t> data(len);
        for (auto& b : data) b = uint8_t(rng());
        write_file(in, data);
        bool ok = true;
        std::string out = run_command("sha1sum " + in, ok);
        ASSERT_TRUE(ok);
        const std::string expected = out.substr(0, 40);
        EXPECT_EQ(sha1_hex(data.data(), len), expected) << len;

        for (bool preserve : {true, false}) {
            Sha1 h(preserve);
            std::vector<uint8_t> copy = data;
            for (size_t pos = 0; pos < len;) {
                size_t n = std::min<size_t>(len - pos, rng() % 150);
                h.update(copy.data() + pos, n);
                pos += n;
            }
            uint8_t d[20];
            h.final_bytes(d);
            EXPECT_EQ(to_hex(d, 20), expected) << len << " preserve " << preserve;
            EXPECT_EQ(copy, data) << "update() must never write";
        }
    }
}

// final() leaves the context as new.
TEST(Sha1, FinalResetsTheContext) {
    Sha1 h;
    h.update("junk", 4);
    uint8_t d[20];
    h.final_bytes(d);
    h.update("abc", 3);
    h.final_bytes(d);
    EXPECT_EQ(to_hex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The overwriting mode: digest of plain SHA-1, and exactly the blocks that
// are compressed straight from the caller's data are rewritten, as in a
// literal transcription of the in-place compression.
TEST_P(Sha1PathTest, InPlaceUpdateRewritesDirectBlocksOnly) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; trial++) {
        size_t prefix = rng() % 130;
        size_t len = rng() % 400;
        std::vector<uint8_t> pre(prefix), data(len);
        for (auto& b : pre) b = uint8_t(rng());
        for (auto& b : data) b = uint8_t(rng());
        std::vector<uint8_t> ours = data, literal = data, plain = data;

        Sha1 h(false);
        h.update(pre.data(), pre.size());
        h.update_in_place(ours.data(), ours.size());
        LiteralSha1 ref(false);
        std::vector<uint8_t> pre_copy = pre;  // the literal version rewrites it
        ref.update(pre_copy.data(), pre_copy.size());
        ref.update(literal.data(), literal.size());
        ASSERT_EQ(to_hex(ours), to_hex(literal)) << prefix << " " << len;

        uint8_t d1[20], d2[20], d3[20];
        h.final_bytes(d1);
        ref.final_bytes(d2);
        Sha1 p(true);
        p.update(pre.data(), pre.size());
        p.update_in_place(plain.data(), plain.size());
        p.final_bytes(d3);
        ASSERT_EQ(to_hex(d1, 20), to_hex(d2, 20));
        ASSERT_EQ(to_hex(d1, 20), to_hex(d3, 20));
        ASSERT_EQ(plain, data) << "preserve_input must keep the data";

        // A rewrite happened exactly when a whole block lay at 64 - j.
        size_t j = prefix % 64;
        bool direct_block = j + len >= 64 && len >= 64 - j + 64;
        ASSERT_EQ(ours != data, direct_block) << prefix << " " << len;
    }
}

// An all-zero block has an all-zero schedule; a block with one set bit does
// not stay unchanged.
TEST(Sha1, OverwriteBlockOfSimpleBlocks) {
    uint8_t zero[64] = {};
    sha1_overwrite_block(zero);
    for (uint8_t b : zero) ASSERT_EQ(b, 0);
    uint8_t one[64] = {};
    one[63] = 1;
    uint8_t copy[64];
    std::memcpy(copy, one, 64);
    LiteralSha1::overwrite_block(copy);
    sha1_overwrite_block(one);
    EXPECT_EQ(to_hex(one, 64), to_hex(copy, 64));
    EXPECT_NE(to_hex(one, 64), to_hex(zero, 64));
}

}  // namespace
}  // namespace vok::crypt_test
