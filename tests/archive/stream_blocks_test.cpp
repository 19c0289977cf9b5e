// The service blocks that carry a file's streams and security descriptor:
// the writer's bytes against blocks laid out by hand from the format
// description, against the separate Python reader, and read back by our
// block reader and service-data reader (also encrypted).
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_reader.h"
#include "extract/comment_reader.h"
#include "pack/stream_blocks.h"
#include "support/independent_reader.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

TEST(StreamNameField, TheDataTypeIsDroppedTheColonKept) {
    EXPECT_EQ(stream_name_field(u":info:$DATA"), utf16le(u":info"));
    EXPECT_EQ(stream_name_field(u":info"), utf16le(u":info"));
    EXPECT_EQ(stream_name_field(u":\u00e9t\u00e9:$DATA"), (Bytes{':', 0, 0xE9, 0, 't', 0, 0xE9, 0}));
}

class StreamBlocks : public ::testing::Test {
protected:
    // An archive: marker, archive block, a file, then what `add` writes, and an end block.
    Bytes write(const std::function<bool(ArchiveWriter&)>& add) {
        ArchiveWriter w;
        EXPECT_TRUE(w.create(path_.string()));
        EXPECT_TRUE(w.write_archive_block(0));
        WriterEntry e;
        e.name = "f.txt";
        e.time_extension = false;
        EXPECT_TRUE(w.begin_entry(e));
        EXPECT_TRUE(w.write_data("main", 4));
        EXPECT_TRUE(w.end_entry(4, crc_of(bytes("main"))));
        EXPECT_TRUE(add(w));
        EXPECT_TRUE(w.write_end_block());
        EXPECT_TRUE(w.close());
        std::string s = read_file(path_);
        return Bytes(s.begin(), s.end());
    }
    static uint32_t crc_of(const Bytes& b) { return static_cast<uint32_t>(::crc32(0L, b.data(), static_cast<uInt>(b.size()))); }
    TempDir dir_;
    fs::path path_ = dir_ / "s.vok";
};

// The blocks as the format describes them: type 0x7A, the name "STM" or
// "ACL", for STM the stream name in UTF-16 after the name, the data stored
// with its CRC32, no flags.
TEST_F(StreamBlocks, WriterBytesMatchBlocksLaidOutByHand) {
    Bytes sd = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes got = write([&](ArchiveWriter& w) {
        return write_stream_block(w, u":info:$DATA", bytes("stream data"), nullptr, 0) &&
               write_security_block(w, sd);
    });
    Bytes stm = entry({.type = 0x7A, .ftime = 0, .unp_ver = 29, .attr = 0, .name = bytes("STM"),
                       .tail = utf16le(u":info"), .data = bytes("stream data")});
    Bytes acl = entry({.type = 0x7A, .ftime = 0, .unp_ver = 29, .attr = 0, .name = bytes("ACL"), .data = sd});
    Bytes tail = stm;
    append(tail, acl);
    append(tail, end_block());
    ASSERT_GT(got.size(), tail.size());
    EXPECT_EQ(Bytes(got.end() - static_cast<long>(tail.size()), got.end()), tail);
}

TEST_F(StreamBlocks, IndependentReaderListsThem) {
    write([&](ArchiveWriter& w) {
        return write_stream_block(w, u":one", bytes("1"), nullptr, 0) &&
               write_stream_block(w, u":\u00e9t\u00e9", bytes(""), nullptr, 0) &&
               write_security_block(w, bytes("SDSD"));
    });
    int rc = -1;
    std::string out = run_python_reader(path_.string(), &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("\"stream\": \":one\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"stream\": \":\u00e9t\u00e9\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"data\": \"31\""), std::string::npos) << out;        // "1"
    EXPECT_NE(out.find("\"data\": \"53445344\""), std::string::npos) << out;  // "SDSD"
    EXPECT_EQ(out.find("\"crc_ok\": false"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"data_crc_ok\": false"), std::string::npos) << out;
}

// Our reader gets the name, the stream name and the data back; an encrypted
// stream needs the password and is read with it.
TEST_F(StreamBlocks, ReadBackPlainAndEncrypted) {
    Bytes content(70000);
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    write([&](ArchiveWriter& w) {
        return write_stream_block(w, u":plain:$DATA", content, nullptr, 0) &&
               write_stream_block(w, u":secret", content, "pw", kCryptVersionNew);
    });
    struct Want {
        const char* stream;
        bool encrypted;
    } wants[] = {{":plain", false}, {":secret", true}};
    ScriptedFrontEnd ui;
    ArchiveReader reader(ui.run);
    char password[128] = "pw";
    reader.set_password_buffer(password);
    ASSERT_TRUE(reader.open(path_.c_str(), nullptr));
    ASSERT_TRUE(reader.check_archive(false));
    ASSERT_GT(reader.read_block(), 0);
    reader.skip_to_next();
    for (const Want& want : wants) {
        SCOPED_TRACE(want.stream);
        ASSERT_GT(reader.read_block(), 0);
        ASSERT_EQ(reader.current_type, fmt::service);
        EXPECT_STREQ(reader.service_block.name, "STM");
        EXPECT_EQ(reader.service_block.has(fmt::kEncrypted), want.encrypted);
        std::u16string s(want.stream, want.stream + std::strlen(want.stream));
        EXPECT_EQ(Bytes(reader.service_block.service_data.data(),
                        reader.service_block.service_data.data() + reader.service_block.service_data.size()),
                  utf16le(s));
        ByteBuffer data;
        ASSERT_TRUE(read_service_data(reader, &data, nullptr));
        EXPECT_EQ(Bytes(data.data(), data.data() + data.size()), content);
        reader.skip_to_next();
    }
    EXPECT_EQ(ui.run.status.code(), 0) << ui.all();
}

}  // namespace
}  // namespace vok
