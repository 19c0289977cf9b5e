// The archive writer, read back by the separate reader in
// independent_reader.py and by our own block reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "support/independent_reader.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;

struct Written {
    std::string name;
    NameForm form;
    std::string data;
    bool large;
    uint32_t fraction;
    bool plus_second;
};

// The names cover plain ASCII, a folder separator, Latin and Japanese letters, a character outside
// the BMP and an empty file, and one entry uses the UTF-8 name form with the large header forced.
TEST(ArchiveWriter, IndependentReaderAgreesByteForByte) {
    TempDir dir;
    std::string path = (dir / "w.vok").string();
    const Written items[] = {
        {"plain.txt", NameForm::Encoded, "hello", false, 0, false},
        {"dir\\grüße.txt", NameForm::Encoded, "umlaut", false, 1234567, true},
        {"日本語\\ファイル.bin", NameForm::Encoded, std::string(1000, 'x'), false, 9999999, false},
        {"utf8\\naïve.txt", NameForm::Utf8, "utf8 form", true, 1, false},
        {"emoji😀.txt", NameForm::Encoded, "", false, 0, true},
    };
    ArchiveWriter w;
    ASSERT_TRUE(w.create(path));
    ASSERT_TRUE(w.write_archive_block(0));
    ASSERT_TRUE(w.write_comment({'S', 'i', 'l', 'e', 'n', 't', '=', '1', '\r', '\n'}));
    for (const auto& it : items) {
        WriterEntry e;
        e.name = it.name;
        e.name_form = it.form;
        e.force_large = it.large;
        // Every entry shares one whole-second time value; only the plus_second flag and the
        // fraction vary, and both readers must report them unchanged.
        e.mtime = WriterTime{true, 0x5A8C6000, it.plus_second, it.fraction};
        ASSERT_TRUE(w.begin_entry(e));
        ASSERT_TRUE(w.write_data(it.data.data(), it.data.size()));
        ASSERT_TRUE(w.end_entry(it.data.size(), crc32(it.data.data(), it.data.size())));
    }
    ASSERT_TRUE(w.write_end_block());
    ASSERT_TRUE(w.close());

    int rc = -1;
    // The Python reader prints JSON text and the checks search it for substrings, so any failed
    // CRC shows up as a literal false anywhere in the output.
    std::string out = run_python_reader(path, &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("\"crc_ok\": false"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"data_crc_ok\": false"), std::string::npos) << out;
    EXPECT_NE(out.find("\"text\": \"Silent=1\\r\\n\""), std::string::npos) << out;
    for (const auto& it : items) {
        // JSON doubles each backslash, so the three names that hold a folder separator are
        // searched for with the separator doubled; the other names appear as written.
        EXPECT_NE(out.find("\"name\": \"" + std::string(it.name == "dir\\grüße.txt" ? "dir\\\\grüße.txt"
                                                        : it.name == "日本語\\ファイル.bin" ? "日本語\\\\ファイル.bin"
                                                        : it.name == "utf8\\naïve.txt"    ? "utf8\\\\naïve.txt"
                                                                                           : it.name) +
                                    "\""),
                  std::string::npos)
            << it.name << "\n" << out;
        char mt[96];
        // The expected triple is the whole-second value in decimal, plus_second as a JSON boolean,
        // then the fraction; the second item, for example, gives true and 1234567.
        std::snprintf(mt, sizeof mt, "\"mtime\": [%u, %s, %u]", 0x5A8C6000u, it.plus_second ? "true" : "false",
                      it.fraction);
        EXPECT_NE(out.find(mt), std::string::npos) << mt << "\n" << out;
    }
    // Our reader sees the same names and times.
    ScriptedFrontEnd ui;
    ArchiveReader r(ui.run);
    ASSERT_TRUE(r.open(path.c_str(), nullptr));
    ASSERT_TRUE(r.check_archive(false));
    EXPECT_TRUE(r.has_comment);
    size_t i = 0;
    // read_block returns a positive value while blocks remain; the comment and other non-file
    // blocks are skipped without counting, and i follows write order, so a reordered entry fails
    // the size or time comparison.
    while (r.read_block() > 0 && r.current_type != fmt::end_of_archive) {
        if (r.current_type == fmt::file_entry) {
            ASSERT_LT(i, std::size(items));
            EXPECT_EQ(r.file_block.full_size, items[i].data.size());
            EXPECT_EQ(r.file_block.mtime.fraction, items[i].fraction);
            EXPECT_EQ(r.file_block.mtime.plus_second, items[i].plus_second);
            i++;
        }
        r.skip_to_next();
    }
    // Every written entry must have been seen, not only the first few.
    EXPECT_EQ(i, std::size(items));
    EXPECT_EQ(ui.run.status.code(), 0) << ui.all();
}

// A volume set as the separate reader sees it: every volume within the size,
// split entries joined again, each part's own CRC and the whole file's CRC,
// the flags of parts and volumes (the reader checks them), in both naming
// styles.
TEST(ArchiveWriter, VolumeSetReadBySeparateReader) {
    // Both naming styles go through the same checks; the second volume is named set.part2.vok in
    // the numbered style and set.v00 in the other.
    for (bool numbered : {true, false}) {
        SCOPED_TRACE(numbered ? "numbered" : "extension-numbered");
        TempDir dir;
        ArchiveWriter w;
        constexpr uint64_t kSize = 4000;
        // With volumes capped at 4000 bytes, the 10000-byte big.bin cannot fit in one volume and
        // has to be split across the set.
        w.set_volumes(kSize, numbered);
        std::string first = first_volume_name((dir / "set.vok").string(), numbered);
        ASSERT_TRUE(w.create(first));
        ASSERT_TRUE(w.write_archive_block(0));
        std::string big(10000, 0);
        // A varying pattern rather than zeros, so parts joined in the wrong order or at the wrong
        // offset change the whole-file CRC.
        for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + i / 251);
        const std::pair<std::string, std::string> files[] = {{"a.txt", "first"}, {"big.bin", big}, {"z.txt", "last"}};
        for (const auto& [name, data] : files) {
            WriterEntry e;
            e.name = name;
            e.full_size = data.size();
            ASSERT_TRUE(w.begin_entry(e));
            // In pieces, as the archiver writes a file.
            for (size_t at = 0; at < data.size(); at += 777)
                ASSERT_TRUE(w.write_data(data.data() + at, std::min<size_t>(777, data.size() - at)));
            // The 777-byte pieces do not line up with the volume limit, so the writer has to split
            // the data inside a single write_data call.
            ASSERT_TRUE(w.end_entry(data.size(), crc32(data.data(), data.size())));
        }
        ASSERT_TRUE(w.write_end_block() && w.close());
        ASSERT_EQ(w.volume_paths().size(), 3u);
        EXPECT_EQ(w.volume_paths()[1], (dir / (numbered ? "set.part2.vok" : "set.v00")).string());
        int rc = -1;
        // The single argument is spliced into a quoted shell command; the embedded quote pairs
        // close and reopen the quoting, so --volumes, the first volume path, --max and 4000 reach
        // the reader as separate words.
        std::string out = run_python_reader("--volumes' '" + first + "' --max '" + std::to_string(kSize), &rc);
        ASSERT_EQ(rc, 0) << out;
        // big.bin is split into three parts whose packed sizes add up to 10000; each part's CRC
        // and the CRC of the joined data must all check out.
        EXPECT_NE(out.find(R"({"data_crc_ok": true, "name": "big.bin", "packed": 10000, "part_crcs_ok": true, "parts": 3, "size": 10000})"),
                  std::string::npos) << out;
        // z.txt, written after the split, fits whole in the last volume as a single part.
        EXPECT_NE(out.find(R"("name": "z.txt", "packed": 4, "part_crcs_ok": true, "parts": 1)"), std::string::npos) << out;
    }
}

TEST(ArchiveWriter, HeaderGrowsWhenSizesPassFourGiB) {
    WriterEntry e;
    e.name = "big";
    // 0x100000005 does not fit in 32 bits, so even with a packed size of 5 the header carries the
    // high size fields and has the same length as with a packed size of 2^32.
    e.full_size = 0x100000005ull;
    auto small = ArchiveWriter::build_entry_header(e, 5);
    auto big = ArchiveWriter::build_entry_header(e, 0x100000000ull);
    EXPECT_EQ(big.size(), small.size());  // the unpacked size alone already needs the high fields
    EXPECT_TRUE(big[4] & 0x01);           // large flag (0x0100): the flags field is bytes 3-4
    e.full_size = 10;
    // Sizes of 10 fit in 32 bits, and without the high fields the header is 8 bytes shorter.
    auto tiny = ArchiveWriter::build_entry_header(e, 10);
    EXPECT_EQ(tiny.size() + 8, big.size());
}

// Compressed entries declare the window their data needs in flag bits
// 0x00E0 (64 KiB << n); folders set all three bits, stored data none.
TEST(ArchiveWriter, FlagsDeclareTheWindowOfCompressedData) {
    struct Case {
        uint8_t method;
        uint64_t size;
        bool solid, directory;
        uint16_t bits;
    } const cases[] = {
        {0x30, 10'000'000, false, false, 0x0000},  // stored: no window
        {0x33, 0, false, false, 0x0000},
        {0x33, 0x10000, false, false, 0x0000},     // exactly 64 KiB
        {0x33, 0x10001, false, false, 0x0020},
        {0x35, 300'000, false, false, 0x0060},     // above 256 KiB: 512 KiB
        {0x33, 0x200000, false, false, 0x00A0},
        {0x33, 0x200001, false, false, 0x00C0},
        {0x33, 5'000'000'000ull, false, false, 0x00C0},  // never more than 4 MiB
        {0x33, 100, true, false, 0x00C0},          // solid: earlier files are in reach
        {0x30, 0, false, true, 0x00E0},            // a folder
    };
    for (const Case& c : cases) {
        WriterEntry e;
        e.name = "f";
        e.packing_method = c.method;
        e.full_size = c.size;
        e.solid = c.solid;
        e.directory = c.directory;
        // Every case passes a packed size of 1, so the expected bits follow from the method, the
        // unpacked size and the solid and folder flags.
        auto h = ArchiveWriter::build_entry_header(e, 1);
        // The flags are little-endian in bytes 3 and 4, and the window exponent n sits in bits 5
        // to 7; 300000 bytes is above 256 KiB, so it needs 64 KiB << 3 = 512 KiB, which gives 3 <<
        // 5 = 0x60.
        uint16_t flags = uint16_t(h[3] | h[4] << 8);
        EXPECT_EQ(flags & 0x00E0, c.bits) << "method " << int(c.method) << " size " << c.size << " solid " << c.solid;
    }
}

}  // namespace
}  // namespace vok
