// The block reader against hand-built archives.
#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;

// Each test gets a fresh temp directory and one reader whose front end records the messages and
// status code the reader reports.
class ReaderTest : public ::testing::Test {
protected:
    // Writes the bytes and opens them with a reader; returns check_archive's result.
    bool open(const Bytes& b, bool allow_bad = false) {
        // Every call writes to the same a.vok, so a second open() in one test replaces the first
        // archive; ArchiveHeaderChecksum relies on path_ still naming it afterwards.
        path_ = dir_ / "a.vok";
        write_file(path_, std::string(b.begin(), b.end()));
        // The second argument is always null here, and opening must succeed even for archives
        // check_archive rejects.
        EXPECT_TRUE(reader_.open(path_.c_str(), nullptr));
        return reader_.check_archive(allow_bad);
    }
    TempDir dir_;
    std::filesystem::path path_;
    // ui_ is declared before reader_ so it is built first; reader_ keeps ui_.run from
    // construction.
    ScriptedFrontEnd ui_;
    ArchiveReader reader_{ui_.run};
};

// Builds the smallest valid layout (marker, then archive block) and appends the given blocks
// unchanged, so tests control every byte after the archive header.
Bytes with_archive(std::initializer_list<Bytes> blocks) {
    Bytes b = marker();
    append(b, archive_block());
    for (const auto& x : blocks) append(b, x);
    return b;
}

TEST_F(ReaderTest, SmallestArchiveHasNoEntriesAndNoError) {
    // An archive block with nothing after it: the first read_block hits the end at a block
    // boundary, which is not an error.
    ASSERT_TRUE(open(with_archive({})));
    EXPECT_EQ(reader_.sfx_offset, 0u);
    EXPECT_EQ(reader_.read_block(), 0);
    EXPECT_EQ(ui_.run.status.code(), 0);
    EXPECT_TRUE(ui_.lines.empty()) << ui_.all();
}

TEST_F(ReaderTest, FindsArchiveBehindModule) {
    // 100864 filler bytes precede the marker; sfx_offset must report exactly where the marker
    // starts.
    Bytes b(100864, 0x90);
    append(b, with_archive({entry({.name = bytes("a.txt"), .data = bytes("hello")})}));
    ASSERT_TRUE(open(b));
    EXPECT_EQ(reader_.sfx_offset, 100864u);
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_STREQ(reader_.file_block.name, "a.txt");
    EXPECT_EQ(reader_.file_block.full_size, 5u);
}

TEST_F(ReaderTest, MarkerSearchLimits) {
    struct Case {
        size_t offset;
        bool found;
    };
    // The search starts at offset 7 and reads 524272 bytes behind it.
    for (Case c : {Case{3, false}, Case{7, true}, Case{524272 - 7 + 7, true}, Case{524273, false}}) {
        Bytes b(c.offset, 0x00);
        append(b, with_archive({}));
        // A new reader per case, sharing the fixture's front end; m.bin is overwritten each time.
        ArchiveReader r(ui_.run);
        write_file(dir_ / "m.bin", std::string(b.begin(), b.end()));
        ASSERT_TRUE(r.open((dir_ / "m.bin").c_str(), nullptr));
        EXPECT_EQ(r.check_archive(false), c.found) << c.offset;
        if (c.found) {
            EXPECT_EQ(r.sfx_offset, c.offset);
        }
    }
}

TEST_F(ReaderTest, MarkerPrefixWithOtherTailIsSkipped) {
    Bytes b(20, 0);
    // A 7-byte run that starts like the marker but ends differently sits at offset 20, so the real
    // marker follows at 27.
    append(b, Bytes{'V', 'o', 'k', '!', 0x1A, 0x07, 0x01});
    size_t real = b.size();
    append(b, with_archive({}));
    ASSERT_TRUE(open(b));
    EXPECT_EQ(reader_.sfx_offset, real);
}

TEST_F(ReaderTest, NameFieldIsCutAndSeparatorsNormalised) {
    Bytes longname(5000, 'n');
    // One name mixes '/' and '\\', the other is 5000 bytes long.
    ASSERT_TRUE(open(with_archive({entry({.name = bytes("a/b\\c")}), entry({.name = longname})})));
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_STREQ(reader_.file_block.name, "a\\b\\c");
    reader_.skip_to_next();
    ASSERT_GT(reader_.read_block(), 0);
    // The name field keeps at most 1023 characters of the 5000.
    EXPECT_EQ(std::strlen(reader_.file_block.name), 1023u);
}

TEST_F(ReaderTest, UndeterminedAndLargeSizes) {
    // Without flag 0x0100 an unpacked size of 0xFFFFFFFF is read as undetermined and yields
    // 0x7FFFFFFF00000000.
    RawEntry undetermined{.unp_size = 0xFFFFFFFFu, .name = bytes("u")};
    // With flag 0x0100 the high word joins the low one: (1 << 32) | 0xFFFFFFFF = 0x1FFFFFFFF.
    RawEntry large{.flags = 0x0100, .unp_size = 0xFFFFFFFFu, .high_pack = 0, .high_unp = 1, .name = bytes("l")};
    ASSERT_TRUE(open(with_archive({entry(undetermined), entry(large)})));
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_EQ(reader_.file_block.full_size, 0x7FFFFFFF00000000ull);
    reader_.skip_to_next();
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_EQ(reader_.file_block.full_size, 0x1FFFFFFFFull);
}

TEST_F(ReaderTest, UnicodeNameFieldForms) {
    // "abc" + zero + nothing: empty Unicode name, flag cleared.
    Bytes empty_enc = bytes("abc");
    empty_enc.push_back(0);
    // No zero byte: UTF-8 ("é" = C3 A9).
    Bytes utf8 = {'x', 0xC3, 0xA9};
    // Both entries set flag 0x0200; the reader chooses the form by whether the name holds a zero
    // byte and what follows it.
    ASSERT_TRUE(open(with_archive({entry({.flags = 0x0200, .name = empty_enc}), entry({.flags = 0x0200, .name = utf8})})));
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_FALSE(reader_.file_block.has(fmt::kUnicodeName));
    EXPECT_STREQ(reader_.file_block.name, "abc");
    reader_.skip_to_next();
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_TRUE(reader_.file_block.has(fmt::kUnicodeName));
    EXPECT_EQ(std::u16string(reader_.file_block.wide_name), u"x\u00e9");
}

TEST_F(ReaderTest, ForeignOriginAttributes) {
    // Entries with host_os 3 get their attr replaced by fix_attributes: 0x81A4 becomes 0x20, and
    // 0x41ED with flags 0x00E0 becomes 0x10.
    ASSERT_TRUE(open(with_archive({entry({.host_os = 3, .attr = 0x81A4, .name = bytes("f")}),
                                   entry({.flags = 0x00E0, .host_os = 3, .attr = 0x41ED, .name = bytes("d")})})));
    ASSERT_GT(reader_.read_block(), 0);
    reader_.fix_attributes();
    EXPECT_EQ(reader_.file_block.attributes, 0x20u);
    reader_.skip_to_next();
    ASSERT_GT(reader_.read_block(), 0);
    reader_.fix_attributes();
    EXPECT_EQ(reader_.file_block.attributes, 0x10u);
}

TEST_F(ReaderTest, TimeExtensionFractionsAndExtraSecond) {
    Bytes t1;
    // Each tail starts with a 16-bit flags word; the fraction bytes that follow fill the fraction
    // from its high end.
    le16(t1, 0xF000);
    append(t1, Bytes{0x12, 0x34, 0x56});
    Bytes t2;
    le16(t2, 0x9000);
    t2.push_back(0x7F);
    // Creation time present with its own DOS base and two fraction bytes.
    Bytes t3;
    le16(t3, 0x8A00);
    le32(t3, 0x12345678);
    append(t3, Bytes{0xAB, 0xCD});
    ASSERT_TRUE(open(with_archive({entry({.flags = 0x1000, .name = bytes("a"), .tail = t1}),
                                   entry({.flags = 0x1000, .name = bytes("b"), .tail = t2}),
                                   entry({.flags = 0x1000, .name = bytes("c"), .tail = t3})})));
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_TRUE(reader_.file_block.mtime.plus_second);
    // Three bytes 12 34 56 read little-endian give 0x563412.
    EXPECT_EQ(reader_.file_block.mtime.fraction, 0x563412u);
    reader_.skip_to_next();
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_FALSE(reader_.file_block.mtime.plus_second);
    // A single byte 0x7F lands in the top byte: 0x7F0000.
    EXPECT_EQ(reader_.file_block.mtime.fraction, 0x7F0000u);
    reader_.skip_to_next();
    ASSERT_GT(reader_.read_block(), 0);
    const EntryHeader& e = reader_.file_block;
    EXPECT_TRUE(e.mtime.set);
    // mtime takes its DOS value from the header's own modified time, while ctime reads its own
    // 32-bit value from the tail.
    EXPECT_EQ(e.mtime.dos, e.modified_dos);
    EXPECT_TRUE(e.ctime.set);
    EXPECT_EQ(e.ctime.dos, 0x12345678u);
    // Two bytes AB CD give 0xCDAB00, the low byte left zero.
    EXPECT_EQ(e.ctime.fraction, 0xCDAB00u);
    EXPECT_FALSE(e.atime.set);
    EXPECT_EQ(ui_.run.status.code(), 0);
}

TEST_F(ReaderTest, BlockSizeBelowSevenIsCorrupt) {
    Bytes b = with_archive({});
    // A block whose size field is 5 cannot even hold its own header, so the reader stops with
    // status 3 and marks the archive broken.
    append(b, block(0x74, 0, {}, 5));
    ASSERT_TRUE(open(b));
    EXPECT_EQ(reader_.read_block(), 0);
    EXPECT_TRUE(ui_.has_line("The file \"???\" header is corrupt")) << ui_.all();
    EXPECT_EQ(ui_.run.status.code(), 3);
    EXPECT_TRUE(reader_.broken);
}

TEST_F(ReaderTest, BadFileChecksumIsReportedButReturned) {
    // crc_xor flips the stored checksum of both headers.
    ASSERT_TRUE(open(with_archive({entry({.name = bytes("f.txt"), .data = bytes("x"), .crc_xor = 1}),
                                   entry({.type = 0x7A, .name = bytes("XYZ"), .crc_xor = 1})})));
    // A bad checksum is reported with status 1, but the block is still returned and reading can go
    // on.
    EXPECT_GT(reader_.read_block(), 0);
    EXPECT_TRUE(ui_.has_line("The file \"f.txt\" header is corrupt")) << ui_.all();
    EXPECT_EQ(ui_.run.status.code(), 1);
    reader_.skip_to_next();
    EXPECT_GT(reader_.read_block(), 0);
    EXPECT_STREQ(reader_.service_block.name, "XYZ- ???");
}

TEST_F(ReaderTest, TruncatedDataAreaEndsWithUnexpectedEnd) {
    Bytes b = with_archive({entry({.name = bytes("f"), .data = Bytes(100, 'd')})});
    // Cutting 10 of the 100 data bytes leaves the header whole; only skipping past the data runs
    // off the end.
    b.resize(b.size() - 10);
    ASSERT_TRUE(open(b));
    ASSERT_GT(reader_.read_block(), 0);
    reader_.skip_to_next();
    EXPECT_EQ(reader_.read_block(), 0);
    EXPECT_TRUE(ui_.has_line("Unexpected end of archive")) << ui_.all();
    // A truncated data area raises status to 1, not 3, and is reported as an unexpected end.
    EXPECT_EQ(ui_.run.status.code(), 1);
}

TEST_F(ReaderTest, EndOfFileAtBlockBoundaryIsNormal) {
    ASSERT_TRUE(open(with_archive({entry({.name = bytes("f"), .data = bytes("abc")})})));
    ASSERT_GT(reader_.read_block(), 0);
    reader_.skip_to_next();
    EXPECT_EQ(reader_.read_block(), 0);
    EXPECT_EQ(ui_.run.status.code(), 0);
    EXPECT_TRUE(ui_.lines.empty()) << ui_.all();
}

TEST_F(ReaderTest, CommentOnlyBeforeFirstFile) {
    RawEntry cmt{.type = 0x7A, .name = bytes("CMT"), .data = bytes("Silent=1\r\n")};
    ASSERT_TRUE(open(with_archive({entry(cmt), entry({.name = bytes("f")})})));
    // check_archive sets has_comment only when the comment block comes before the first file
    // entry.
    EXPECT_TRUE(reader_.has_comment);
    // The pre-scan leaves the position at the first block after the archive block.
    ASSERT_GT(reader_.read_block(), 0);
    EXPECT_EQ(reader_.current_type, 0x7Au);
    // "Silent=1\r\n" is 10 bytes.
    EXPECT_EQ(reader_.service_block.data_size, 10u);

    ArchiveReader late(ui_.run);
    write_file(dir_ / "late.vok", [&] {
        Bytes b = with_archive({entry({.name = bytes("f")}), entry(cmt)});
        return std::string(b.begin(), b.end());
    }());
    ASSERT_TRUE(late.open((dir_ / "late.vok").c_str(), nullptr));
    ASSERT_TRUE(late.check_archive(false));
    EXPECT_FALSE(late.has_comment);
}

TEST_F(ReaderTest, ArchiveHeaderChecksum) {
    Bytes b = marker();
    Bytes body;
    le16(body, 0);
    le32(body, 0);
    // The archive header's stored checksum 0x5555 does not match its contents.
    append(b, block(0x73, 0, body, -1, -1, 0x5555));
    EXPECT_FALSE(open(b, false));
    EXPECT_TRUE(ui_.has_line("The archive header is corrupt")) << ui_.all();
    ArchiveReader r(ui_.run);
    ASSERT_TRUE(r.open(path_.c_str(), nullptr));
    // With allow_bad set, the same bytes pass check_archive.
    EXPECT_TRUE(r.check_archive(true));
}

TEST_F(ReaderTest, CryptVersionAbove36IsRefused) {
    Bytes b = marker();
    Bytes body;
    le16(body, 0);
    le32(body, 0);
    // The byte after the 16-bit and 32-bit fields is read only because flag 0x0200 is set; 37 is
    // refused with status 1.
    body.push_back(37);
    append(b, block(0x73, 0x0200, body));
    EXPECT_FALSE(open(b));
    EXPECT_EQ(ui_.run.status.code(), 1);
}

TEST_F(ReaderTest, UnknownBlockWithDataAreaIsSkipped) {
    Bytes extra;
    le32(extra, 4);
    // Flag 0x8000 makes the reader take the 32-bit extra field as the size of a data area to skip,
    // here the 4 bytes "DATA".
    Bytes unknown = block(0x77, 0x8000, extra);
    append(unknown, bytes("DATA"));
    ASSERT_TRUE(open(with_archive({unknown, entry({.name = bytes("after")})})));
    // find_block_type has to step over the unknown block and its data to reach the entry named
    // "after".
    ASSERT_EQ(reader_.find_block_type(0x74) > 0, true);
    EXPECT_STREQ(reader_.file_block.name, "after");
}

// A data size that reaches beyond the largest file position (the last one
// read as -1 if taken as a signed step) makes the header corrupt; the
// largest size that still fits is only beyond the file's end.
TEST_F(ReaderTest, DataSizeBeyondTheLargestPositionIsCorrupt) {
    struct Case {
        uint32_t high, low;
        bool corrupt;
    };
    for (Case c : {Case{0x7FFFFFFFu, 0xFFFFFFF0u, true}, Case{0xFFFFFFFFu, 0xFFFFFFF0u, true},
                   Case{0x80000000u, 0, true}, Case{0x7FFF0000u, 0, false}}) {
        RawEntry big{.flags = 0x0100, .pack_size = c.low, .high_pack = c.high, .name = bytes("big")};
        // A fresh front end and reader per case, so broken and status never carry over between
        // cases.
        ScriptedFrontEnd ui;
        ArchiveReader r(ui.run);
        Bytes b = with_archive({entry(big)});
        write_file(dir_ / "d.vok", std::string(b.begin(), b.end()));
        ASSERT_TRUE(r.open((dir_ / "d.vok").c_str(), nullptr));
        ASSERT_TRUE(r.check_archive(false));
        EXPECT_EQ(r.read_block() == 0, c.corrupt) << std::hex << c.high << " " << c.low;
        EXPECT_EQ(r.broken, c.corrupt) << std::hex << c.high << " " << c.low;
    }
}

// A header is read in steps of a few KiB: one longer than a step arrives
// whole, and one the file's end cuts short keeps the bytes the file holds.
TEST_F(ReaderTest, LongServiceHeaderWholeOrCutShort) {
    struct Case {
        size_t tail;  // service data in the header
        size_t cut;   // bytes missing at the file's end
    };
    // 4049 and 4050 bytes of service data put the header on either side of a read step; 20000
    // needs several steps, and the cut cases lose 7000 bytes or 1 byte at the end.
    for (Case c : {Case{10, 0}, Case{4049, 0}, Case{4050, 0}, Case{20000, 0}, Case{20000, 7000}, Case{9000, 1}}) {
        Bytes tail(c.tail);
        // A pattern that does not repeat on short periods, so a shifted or duplicated read chunk
        // would not match.
        for (size_t i = 0; i < tail.size(); i++) tail[i] = static_cast<uint8_t>(i * 7 + i / 251);
        Bytes b = with_archive({entry({.type = 0x7A, .name = bytes("XYZ"), .tail = tail})});
        b.resize(b.size() - c.cut);
        ScriptedFrontEnd ui;
        ArchiveReader r(ui.run);
        write_file(dir_ / "s.vok", std::string(b.begin(), b.end()));
        ASSERT_TRUE(r.open((dir_ / "s.vok").c_str(), nullptr));
        ASSERT_TRUE(r.check_archive(false));
        EXPECT_GT(r.read_block(), 0) << c.tail;
        Bytes got(r.service_block.service_data.data(), r.service_block.service_data.data() + r.service_block.service_data.size());
        // The service data must equal the tail less the cut bytes, for example 13000 of 20000 when
        // 7000 are cut.
        EXPECT_EQ(got, Bytes(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(c.cut))) << c.tail << " " << c.cut;
        EXPECT_EQ(r.broken, c.cut > 0) << c.tail << " " << c.cut;
        // Only a cut header is reported as corrupt and marks the reader broken; a long but whole
        // one is not.
        EXPECT_EQ(ui.has_line("The file \"XYZ- ???\" header is corrupt"), c.cut > 0) << ui.all();
    }
}

}  // namespace
}  // namespace vok
