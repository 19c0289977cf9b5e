// Security descriptors and alternate data streams behind an entry: the
// stream-path rules and the descriptor bounds check (host-side logic that the
// Windows restore relies on), and what this system does with the blocks:
// streams counted in one line, descriptors passed over, nothing written
// beside the file, whatever the blocks hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract/extractor.h"
#include "extract/ntfs_streams.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

// A service block named `name` whose header carries `service_data` and whose
// data area is `data` (stored).
Bytes service(const std::string& name, const Bytes& service_data, const Bytes& data) {
    return entry({.type = 0x7A, .unp_ver = 29, .attr = 0, .name = bytes(name), .tail = service_data, .data = data});
}

Bytes archive(std::initializer_list<Bytes> blocks) {
    Bytes b = marker();
    append(b, archive_block());
    for (const auto& x : blocks) append(b, x);
    append(b, end_block());
    return b;
}

TEST(StreamPath, NamesThatStayStreamsOfTheFile) {
    const std::u16string too_long(2000, u'x');
    struct Case {
        std::u16string base, stream;
        StreamPath result;
        std::u16string path;
    } cases[] = {
        {u"dir\\f.txt", u":info", StreamPath::ok, u"dir\\f.txt:info"},
        {u"f.txt", u":info:$DATA", StreamPath::ok, u"f.txt:info:$DATA"},
        {u"f.txt", u":info:$data", StreamPath::ok, u"f.txt:info:$data"},
        // One letter is not a drive: ".\a:name".
        {u"a", u":name", StreamPath::ok, u".\\a:name"},
        {u"f", u":..", StreamPath::bad_name, u""},          // stripped to "f:" — the file itself
        {u"f", u":x.", StreamPath::bad_name, u""},
        {u"f", u":x ", StreamPath::bad_name, u""},
        {u"f", u":..\\..\\evil", StreamPath::bad_name, u""},
        {u"f", u":a/b", StreamPath::bad_name, u""},
        {u"f", u"\\evil", StreamPath::bad_name, u""},
        {u"f", u"evil", StreamPath::bad_name, u""},        // no leading colon: "fevil", another file
        {u"f", u"::$DATA", StreamPath::bad_name, u""},     // the file's own data
        {u"f", u":", StreamPath::bad_name, u""},
        {u"f", u":x:$INDEX_ALLOCATION", StreamPath::bad_name, u""},
        {u"f", u":x:y", StreamPath::bad_name, u""},
        {u"f", u":x:$DATAX", StreamPath::bad_name, u""},
        {u"f", std::u16string(u":x\0y", 4), StreamPath::bad_name, u""},
        {u"f", u"", StreamPath::bad_name, u""},
        {u"f", u":" + too_long, StreamPath::too_long, u""},
        // The whole path must fit 1023 units: 1018 + 5 does, 1019 + 5 does not.
        {std::u16string(1018, u'b'), u":abcd", StreamPath::ok, std::u16string(1018, u'b') + u":abcd"},
        {std::u16string(1019, u'b'), u":abcd", StreamPath::too_long, u""},
        {u"", u":x", StreamPath::too_long, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stream.begin(), c.stream.begin() + std::min<size_t>(c.stream.size(), 24)));
        Bytes stored = utf16le(c.stream);
        char16_t path[kStreamPathCap];
        EXPECT_EQ(make_stream_path(c.base.c_str(), stored.data(), stored.size(), path), c.result);
        EXPECT_EQ(std::u16string(path), c.path);
    }
    // An odd byte count: the last byte is not a unit.
    Bytes odd = utf16le(u":ab");
    odd.push_back('c');
    char16_t path[kStreamPathCap];
    ASSERT_EQ(make_stream_path(u"f", odd.data(), odd.size(), path), StreamPath::ok);
    EXPECT_EQ(std::u16string(path), u".\\f:ab");
}

// A self-relative descriptor: header, owner SID, group SID, one DACL.
Bytes descriptor() {
    Bytes sd = {1, 0};
    le16(sd, 0x8004);         // self-relative, DACL present
    le32(sd, 20);             // owner
    le32(sd, 32);             // group
    le32(sd, 0);              // no SACL
    le32(sd, 44);             // DACL
    Bytes sid = {1, 1, 0, 0, 0, 0, 0, 5};
    le32(sid, 18);            // S-1-5-18
    append(sd, sid);
    append(sd, sid);
    Bytes acl = {2, 0};
    le16(acl, 8);             // an empty ACL: just its header
    le16(acl, 0);
    le16(acl, 0);
    append(sd, acl);
    return sd;
}

TEST(SecurityDescriptor, EveryPartMustLieWithinTheBlock) {
    Bytes good = descriptor();
    ASSERT_EQ(good.size(), 52u);
    EXPECT_TRUE(security_descriptor_fits(good.data(), good.size()));
    Bytes big = good;
    big.resize(1 << 20, 0xAB);  // 1 MiB: the descriptor at its start still fits
    EXPECT_TRUE(security_descriptor_fits(big.data(), big.size()));
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        size_t size;
    } cases[] = {
        {"cut inside the header", 0, 1, 19},
        {"cut inside the DACL", 0, 1, 51},
        {"cut inside the group", 0, 1, 40},
        {"not self-relative", 3, 0x00, 52},
        {"owner beyond the end", 4, 200, 52},
        {"owner inside the header", 4, 4, 52},
        {"sub-authority count beyond the block", 21, 15, 52},
        {"DACL size beyond the block", 46, 9, 52},
        {"DACL smaller than its header", 46, 4, 52},
        {"SACL flagged, its offset beyond the end", 2, 0x14, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sd = good;
        sd[c.offset] = c.value;
        if (std::string(c.what) == "SACL flagged, its offset beyond the end") sd[12] = 60;
        EXPECT_FALSE(security_descriptor_fits(sd.data(), c.size));
    }
    EXPECT_FALSE(security_descriptor_fits(nullptr, 0));
}

class ServiceBlocks : public ::testing::Test {
protected:
    int extract(const Bytes& a) {
        write_file(dir_ / "a.vok", std::string(a.begin(), a.end()));
        fs::create_directories(dir_ / "out");
        ExtractOptions o;
        std::strcpy(o.destination, ((dir_ / "out").string() + "/").c_str());
        summary_ = run_extraction(ui_.run, (dir_ / "a.vok").c_str(), o);
        return ui_.run.finish();
    }
    std::vector<std::string> out_tree() const {
        std::vector<std::string> r;
        for (auto& e : fs::recursive_directory_iterator(dir_ / "out")) r.push_back(fs::relative(e.path(), dir_ / "out"));
        std::sort(r.begin(), r.end());
        return r;
    }
    TempDir dir_;
    ScriptedFrontEnd ui_;
    ExtractSummary summary_;
};

// This system has no streams: each stream behind an extracted file or folder
// is counted, and one line says how many; descriptors go silently. Blocks
// behind an entry that was not extracted, or in front of every entry, belong
// to nothing written and are not counted.
TEST_F(ServiceBlocks, StreamsAreCountedInOneLineDescriptorsPassSilently) {
    Bytes stm = service("STM", utf16le(u":one"), bytes("stream data"));
    Bytes a = archive({service("STM", utf16le(u":early"), bytes("x")),
                       entry({.name = bytes("f.txt"), .data = bytes("main")}), stm,
                       service("STM", utf16le(u":two:$DATA"), bytes("more")), service("ACL", {}, descriptor()),
                       service("Stm", utf16le(u":case"), bytes("x")), service("acl", {}, {}),
                       entry({.flags = 0x00E0, .attr = 0x10, .name = bytes("d")}), stm,
                       entry({.name = bytes("kept.txt"), .data = bytes("new")}), stm});
    // kept.txt exists and the answer is No: its stream belongs to nothing written.
    fs::create_directories(dir_ / "out");
    write_file(dir_ / "out" / "kept.txt", "old");
    EXPECT_EQ(extract(a), 0) << ui_.all();
    EXPECT_EQ(out_tree(), (std::vector<std::string>{"d", "f.txt", "kept.txt"}));
    EXPECT_EQ(read_file(dir_ / "out" / "kept.txt"), "old");
    EXPECT_EQ(read_file(dir_ / "out" / "f.txt"), "main");
    EXPECT_TRUE(ui_.has_line("3 alternate data streams not restored: no streams on this file system")) << ui_.all();
    EXPECT_EQ(ui_.run.ui.error_count, 0);
}

// Whatever a stream or descriptor block holds, this system writes nothing for
// it, keeps the exit code and does not crash: names that would leave the
// file, 2000-character names, a 1 MiB descriptor, one cut short, a block that
// claims 4 GiB, a damaged one.
TEST_F(ServiceBlocks, BadBlocksWriteNothingBesideTheFile) {
    Bytes cut = descriptor();
    cut.resize(30);
    Bytes big = descriptor();
    big.resize(1 << 20, 0x5A);
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"dot-dot", service("STM", utf16le(u":..\\..\\escaped"), bytes("x"))},
        {"slash", service("STM", utf16le(u":/escaped"), bytes("x"))},
        {"no colon", service("STM", utf16le(u"escaped"), bytes("x"))},
        {"colon", service("STM", utf16le(u"::$DATA"), bytes("overwritten"))},
        {"2000 characters", service("STM", utf16le(u":" + std::u16string(2000, u'y')), bytes("x"))},
        {"1 MiB descriptor", service("ACL", {}, big)},
        {"descriptor cut short", service("ACL", {}, cut)},
        {"4 GiB claimed", entry({.type = 0x7A, .unp_size = 0xFFFFFFF0u, .name = bytes("ACL"), .data = cut})},
        {"damaged header", entry({.type = 0x7A, .name = bytes("STM"), .tail = utf16le(u":s"), .data = bytes("x"),
                                  .crc_xor = 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "out");
        ui_.run.status.reset();
        ui_.lines.clear();
        int code = extract(archive({entry({.name = bytes("f.txt"), .data = bytes("main")}), c.block,
                                    entry({.name = bytes("g.txt"), .data = bytes("next")})}));
        // A damaged block header is reported as such (code 1); the rest is passed over.
        EXPECT_EQ(code, std::string(c.what) == "damaged header" ? 1 : 0) << ui_.all();
        EXPECT_EQ(out_tree(), (std::vector<std::string>{"f.txt", "g.txt"}));
        EXPECT_EQ(read_file(dir_ / "out" / "f.txt"), "main");
        EXPECT_EQ(read_file(dir_ / "out" / "g.txt"), "next");
        EXPECT_FALSE(fs::exists(dir_ / "escaped"));
    }
}

}  // namespace
}  // namespace vok
