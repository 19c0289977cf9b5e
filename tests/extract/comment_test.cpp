// The archive comment read as the setup script: stored, UTF-16, compressed,
// damaged, misplaced and encrypted comments.
#include <gtest/gtest.h>

#include "crypt/crc32.h"
#include "extract/comment_reader.h"
#include "pack/archive_writer.h"
#include "pack/crypt_writer.h"
#include "pack/lz_encoder.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;

// Returns an empty string when the reader reports a length of zero. Otherwise it checks that the
// buffer holds the length plus one terminating zero byte, and returns the bytes before it. For
// example, "Silent=1\r\n" has length 10, a buffer of 11 bytes and a zero at index 10.
std::string script_of(Reporter& run, const std::filesystem::path& p) {
    SetupScript s = read_setup_script(run, p.c_str());
    if (s.length == 0) return "";
    EXPECT_EQ(s.text.size(), s.length + 1u);
    EXPECT_EQ(s.text[s.length], 0);
    return std::string(reinterpret_cast<const char*>(s.text.data()), s.length);
}

// Builds the marker, the archive block and one stored entry "f" holding "x". The comment block
// goes before that entry, or after it when after_file is set.
Bytes comment_archive(const Bytes& cmt_block, bool after_file = false) {
    Bytes b = marker();
    append(b, archive_block());
    if (after_file) append(b, entry({.name = bytes("f"), .data = bytes("x")}));
    append(b, cmt_block);
    if (!after_file) append(b, entry({.name = bytes("f"), .data = bytes("x")}));
    return b;
}

class CommentTest : public ::testing::Test {
protected:
    // Always writes to the same c.vok, replacing it, so a test that calls put twice reads only the
    // latest archive.
    std::filesystem::path put(const Bytes& b) {
        auto p = dir_ / "c.vok";
        write_file(p, std::string(b.begin(), b.end()));
        return p;
    }
    TempDir dir_;
    // Its run is the Reporter handed to the reader; its lines and passwords show what the run
    // asked for and reported.
    ScriptedFrontEnd ui_;
};

TEST_F(CommentTest, StoredCommentBecomesTheScript) {
    auto p = put(comment_archive(entry({.type = 0x7A, .name = bytes("CMT"), .data = bytes("Silent=1\r\n")})));
    EXPECT_EQ(script_of(ui_.run, p), "Silent=1\r\n");
}

TEST_F(CommentTest, Utf16CommentIsConverted) {
    std::u16string w = u"Path=C:\\x";
    Bytes data;
    for (char16_t c : w) le16(data, c);
    // Each char16_t goes in as two little-endian bytes; with attr set to 1 the reader must hand
    // back the same text as 8-bit characters.
    auto p = put(comment_archive(entry({.type = 0x7A, .attr = 1, .name = bytes("CMT"), .data = data})));
    EXPECT_EQ(script_of(ui_.run, p), "Path=C:\\x");
}

TEST_F(CommentTest, CompressedCommentAndItsDamage) {
    std::string text;
    for (int i = 0; i < 50; i++) text += "Setup=program.exe /arg\r\n";
    std::vector<uint8_t> packed;
    LzEncoder enc(EncodeOptions{});
    enc.encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, packed);
    // The comment is LZ-coded with method 0x33, and crc_given puts the checksum of the unpacked
    // text in the block.
    RawEntry e{.type = 0x7A, .unp_size = static_cast<uint32_t>(text.size()),
               .crc = crc32(text.data(), text.size()), .crc_given = true, .method = 0x33, .name = bytes("CMT"),
               .data = Bytes(packed.begin(), packed.end())};
    EXPECT_EQ(script_of(ui_.run, put(comment_archive(entry(e)))), text);
    e.crc ^= 1;  // the unpacked text no longer matches its checksum
    EXPECT_EQ(script_of(ui_.run, put(comment_archive(entry(e)))), "");
    // A checksum mismatch leaves no script and sets status 3, with no visible line.
    EXPECT_EQ(ui_.run.status.code(), 3);
    EXPECT_TRUE(ui_.lines.empty()) << ui_.all();  // the ids of these reports have no text
}

TEST_F(CommentTest, CommentAfterTheFirstFileIsNotFound) {
    auto p = put(comment_archive(entry({.type = 0x7A, .name = bytes("CMT"), .data = bytes("x=1")}), true));
    EXPECT_EQ(script_of(ui_.run, p), "");
}

TEST_F(CommentTest, NoArchiveShowsWhy) {
    auto p = put(bytes("just some bytes, no archive here"));
    EXPECT_EQ(script_of(ui_.run, p), "");
    EXPECT_TRUE(ui_.has_line("The archive is either in unknown format or damaged")) << ui_.all();
}

TEST_F(CommentTest, EncryptedComment) {
    // Clears any stored password, so each archive starts from an empty password state.
    ui_.run.forget_password();
    for (bool headers : {false, true}) {
        std::string path = (dir_ / (headers ? "h.vok" : "p.vok")).string();
        ArchiveWriter w;
        ASSERT_TRUE(w.create(path));
        w.write_archive_block(headers ? fmt::kArcEncryptedBlocks : 0, headers ? 36 : 0);
        if (headers) w.set_header_password("pw", 36);
        w.write_comment({'T', '=', '1'}, false, "pw", 36);
        w.write_end_block();
        ASSERT_TRUE(w.close());
        ui_.passwords = {"pw"};
        // With plain headers there is no prompt and no script; with encrypted
        // headers the password asked at the start also opens the comment.
        EXPECT_EQ(script_of(ui_.run, path), headers ? "T=1" : "") << headers;
        // The one scripted password is taken only when headers are encrypted; with plain headers
        // nothing prompts and the list stays full.
        EXPECT_EQ(ui_.passwords.empty(), headers);
        // Keeps the password from the encrypted-headers pass from carrying into later runs.
        ui_.run.forget_password();
    }
}

}  // namespace
}  // namespace vok
