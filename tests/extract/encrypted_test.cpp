// Encrypted entries and encrypted block headers through the extraction driver:
// right and wrong passwords, both key derivations, a cancelled prompt.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypt/crc32.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/crypt_writer.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

// Each run's parameters: the key-derivation version goes into every entry and, when headers is
// set, also into the archive block and the header password.
struct CryptCase {
    unsigned version;      // 29 or 36
    bool headers;          // encrypt block headers too
};

// Writes stored entries encrypted under `password`.
void write_encrypted(const std::string& path, const char* password, CryptCase crypt_case,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    // Each entry gets a fresh salt, and its data is zero-padded to padded_size and encrypted
    // before it is written. The size and CRC given to end_entry are those of the plain, unpadded
    // data, so extraction must decrypt, drop the padding and then check the CRC.
    ArchiveWriter w;
    ASSERT_TRUE(w.create(path));
    // With headers off, both the flags and the version are zero, so only the entries are
    // encrypted.
    ASSERT_TRUE(w.write_archive_block(crypt_case.headers ? fmt::kArcEncryptedBlocks : 0, crypt_case.headers ? crypt_case.version : 0));
    // The header password is set after the archive block is written, so the WrongPassword test
    // expects the first failure on the block after it.
    if (crypt_case.headers) w.set_header_password(password, crypt_case.version);
    for (const auto& [name, data] : files) {
        WriterEntry e;
        e.name = name;
        e.encrypted = e.has_salt = true;
        e.decoder_version = static_cast<uint8_t>(crypt_case.version);
        e.mtime = WriterTime{true, 0x5A8C6000, false, 0};
        ASSERT_TRUE(make_salt(e.salt));
        FileEncryptor enc;
        ASSERT_TRUE(enc.init(password, e.salt, crypt_case.version));
        std::vector<uint8_t> body(data.begin(), data.end());
        // The zero fill only reaches the cipher; the stored size stays data.size().
        body.resize(FileEncryptor::padded_size(body.size()), 0);
        enc.encrypt_blocks(body.data(), body.size());
        ASSERT_TRUE(w.begin_entry(e));
        ASSERT_TRUE(w.write_data(body.data(), body.size()));
        ASSERT_TRUE(w.end_entry(data.size(), crc32(data.data(), data.size())));
    }
    ASSERT_TRUE(w.write_end_block());
    ASSERT_TRUE(w.close());
}

class EncryptedTest : public ::testing::TestWithParam<CryptCase> {
protected:
    void SetUp() override { fs::create_directories(dir_ / "out"); }
    // Extracts e.vok into dir/out/ through the shared run, so ui_.passwords answers the prompts;
    // returns the exit code and keeps the summary.
    int extract() {
        ExtractOptions o;
        std::string dest = (dir_ / "out").string() + "/";
        std::strcpy(o.destination, dest.c_str());
        summary_ = run_extraction(ui_.run, (dir_ / "e.vok").c_str(), o);
        return ui_.run.finish();
    }
    TempDir dir_;
    ScriptedFrontEnd ui_;
    ExtractSummary summary_;
    // The lengths 3, 16 and 100003 give a short tail, an exact 16-byte length and data spanning
    // many blocks.
    const std::vector<std::pair<std::string, std::string>> files_ = {
        {"short.txt", "abc"}, {"block.bin", std::string(16, 'b')}, {"long.txt", std::string(100000, 'L') + "end"}};
};

TEST_P(EncryptedTest, RightPasswordAskedOnce) {
    write_encrypted((dir_ / "e.vok").string(), "pässwörd", GetParam(), files_);
    ui_.passwords = {"pässwörd"};
    EXPECT_EQ(extract(), 0) << ui_.all();
    for (const auto& [name, data] : files_) EXPECT_EQ(read_file(dir_ / "out" / name), data) << name;
    // The one scripted answer has been taken from the list.
    EXPECT_TRUE(ui_.passwords.empty());
}

TEST_P(EncryptedTest, WrongPassword) {
    write_encrypted((dir_ / "e.vok").string(), "right", GetParam(), files_);
    ui_.passwords = {"wrong"};
    // This is the same code 3 that a plain CRC failure gives.
    EXPECT_EQ(extract(), 3);
    if (GetParam().headers) {
        // The first block after the archive block fails: the archive's name is shown.
        EXPECT_TRUE(ui_.has_line("CRC failed in the encrypted file " + (dir_ / "e.vok").string() + " (wrong password ?)"))
            << ui_.all();
    } else {
        // Without header encryption, each entry is decoded under the wrong key and reported by its
        // own name.
        for (const auto& [name, data] : files_) {
            EXPECT_TRUE(ui_.has_line("CRC failed in the encrypted file " + name + " (wrong password ?)")) << ui_.all();
        }
    }
    // Neither kind of failure leaves a file behind.
    for (const auto& [name, data] : files_) EXPECT_FALSE(fs::exists(dir_ / "out" / name)) << name;
}

// Every TEST_P above runs four times: both versions, with and without header encryption.
INSTANTIATE_TEST_SUITE_P(Versions, EncryptedTest,
                         ::testing::Values(CryptCase{36, false}, CryptCase{29, false}, CryptCase{36, true}, CryptCase{29, true}));

TEST(EncryptedPrompt, CancelledPromptEndsTheArchive) {
    TempDir dir;
    ScriptedFrontEnd ui;
    // No password is scripted, so the prompt for a.txt gets no answer.
    write_encrypted((dir / "e.vok").string(), "pw", CryptCase{36, false}, {{"a.txt", "a"}, {"b.txt", "b"}});
    ExtractOptions o;
    std::string dest = dir.str() + "/";
    std::strcpy(o.destination, dest.c_str());
    ExtractSummary s = run_extraction(ui.run, (dir / "e.vok").c_str(), o);
    EXPECT_TRUE(s.password_cancelled);
    EXPECT_TRUE(ui.has_line("Wrong password for a.txt")) << ui.all();
    // The cancel is recorded as a stop request, so b.txt is never reached.
    EXPECT_EQ(ui.run.ui.cancel_state, CancelState::StopRequested);
    // A cancelled prompt is a user break, whatever is reported after it.
    EXPECT_EQ(ui.run.status.code(), 255);
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

}  // namespace
}  // namespace vok
