/*
 * Tests the file decryptor and encryptor built on AES-128 CBC, the key derivation that feeds them,
 * and the helpers around secrets: salts, random bytes, zeroing and the password buffer. The
 * decryptor is compared with direct aes128_cbc_decrypt calls under a fixed key and IV. The writer
 * is checked against the reader and against the openssl command line, and the version tests show
 * which archive versions yield a key at all. Decryption takes only whole 16-byte blocks and
 * returns how many bytes it consumed, so a caller re-offers any tail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/file_decryptor.h"
#include "crypt/password.h"
#include "crypt/secure_zero.h"
#include "crypt_test_support.h"
#include "os/os_random.h"
#include "pack/crypt_writer.h"
#include "support/oracle.h"

namespace vok::crypt_test {
namespace {

// A fixed key and IV shared by the decryptor tests, so that a reference decryption can be made
// with the same values.
const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The same seed always gives the same bytes, so any failure repeats.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The subclass gives these tests their own suite name while keeping the AES-NI requirement of the
// x86 run.
class DecryptorPathTest : public AesPathTest {};
INSTANTIATE_TEST_SUITE_P(Paths, DecryptorPathTest, ::testing::Values(CryptPath::Portable, CryptPath::X86), path_name);

// Only whole blocks are decrypted; the tail stays as it was.
TEST_P(DecryptorPathTest, DecryptBlocksTakesWholeBlocksOnly) {
    // 0 and 15 bytes decrypt nothing, 20 and 31 decrypt one block, and 100 decrypts six (96
    // bytes); the expected buffer decrypts n / 16 blocks and leaves the rest of the 112 bytes
    // unchanged.
    const size_t kSizes[] = {0, 15, 16, 20, 31, 32, 100};
    const std::vector<uint8_t> cipher = random_bytes(112, 1);
    for (size_t n : kSizes) {
        FileDecryptor d;
        d.set_key(kKey, kIv);
        std::vector<uint8_t> buf = cipher;
        EXPECT_EQ(d.decrypt_blocks(buf.data(), n), n / 16 * 16) << n;
        Aes128Schedule dec;
        aes128_decrypt_schedule(kKey, dec);
        std::vector<uint8_t> expected = cipher;
        uint8_t iv[16];
        std::memcpy(iv, kIv, 16);
        aes128_cbc_decrypt(dec, iv, expected.data(), n / 16);
        EXPECT_EQ(buf, expected) << n;
    }
}

// The chaining value carries over between calls; set_key starts anew.
TEST_P(DecryptorPathTest, ChunksFormOneStreamAndSetKeyRestarts) {
    const std::vector<uint8_t> plain = random_bytes(16 * 50, 2);
    FileEncryptor e;
    e.set_key(kKey, kIv);
    std::vector<uint8_t> cipher = plain;
    // 800 bytes is a multiple of 16, so all of them are taken.
    ASSERT_EQ(e.encrypt_blocks(cipher.data(), cipher.size()), cipher.size());

    FileDecryptor d;
    for (int round = 0; round < 2; round++) {
        // The second round reuses the same decryptor; without the restart by set_key, its first
        // block would chain from round one's last ciphertext.
        d.set_key(kKey, kIv);
        std::vector<uint8_t> buf = cipher;
        // Traced: 16 and 48 are taken whole; 20 gives 16 and leaves 4 bytes at position 80; the
        // call of 4 re-offers them and gets 0; then 160, 0 and 32 reach 272, and the final call
        // takes the remaining 528.
        const size_t kChunks[] = {16, 48, 20, 4, 160, 0, 32};
        size_t pos = 0;
        for (size_t chunk : kChunks) {
            // The pipe hands over whole blocks; a partial count leaves its tail
            // for the next call, as the caller re-offers those bytes.
            size_t done = d.decrypt_blocks(buf.data() + pos, chunk);
            pos += done;
        }
        pos += d.decrypt_blocks(buf.data() + pos, buf.size() - pos);
        EXPECT_EQ(pos, buf.size());
        EXPECT_EQ(buf, plain) << round;
    }
}

// An empty password or the old method leaves the decryptor as it was.
TEST(FileDecryptor, NoKeyForEmptyPasswordOrOldMethod) {
    const std::vector<uint8_t> cipher = random_bytes(64, 3);
    FileDecryptor reference;
    reference.set_key(kKey, kIv);
    std::vector<uint8_t> expected = cipher;
    // The reference output is what the key from set_key produces, and a failed derivation must not
    // replace that key.
    reference.decrypt_blocks(expected.data(), expected.size());

    RecentKeys cache;
    struct Attempt {
        const char* password;
        bool old_method;
    };
    const Attempt kAttempts[] = {{"", false}, {"", true}, {"secret", true}};
    for (const Attempt& a : kAttempts) {
        FileDecryptor d;
        d.set_key(kKey, kIv);
        // All three attempts return false, and the decryptor still decrypts as the reference does.
        EXPECT_FALSE(derive_key(a.password, nullptr, true, a.old_method, d, cache));
        std::vector<uint8_t> buf = cipher;
        d.decrypt_blocks(buf.data(), buf.size());
        EXPECT_EQ(buf, expected) << a.password << " " << a.old_method;
    }
    // No failed attempt adds an entry to the cache.
    EXPECT_EQ(cache.filled(), 0);
}

// The version rules of the helpers: >= 36 plain SHA-1, < 29 no key, and
// the writer derives what the reader derives.
TEST(FileCrypt, VersionSelectsModeAndWriterMatchesReader) {
    const uint8_t salt[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    // 40 characters + salt: 88 raw bytes, where the two modes differ.
    const std::string password(40, 'k');
    const std::vector<uint8_t> plain = random_bytes(16 * 9, 4);
    std::vector<uint8_t> cipher_by_version[2];
    // 29 is the lowest version that yields a key and 36 the first of the other mode, so one key of
    // each kind is tested.
    const unsigned kVersions[] = {29, 36};
    for (int v = 0; v < 2; v++) {
        FileEncryptor e;
        ASSERT_TRUE(e.init(password.c_str(), salt, kVersions[v]));
        cipher_by_version[v] = plain;
        e.encrypt_blocks(cipher_by_version[v].data(), plain.size());

        FileDecryptor d;
        ASSERT_TRUE(set_file_decryption(d, password.c_str(), salt, kVersions[v]));
        std::vector<uint8_t> buf = cipher_by_version[v];
        d.decrypt_blocks(buf.data(), buf.size());
        EXPECT_EQ(buf, plain) << kVersions[v];

        FileDecryptor h;
        // Header decryption derives the same key and IV as file decryption for both versions, so
        // the same ciphertext opens.
        ASSERT_TRUE(set_header_decryption(h, password.c_str(), salt, kVersions[v]));
        buf = cipher_by_version[v];
        h.decrypt_blocks(buf.data(), buf.size());
        EXPECT_EQ(buf, plain) << kVersions[v];
    }
    // The same password and salt give different ciphertext under the two versions, so the version
    // really changes the derivation.
    EXPECT_NE(cipher_by_version[0], cipher_by_version[1]);

    FileEncryptor old;
    // Version 20 is below 29, so neither the writer nor the reader sets up a key.
    EXPECT_FALSE(old.init(password.c_str(), salt, 20));
    FileDecryptor none;
    EXPECT_FALSE(set_file_decryption(none, password.c_str(), salt, 20));
}

// The writer's output under a derived key is what openssl produces with
// that key and IV.
TEST(FileCrypt, EncryptorMatchesOpensslWithDerivedKey) {
    VOK_REQUIRE_ORACLE("openssl");
    uint8_t salt[8];
    ASSERT_TRUE(make_salt(salt));
    DerivedKey k;
    // k receives the key and IV that version 36 gives the writer, and openssl then encrypts with
    // them directly.
    ASSERT_TRUE(derive_key("open sesame", salt, true, k));
    const std::vector<uint8_t> plain = random_bytes(16 * 33, 5);
    FileEncryptor e;
    ASSERT_TRUE(e.init("open sesame", salt, 36));
    std::vector<uint8_t> cipher = plain;
    // Two calls of 10 and 23 blocks, so the chaining value must carry over to match openssl's
    // single pass.
    e.encrypt_blocks(cipher.data(), 16 * 10);
    e.encrypt_blocks(cipher.data() + 16 * 10, 16 * 23);

    TempDir dir;
    write_file(dir.file("in"), plain);
    bool ok = true;
    run_command("openssl enc -aes-128-cbc -nopad -K " + to_hex(k.key, 16) + " -iv " + to_hex(k.iv, 16) + " -in " +
                    dir.file("in") + " -out " + dir.file("out"),
                ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(to_hex(cipher), to_hex(read_file(dir.file("out"))));
}

TEST(FileCrypt, PaddedSize) {
    // padded_size rounds up to a multiple of 16 and keeps 0 at 0; 1000 is 62 blocks and 8 bytes,
    // so it becomes 63 blocks, 1008.
    const size_t kIn[] = {0, 1, 15, 16, 17, 32, 1000};
    const size_t kOut[] = {0, 16, 16, 16, 32, 32, 1008};
    for (size_t i = 0; i < 7; i++) EXPECT_EQ(FileEncryptor::padded_size(kIn[i]), kOut[i]);
}

TEST(SecureRandom, FillsAndVaries) {
    std::vector<uint8_t> a(4096, 0), b(4096, 0);
    ASSERT_TRUE(os::secure_random(a.data(), a.size()));
    ASSERT_TRUE(os::secure_random(b.data(), b.size()));
    EXPECT_NE(a, b);
    // Each byte is zero with chance 1/256, about 16 in 4096; the bound of 64 leaves a wide margin
    // yet catches a mostly zero buffer.
    size_t zeros = 0;
    for (uint8_t x : a) zeros += x == 0;
    EXPECT_LT(zeros, 64u);  // about 16 expected
    uint8_t s1[8], s2[8];
    ASSERT_TRUE(make_salt(s1));
    ASSERT_TRUE(make_salt(s2));
    EXPECT_NE(to_hex(s1, 8), to_hex(s2, 8));
}

TEST(SecureZero, ClearsEveryByte) {
    std::vector<uint8_t> v(333, 0xEE);
    // Clears bytes 1 to 331 and leaves the guard bytes at 0 and 332 to catch a write outside the
    // range.
    secure_zero(v.data() + 1, 331);
    EXPECT_EQ(v[0], 0xEE);
    EXPECT_EQ(v[332], 0xEE);
    for (size_t i = 1; i < 332; i++) ASSERT_EQ(v[i], 0) << i;
}

TEST(PasswordBuffer, KeepsAtMost127BytesAndWipes) {
    PasswordBuffer p;
    EXPECT_TRUE(p.empty());
    std::string long_text(200, 'p');
    // 200 bytes in, 127 kept.
    p.set(long_text.c_str());
    EXPECT_EQ(std::string(p.c_str()), std::string(127, 'p'));
    p.set("short");
    EXPECT_STREQ(p.c_str(), "short");
    // Bytes past the shorter text are zero, so the longer password set before is wiped, not just
    // cut off by a terminator.
    for (size_t i = 5; i < PasswordBuffer::capacity(); i++) ASSERT_EQ(p.c_str()[i], 0) << i;
    p.clear();
    EXPECT_TRUE(p.empty());
    for (size_t i = 0; i < PasswordBuffer::capacity(); i++) ASSERT_EQ(p.c_str()[i], 0) << i;
    // A null pointer leaves the buffer empty rather than failing.
    p.set(nullptr);
    EXPECT_TRUE(p.empty());
}

}  // namespace
}  // namespace vok::crypt_test
