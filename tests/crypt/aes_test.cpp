/*
 * Checks the AES-128 key schedules and CBC routines against published vectors, against the openssl
 * command line, and the portable and x86 kernels against each other. Most tests run once per
 * kernel through the AesPathTest fixture, which forces the path in SetUp and restores the CPU's
 * choice in TearDown; the last test switches paths by hand. Most tests build an encryption and a
 * decryption schedule from the same key, since each CBC call takes the schedule of its direction,
 * and pass a 16-byte chaining value that each call updates in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt_test_support.h"
#include "support/oracle.h"

namespace vok::crypt_test {
namespace {

struct BlockVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix B (the cipher example) and appendix C.1 (AES-128).
const BlockVector kFips197[] = {
    {"AppendixB", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"AppendixC1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

// FIPS-197 appendix A.1: the last four words of the expanded key.
TEST(Aes128Schedule, ExpansionMatchesAppendixA1) {
    Aes128Schedule s;
    aes128_encrypt_schedule(from_hex("2b7e151628aed2a6abf7158809cf4f3c").data(), s);
    // round_keys holds the round keys back to back, 16 bytes each: the first is the cipher key
    // itself, offset 16 is the first derived key, and offset 160 (10 × 16) is the last of the
    // eleven.
    EXPECT_EQ(to_hex(s.round_keys, 16), "2b7e151628aed2a6abf7158809cf4f3c");
    EXPECT_EQ(to_hex(s.round_keys + 16, 16), "a0fafe1788542cb123a339392a6c7605");
    EXPECT_EQ(to_hex(s.round_keys + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

// The decryption schedule starts with the last encryption round key and ends
// with the key itself (the middle rounds carry InvMixColumns).
TEST(Aes128Schedule, DecryptionScheduleEndsAreReversedEncryptionKeys) {
    Aes128Schedule enc, dec;
    std::vector<uint8_t> key = from_hex("000102030405060708090a0b0c0d0e0f");
    aes128_encrypt_schedule(key.data(), enc);
    aes128_decrypt_schedule(key.data(), dec);
    EXPECT_EQ(to_hex(dec.round_keys, 16), to_hex(enc.round_keys + 160, 16));
    EXPECT_EQ(to_hex(dec.round_keys + 160, 16), to_hex(enc.round_keys, 16));
}

// Each TEST_P below runs twice, named Portable and X86; on a CPU without AES-NI the fixture skips
// the X86 run.
INSTANTIATE_TEST_SUITE_P(Paths, AesPathTest, ::testing::Values(CryptPath::Portable, CryptPath::X86), path_name);

TEST_P(AesPathTest, Fips197SingleBlocks) {
    for (const BlockVector& v : kFips197) {
        SCOPED_TRACE(v.name);
        std::vector<uint8_t> key = from_hex(v.key), block = from_hex(v.plain);
        Aes128Schedule enc, dec;
        aes128_encrypt_schedule(key.data(), enc);
        aes128_decrypt_schedule(key.data(), dec);
        // With a zero IV, CBC over one block XORs with zero, so it yields the raw block cipher and
        // can be compared with the single-block vectors.
        uint8_t iv[16] = {};
        aes128_cbc_encrypt(enc, iv, block.data(), 1);
        EXPECT_EQ(to_hex(block), v.cipher);
        // Encryption left the ciphertext in iv as the next chaining value, so it is cleared again
        // for decryption to start from zero as well.
        std::memset(iv, 0, 16);
        aes128_cbc_decrypt(dec, iv, block.data(), 1);
        EXPECT_EQ(to_hex(block), v.plain);
    }
}

// NIST SP 800-38A F.2.1 / F.2.2 (CBC-AES128), also split over calls so that
// the chaining value must carry over.
TEST_P(AesPathTest, Sp800_38aCbcVectors) {
    const std::string plain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const std::string cipher =
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    std::vector<uint8_t> key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    std::vector<uint8_t> iv0 = from_hex("000102030405060708090a0b0c0d0e0f");
    Aes128Schedule enc, dec;
    aes128_encrypt_schedule(key.data(), enc);
    aes128_decrypt_schedule(key.data(), dec);
    // split runs from 0 to 4, so the first and last passes also call each routine with zero
    // blocks; split 1, for example, encrypts one block and then three from offset 16 with the iv
    // the first call left.
    for (size_t split = 0; split <= 4; split++) {
        SCOPED_TRACE(split);
        std::vector<uint8_t> data = from_hex(plain);
        uint8_t iv[16];
        std::memcpy(iv, iv0.data(), 16);
        aes128_cbc_encrypt(enc, iv, data.data(), split);
        aes128_cbc_encrypt(enc, iv, data.data() + 16 * split, 4 - split);
        EXPECT_EQ(to_hex(data), cipher);
        // After encryption and after decryption alike, the chaining value is the last ciphertext
        // block: hex characters 96 onwards, the fourth 16-byte block.
        EXPECT_EQ(to_hex(iv, 16), cipher.substr(96));
        std::memcpy(iv, iv0.data(), 16);
        aes128_cbc_decrypt(dec, iv, data.data(), split);
        aes128_cbc_decrypt(dec, iv, data.data() + 16 * split, 4 - split);
        EXPECT_EQ(to_hex(data), plain);
        EXPECT_EQ(to_hex(iv, 16), cipher.substr(96));
    }
}

// Random keys, IVs and data of many lengths (the 4-block fast loop, its
// tail, and single blocks) against the openssl command line.
TEST_P(AesPathTest, CbcMatchesOpensslOnRandomData) {
    VOK_REQUIRE_ORACLE("openssl");
    std::mt19937 rng(20261215);
    TempDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    // Counts around multiples of four: 4, 8 and 64 fill the fast loop exactly, while 5 leaves one
    // block of tail and 7 leaves three.
    const size_t kBlockCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 257, 1000};
    for (size_t blocks : kBlockCounts) {
        SCOPED_TRACE(blocks);
        std::vector<uint8_t> key(16), iv(16), plain(16 * blocks);
        for (auto& b : key) b = uint8_t(rng());
        for (auto& b : iv) b = uint8_t(rng());
        for (auto& b : plain) b = uint8_t(rng());
        // -nopad keeps openssl's output the same length as its whole-block input, and -K with -iv
        // pass the raw key and IV, so no password derivation takes place.
        const std::string args = " -aes-128-cbc -nopad -K " + to_hex(key) + " -iv " + to_hex(iv) + " -in " + in +
                                 " -out " + out;

        write_file(in, plain);
        bool ok = true;
        run_command("openssl enc" + args, ok);
        ASSERT_TRUE(ok);
        std::vector<uint8_t> reference = read_file(out);
        ASSERT_EQ(reference.size(), plain.size());

        Aes128Schedule enc, dec;
        aes128_encrypt_schedule(key.data(), enc);
        aes128_decrypt_schedule(key.data(), dec);
        std::vector<uint8_t> data = plain;
        uint8_t chain[16];
        std::memcpy(chain, iv.data(), 16);
        aes128_cbc_encrypt(enc, chain, data.data(), blocks);
        ASSERT_EQ(to_hex(data), to_hex(reference));

        // Decrypt openssl's output in uneven pieces.
        std::memcpy(chain, iv.data(), 16);
        for (size_t done = 0; done < blocks;) {
            // Pieces of 1 to 11 blocks, cut to what remains, so the chaining value must carry over
            // between uneven calls.
            size_t n = std::min<size_t>(blocks - done, 1 + rng() % 11);
            aes128_cbc_decrypt(dec, chain, data.data() + 16 * done, n);
            done += n;
        }
        ASSERT_EQ(data, plain);

        // And openssl decrypts what it is given back to the same plaintext
        // as ours does, for random ciphertext.
        std::vector<uint8_t> random_cipher(16 * blocks);
        // Under -nopad any ciphertext decrypts, since no padding is checked, so random blocks
        // exercise the decryption kernel on input that no encryption produced.
        for (auto& b : random_cipher) b = uint8_t(rng());
        write_file(in, random_cipher);
        run_command("openssl enc -d" + args, ok);
        ASSERT_TRUE(ok);
        reference = read_file(out);
        std::memcpy(chain, iv.data(), 16);
        aes128_cbc_decrypt(dec, chain, random_cipher.data(), blocks);
        ASSERT_EQ(to_hex(random_cipher), to_hex(reference));
    }
}

// The two paths agree with each other on the same random input, including
// data that is not 16-byte aligned in memory.
TEST(AesPaths, PortableAndX86AgreeAtAnyAlignment) {
    // Without AES-NI there is only one kernel, so there is nothing to compare.
    if (!crypt_cpu_has_aesni()) GTEST_SKIP() << "CPU has no AES-NI; x86 AES path not tested";
    std::mt19937 rng(7);
    // 40 blocks plus 15 spare bytes: at every offset up to 15, the 37 decrypted blocks (592 bytes)
    // stay inside the buffer.
    std::vector<uint8_t> key(16), iv(16), buf(16 * 40 + 15);
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : iv) b = uint8_t(rng());
    for (auto& b : buf) b = uint8_t(rng());
    Aes128Schedule enc, dec;
    aes128_encrypt_schedule(key.data(), enc);
    aes128_decrypt_schedule(key.data(), dec);
    for (size_t offset = 0; offset < 16; offset++) {
        std::vector<uint8_t> results[2];
        for (int path = 0; path < 2; path++) {
            // Pass 0 forces the portable kernel; pass 1 restores the CPU's choice, which is the
            // x86 kernel on a CPU with AES-NI.
            crypt_force_portable(path == 0);
            std::vector<uint8_t> copy = buf;
            uint8_t chain[16];
            std::memcpy(chain, iv.data(), 16);
            aes128_cbc_decrypt(dec, chain, copy.data() + offset, 37);
            std::memcpy(chain, iv.data(), 16);
            // Encrypting the first 3 blocks again, over the decrypted data, checks the encryption
            // kernel at the same misaligned address.
            aes128_cbc_encrypt(enc, chain, copy.data() + offset, 3);
            results[path] = copy;
        }
        // Restored before the assertions, which return on failure and would otherwise leave the
        // portable path forced for later tests.
        crypt_force_portable(false);
        ASSERT_EQ(results[0], results[1]) << offset;
        // Guards against both paths leaving the buffer untouched and agreeing trivially.
        ASSERT_NE(results[0], buf);
    }
}

}  // namespace
}  // namespace vok::crypt_test
