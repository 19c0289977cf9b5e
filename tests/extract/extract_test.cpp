// The extraction driver over hand-built archives: what lands where, the lines
// and the exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "extract/data_pipe.h"
#include "extract/extractor.h"
#include "fsys/file_time.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

// Each test extracts into out/ under a fresh temp folder; ui_ records the lines and answers the
// prompts from its scripted lists.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "out"); }
    // Extracts the archive into dir/out; returns the exit code.
    int extract(const Bytes& archive, char command = 'X') {
        // The archive sits beside out/, which is why tree() lists "a.vok".
        write_file(dir_ / "a.vok", std::string(archive.begin(), archive.end()));
        ExtractOptions o;
        // The default is 'X'; TestCommandWritesNothing passes 'T'.
        o.command = command;
        std::string dest = (dir_ / "out").string() + "/";
        std::strcpy(o.destination, dest.c_str());
        // Each extraction starts with a clear code, as the module's Install step does.
        ui_.run.status.reset();
        summary_ = run_extraction(ui_.run, (dir_ / "a.vok").c_str(), o);
        // finish turns the run's status into the exit code the tests compare.
        return ui_.run.finish();
    }
    fs::path out(const std::string& rel) const { return dir_ / "out" / rel; }
    // Every file below the temp folder, relative to it.
    std::vector<std::string> tree() const {
        std::vector<std::string> r;
        // Paths are made relative to the temp root ("out/kept.txt") and sorted, so they compare
        // with fixed lists whatever order the iterator gives.
        for (auto& e : fs::recursive_directory_iterator(dir_.path())) r.push_back(fs::relative(e.path(), dir_.path()));
        std::sort(r.begin(), r.end());
        return r;
    }
    TempDir dir_;
    ScriptedFrontEnd ui_;
    ExtractSummary summary_;
};

// The result is the marker, an archive block with the given flags, then each block in order; no
// end block is appended.
Bytes archive(std::initializer_list<Bytes> blocks, uint16_t flags = 0) {
    Bytes b = marker();
    append(b, archive_block(flags));
    for (const auto& x : blocks) append(b, x);
    return b;
}

TEST_F(ExtractTest, StoredFilesAndFoldersWithTimesAndAttributes) {
    // The entries are a folder, a file inside it named with a backslash, a file with attr 0x21
    // that must come out without owner write, and an entry with no data.
    Bytes a = archive({entry({.flags = 0x00E0, .attr = 0x10, .name = bytes("d")}),
                       entry({.ftime = 0x52A66BC2, .name = bytes("d\\f.txt"), .data = bytes("content")}),
                       entry({.attr = 0x21, .name = bytes("ro.txt"), .data = bytes("r")}),
                       entry({.name = bytes("empty")})});
    EXPECT_EQ(extract(a), 0) << ui_.all();
    EXPECT_EQ(read_file(out("d/f.txt")), "content");
    EXPECT_TRUE(fs::is_directory(out("d")));
    EXPECT_TRUE(fs::exists(out("empty")));
    EXPECT_EQ(fs::file_size(out("empty")), 0u);
    EXPECT_EQ(fs::status(out("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    // 0x52A66BC2 = 2021-05-06 13:30:04 local time.
    struct tm tm {};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 4 mean 2021 and May. tm_isdst = -1
    // lets mktime choose daylight time, so the expected value follows the local zone.
    tm.tm_year = 121;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 13;
    tm.tm_min = 30;
    tm.tm_sec = 4;
    tm.tm_isdst = -1;
    time_t expect = mktime(&tm);
    struct stat st {};
    ASSERT_EQ(stat(out("d/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, expect);
    // Stored with a backslash, shown with the system's separator.
    EXPECT_TRUE(ui_.has_line("Extracting d/f.txt")) << ui_.all();
    // The count of 4 includes the folder and the empty file.
    EXPECT_EQ(summary_.files_extracted, 4u);
}

TEST_F(ExtractTest, UnsafeNamesLandInsideTheDestination) {
    const char* names[] = {"..\\..\\x1.txt", "C:\\x2.txt", "\\\\srv\\share\\x3.txt", "a/../../x4.txt",
                           "/abs/x5.txt", "..", "./.\\..\\x6.txt"};
    Bytes a = marker();
    append(a, archive_block());
    // Each entry's data is its own name, so a file that is found shows which name produced it.
    for (const char* n : names) append(a, entry({.name = bytes(n), .data = bytes(n)}));
    extract(a);
    for (const auto& p : tree()) {
        if (p != "a.vok") {
            // rfind("out", 0) == 0 is a prefix test: everything created must lie under out/.
            EXPECT_EQ(p.rfind("out", 0), 0u) << p;
        }
    }
    // Climbing and rooting parts are dropped: "..\\..\\", "C:\\", the "\\\\srv\\share\\" prefix
    // and the leading "/" go. "/abs/x5.txt" keeps its abs folder, and "a/../../x4.txt" becomes
    // x4.txt.
    EXPECT_EQ(read_file(out("x1.txt")), "..\\..\\x1.txt");
    EXPECT_EQ(read_file(out("x2.txt")), "C:\\x2.txt");
    EXPECT_EQ(read_file(out("x3.txt")), "\\\\srv\\share\\x3.txt");
    EXPECT_EQ(read_file(out("x4.txt")), "a/../../x4.txt");
    EXPECT_EQ(read_file(out("abs/x5.txt")), "/abs/x5.txt");
    EXPECT_EQ(read_file(out("x6.txt")), "./.\\..\\x6.txt");
}

// Names longer than the 1023 characters kept, or too long with the
// destination in front: written under the cut name the entry would land
// elsewhere, so it is refused with a line and code 9; a name that fills the
// output name exactly is extracted whole.
TEST_F(ExtractTest, NamesLongerThanTheBuffersAreRefused) {
    std::string seg(200, 'd');
    // This is the length of the destination string, counting its trailing slash.
    size_t dest = (dir_ / "out").string().size() + 1;
    // Four 200-character segments with separators take 4 * 201 = 804 units, and the f run brings
    // destination plus name to exactly 1023.
    std::string fits = seg + "\\" + seg + "\\" + seg + "\\" + seg + "\\" + std::string(1023 - dest - 4 * 201, 'f');
    // One 'o' more than fits, so destination plus name is 1024.
    std::string over = seg + "\\" + seg + "\\" + seg + "\\" + seg + "\\" + std::string(1024 - dest - 4 * 201, 'o');
    // The name is 5 * 201 + 30 + 15 = 1050 units. Its "..\\.." parts lie past unit 1023, so a cut
    // name would point somewhere else.
    std::string cut = seg + "\\" + seg + "\\" + seg + "\\" + seg + "\\" + seg + "\\" + std::string(30, 'g') +
                      "\\..\\..\\long.txt";
    ASSERT_GT(cut.size(), 1023u);
    // The wide form: 1100 units after a short plain name.
    Bytes wide_field = bytes("plain.txt");
    wide_field.push_back(0);
    wide_field.push_back(0);  // high byte
    for (int i = 0; i < 1100; i++) {
        // Each zero flag byte selects four single-byte units, as decoded in
        // UnicodeNameIsUsedForTheFile: 275 flag bytes cover the 1100 'w' units.
        if (i % 4 == 0) wide_field.push_back(0x00);
        wide_field.push_back('w');
    }
    Bytes a = archive({entry({.name = bytes(fits), .data = bytes("fits")}),
                       entry({.name = bytes(over), .data = bytes("over")}),
                       entry({.name = bytes(cut), .data = bytes("cut")}),
                       entry({.flags = 0x0200, .name = wide_field, .data = bytes("wide")}),
                       entry({.name = bytes("after.txt"), .data = bytes("after")})});
    // Three entries are refused, yet the entries around them are still extracted.
    EXPECT_EQ(extract(a), 9) << ui_.all();
    std::string fits_path = fits;
    // The stored backslashes become folders on disk.
    std::replace(fits_path.begin(), fits_path.end(), '\\', '/');
    EXPECT_EQ(read_file(out(fits_path)), "fits");
    EXPECT_EQ(read_file(out("after.txt")), "after");
    // The over-long wide name is refused rather than written under its plain form.
    EXPECT_FALSE(fs::exists(out("plain.txt")));
    int files = 0;
    for (auto& f : fs::recursive_directory_iterator(dir_ / "out")) files += f.is_regular_file();
    // Only fits and after.txt exist as files.
    EXPECT_EQ(files, 2);
    int refused = 0;
    // The three lines are for over, cut and the wide name.
    for (const auto& line : ui_.lines) refused += line.text.rfind("Cannot create ", 0) == 0;
    EXPECT_EQ(refused, 3) << ui_.all();
    EXPECT_EQ(summary_.entries_failed, 3u);
}

TEST_F(ExtractTest, CrcFailureDeletesTheFileAndGoesOn) {
    // The given CRC is one the test expects not to match "data".
    RawEntry bad{.crc = 0x12345678, .crc_given = true, .name = bytes("bad.txt"), .data = bytes("data")};
    Bytes a = archive({entry(bad), entry({.name = bytes("good.txt"), .data = bytes("ok")})});
    // Code 3, and the entry after the failed one is still written.
    EXPECT_EQ(extract(a), 3);
    EXPECT_FALSE(fs::exists(out("bad.txt")));
    EXPECT_EQ(read_file(out("good.txt")), "ok");
    EXPECT_TRUE(ui_.has_line("CRC failed in bad.txt")) << ui_.all();
}

TEST_F(ExtractTest, MethodsAndVersions) {
    Bytes a = archive({entry({.unp_ver = 20, .name = bytes("old_stored.txt"), .data = bytes("s")}),
                       entry({.unp_ver = 20, .method = 0x33, .name = bytes("old_packed.txt"), .data = bytes("p")})});
    // The packed entry is refused with code 1, not 3, while the stored entry with the same unp_ver
    // is written.
    EXPECT_EQ(extract(a), 1);
    EXPECT_EQ(read_file(out("old_stored.txt")), "s");
    EXPECT_FALSE(fs::exists(out("old_packed.txt")));
    EXPECT_TRUE(ui_.has_line("Unknown method in old_packed.txt")) << ui_.all();
}

TEST_F(ExtractTest, EntriesThatAreNeverExtracted) {
    // Three entries are passed over, each for its own reason: a reserved name part inside a
    // subfolder, header flag 0x0800 and attr 0x08.
    Bytes a = archive({entry({.name = bytes("sub\\__VOK_data.bin"), .data = bytes("x")}),
                       entry({.flags = 0x0800, .name = bytes("older.txt"), .data = bytes("x")}),
                       entry({.attr = 0x08, .name = bytes("LABEL")}),
                       entry({.name = bytes("kept.txt"), .data = bytes("k")})});
    EXPECT_EQ(extract(a), 0) << ui_.all();
    // Not even the sub folder of the reserved name is created.
    EXPECT_EQ(tree(), (std::vector<std::string>{"a.vok", "out", "out/kept.txt"}));
    // Non-solid: passed over without a line.
    EXPECT_EQ(ui_.lines.size(), 1u) << ui_.all();
}

TEST_F(ExtractTest, ReservedNameInSolidArchiveIsDecodedAndSkipped) {
    // Here the reserved prefix is lowercase and the archive flags are 0x0008; unlike the case
    // above, the skip is reported with a line.
    Bytes a = archive({entry({.name = bytes("__vok_x"), .data = bytes("x")}),
                       entry({.name = bytes("b.txt"), .data = bytes("b")})},
                      0x0008);
    EXPECT_EQ(extract(a), 0);
    EXPECT_TRUE(ui_.has_line("Skipping __vok_x")) << ui_.all();
    EXPECT_FALSE(fs::exists(out("__vok_x")));
    EXPECT_EQ(read_file(out("b.txt")), "b");
}

TEST_F(ExtractTest, AuthenticityBlockStopsExtraction) {
    // A type 0x7A block named "AV" between two files ends extraction with code 0; the second file
    // is never written.
    Bytes a = archive({entry({.name = bytes("first"), .data = bytes("1")}), entry({.type = 0x7A, .name = bytes("AV")}),
                       entry({.name = bytes("second"), .data = bytes("2")})});
    EXPECT_EQ(extract(a), 0);
    EXPECT_TRUE(fs::exists(out("first")));
    EXPECT_FALSE(fs::exists(out("second")));
}

TEST_F(ExtractTest, NothingExtractedIsAWarning) {
    // An archive with no entries prints nothing and returns 1.
    EXPECT_EQ(extract(archive({})), 1);
    EXPECT_TRUE(ui_.lines.empty()) << ui_.all();
}

TEST_F(ExtractTest, ExistingFilesFollowTheAnswers) {
    write_file(out("keep.txt"), "old");
    write_file(out("replace.txt"), "old");
    write_file(out("rename.txt"), "old");
    // The answers are used in entry order, and the single rename name serves the third entry.
    ui_.replace_answers = {ReplaceAnswer::No, ReplaceAnswer::Yes, ReplaceAnswer::Rename};
    ui_.rename_names = {"renamed.txt"};
    Bytes a = archive({entry({.name = bytes("keep.txt"), .data = bytes("new")}),
                       entry({.name = bytes("replace.txt"), .data = bytes("new")}),
                       entry({.name = bytes("rename.txt"), .data = bytes("new")})});
    EXPECT_EQ(extract(a), 0) << ui_.all();
    EXPECT_EQ(read_file(out("keep.txt")), "old");
    EXPECT_EQ(read_file(out("replace.txt")), "new");
    // A rename leaves the old file untouched and writes the entry under the new name.
    EXPECT_EQ(read_file(out("rename.txt")), "old");
    EXPECT_EQ(read_file(out("renamed.txt")), "new");
}

// The replace question is told what is there and what would replace it: the
// existing file's size and time, and the entry's.
TEST_F(ExtractTest, ReplaceQuestionShowsBothFiles) {
    write_file(out("f.txt"), "older content");
    // 2020-01-02 03:04:05 UTC in file-time units.
    const uint64_t old_time = 132224570450000000ull;
    const auto unix_epoch_in_file_time = 116444736000000000ull;
    // (132224570450000000 - 116444736000000000) / 10000000 = 1577983445 gives whole seconds
    // exactly, so existing.mtime can equal old_time after the round trip.
    fs::last_write_time(out("f.txt"),
                        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(
                            (old_time - unix_epoch_in_file_time) / 10000000))));
    ui_.replace_answers = {ReplaceAnswer::No};
    extract(archive({entry({.ftime = 0x5A8C6000, .name = bytes("f.txt"), .data = bytes("new")})}));
    ASSERT_EQ(ui_.replace_facts.size(), 1u);
    const auto& [existing, incoming] = ui_.replace_facts[0];
    // 13 is the length of "older content", and 3 the length of "new".
    EXPECT_EQ(existing.size, 13u);
    EXPECT_EQ(existing.mtime, old_time);
    EXPECT_EQ(incoming.size, 3u);
    // The entry's DOS time 2025-04-12 12:00:00 is local time.
    CalendarTime t = from_filetime(incoming.mtime);
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.month, 4);
    EXPECT_EQ(t.day, 12);
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 0);
}

TEST_F(ExtractTest, OverwriteSettingsAnswerWithoutAsking) {
    write_file(out("f.txt"), "old");
    // The existing file is made read-only; overwrite_all must still replace it.
    fs::permissions(out("f.txt"), fs::perms::owner_read);
    ui_.run.settings.overwrite_all = true;
    EXPECT_EQ(extract(archive({entry({.name = bytes("f.txt"), .data = bytes("new")})})), 0) << ui_.all();
    EXPECT_EQ(read_file(out("f.txt")), "new");
    // The settings are reset so that overwrite_all does not carry over into the skip_existing run.
    ui_.run.settings = SetupSettings{};
    ui_.run.settings.skip_existing = true;
    // Code 1, because nothing was extracted; the file keeps "new".
    EXPECT_EQ(extract(archive({entry({.name = bytes("f.txt"), .data = bytes("newer")})})), 1);
    EXPECT_EQ(read_file(out("f.txt")), "new");
}

TEST_F(ExtractTest, FileInTheWayOfAFolder) {
    write_file(out("d"), "a file");
    ui_.replace_answers = {ReplaceAnswer::No};
    // Answering No for the file named d refuses the folder and gives code 9.
    EXPECT_EQ(extract(archive({entry({.flags = 0x00E0, .attr = 0x10, .name = bytes("d")})})), 9);
    // out("") ends in a separator, so the substr is the out path with its separator and the
    // expected line ends in ".../out/d".
    EXPECT_TRUE(ui_.has_line("Cannot create folder " + out("d").string().substr(0, out("").string().size()) + "d"))
        << ui_.all();
    ui_.replace_answers = {ReplaceAnswer::Yes};
    // With Yes, the file gives way to the folder.
    EXPECT_EQ(extract(archive({entry({.flags = 0x00E0, .attr = 0x10, .name = bytes("d")})})), 0) << ui_.all();
    EXPECT_TRUE(fs::is_directory(out("d")));
}

TEST_F(ExtractTest, TestCommandWritesNothing) {
    Bytes a = archive({entry({.name = bytes("t.txt"), .data = bytes("abc")})});
    // 'T' returns 0 like a real extraction but writes nothing.
    EXPECT_EQ(extract(a, 'T'), 0);
    EXPECT_FALSE(fs::exists(out("t.txt")));
}

TEST_F(ExtractTest, UnicodeNameIsUsedForTheFile) {
    // Plain "gr??e.txt", encoded: high 0, runs and code-0 units for ü (FC) and ß (DF).
    Bytes field = bytes("gr??e.txt");
    field.push_back(0);
    // high=0; flags: 11 (run n=0 -> "gr"), 00 (0xFC), 00 (0xDF), 11 (run n=4 -> "e.txt" = 5 units, n=3)
    append(field, Bytes{0x00, 0xC3, 0x00, 0xFC, 0xDF, 0x03});
    // Flag 0x0200 marks the entry as carrying the encoded form after the plain name, and the file
    // takes the decoded name.
    Bytes a = archive({entry({.flags = 0x0200, .name = field, .data = bytes("u")})});
    EXPECT_EQ(extract(a), 0) << ui_.all();
    EXPECT_EQ(read_file(out("grüße.txt")), "u");
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// A DataPipe writing into out.bin of a scratch folder.
struct PipeToFile {
    TempDir dir;
    ScriptedFrontEnd ui;
    // The pipe and the file share ui.run, so any errors they raise land in the same recorder.
    DataPipe pipe{ui.run};
    DiskFile file{&ui.run};
    bool open() {
        if (!file.create((dir / "out.bin").c_str(), nullptr)) return false;
        // The first stream is left null and the output goes to the file.
        pipe.set_streams(nullptr, &file);
        return true;
    }
    void write(const std::string& bytes) {
        pipe.write_unpacked(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Keeps and closes the file; its contents.
    std::string close_and_read() {
        // keep is called before close; the contents are then read back from disk.
        file.keep();
        EXPECT_TRUE(file.close());
        return read_file(dir / "out.bin");
    }
};

// At the end of an entry the pipe forgets the file it wrote: bytes that still
// reach it go nowhere instead of into a file object that no longer exists.
TEST(DataPipe, EndOfEntryForgetsTheOutputFile) {
    PipeToFile t;
    ASSERT_TRUE(t.open());
    t.write("abc");
    // The output is cleared as at an entry's end, so "def" must not appear in the file.
    t.pipe.set_streams(nullptr, nullptr);
    t.write("def");
    EXPECT_EQ(t.close_and_read(), "abc");
}

// Pieces of every size, gathered or written straight through, reach the
// file whole and in the order they came, and the CRC covers the same bytes.
TEST(DataPipe, PiecesOfEverySizeReachTheFileInOrder) {
    constexpr size_t G = DataPipe::kGatherSize;
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
    };
    // For example, the first case writes 300 pieces of 9 * 1024 + 7 = 9223 bytes, 2766900 bytes in
    // all.
    const Case cases[] = {
        {"small pieces past one buffer", std::vector<size_t>(300, 9 * 1024 + 7)},
        {"small, large, small", {100, G / 2, 3}},
        {"large after a nearly full buffer", {G - 5, G / 2 + 1, 10}},
        {"pieces filling the buffer exactly", {G / 4, G / 4, G / 4, G / 4, 1}},
        {"one piece larger than the buffer", {17, G + 1, 17}},
        {"just under half, then half", {G / 2 - 1, G / 2 - 1, G / 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeToFile t;
        ASSERT_TRUE(t.open());
        std::string all;
        uint32_t seed = 1;
        for (size_t n : c.pieces) {
            std::string piece(n, '\0');
            for (char& ch : piece) {
                // A linear congruential step whose top byte fills each char. The seed is reset for
                // each case, so runs repeat, and a lost or swapped piece changes the file.
                seed = seed * 1103515245u + 12345u;
                ch = char(seed >> 24);
            }
            t.write(piece);
            all += piece;
        }
        // Gathered bytes are flushed before file_crc is compared and the streams are cleared.
        t.pipe.finish_output();
        // file_crc is compared with the running CRC started at 0xFFFFFFFF over every byte written,
        // with no final step applied here.
        EXPECT_EQ(t.pipe.file_crc,
                  crc32_update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(all.data()), all.size()));
        // The streams are cleared before close, as at an entry's end in the test above.
        t.pipe.set_streams(nullptr, nullptr);
        std::string got = t.close_and_read();
        ASSERT_EQ(got.size(), all.size());
        // The bytes are compared with == and a short message, so a failure does not print
        // megabytes of data.
        EXPECT_TRUE(got == all) << "the file's bytes differ from the pieces written";
    }
}

}  // namespace
}  // namespace vok
