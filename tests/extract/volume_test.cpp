// Volume sets, hand-built from the block format (so the reader is not checked
// against its own writer), and written by ArchiveWriter for the round trips:
// the names looked for, the question for a missing volume, the continuation
// of a split entry in the middle of a read, damaged, cut, foreign and looping
// volumes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "archive/format.h"
#include "crypt/crc32.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/crypt_writer.h"
#include "pack/lz_encoder.h"
#include "support/raw_archive.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

constexpr uint16_t kNumbered = fmt::kArcVolume | fmt::kArcNumberedVolumes;
constexpr uint16_t kOldStyle = fmt::kArcVolume;

uint32_t zcrc(const Bytes& b) { return static_cast<uint32_t>(::crc32(0L, b.data(), static_cast<uInt>(b.size()))); }

Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

Bytes stored(const std::string& name, const Bytes& data) {
    RawEntry e;
    e.name = bytes(name);
    e.data = data;
    return entry(e);
}

// One part of a stored entry split across volumes: `from` and `to` are the
// part's first byte and the byte after it. A part that goes on carries the CRC
// of its own data area, the last part the CRC of the whole file.
Bytes part(const std::string& name, const Bytes& whole, size_t from, size_t to) {
    RawEntry e;
    e.name = bytes(name);
    e.data.assign(whole.begin() + static_cast<long>(from), whole.begin() + static_cast<long>(to));
    e.unp_size = static_cast<uint32_t>(whole.size());
    if (from > 0) e.flags |= fmt::kFromPrevious;
    if (to < whole.size()) e.flags |= fmt::kToNext;
    e.crc = to < whole.size() ? zcrc(e.data) : zcrc(whole);
    e.crc_given = true;
    return entry(e);
}

Bytes volume(uint16_t arc_flags, std::initializer_list<Bytes> blocks, bool more = true) {
    Bytes b = marker();
    append(b, archive_block(arc_flags));
    for (const auto& x : blocks) append(b, x);
    append(b, end_block(more ? fmt::kEndMoreVolumes : 0));
    return b;
}

class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "out"); }
    void put(const std::string& name, const Bytes& b) { write_file(dir_ / name, std::string(b.begin(), b.end())); }
    int extract(const std::string& first) {
        ExtractOptions o;
        std::string dest = (dir_ / "out").string() + "/";
        std::strcpy(o.destination, dest.c_str());
        ui_.run.status.reset();
        summary_ = run_extraction(ui_.run, (dir_ / first).c_str(), o);
        return ui_.run.finish();
    }
    std::string out(const std::string& rel) const { return read_file(dir_ / "out" / rel); }
    bool has(const std::string& rel) const { return fs::exists(dir_ / "out" / rel); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The usual set: a.txt, then big.bin split over three volumes, then z.txt.
    void three_volumes(const std::string& first, const std::string& second, const std::string& third,
                       uint16_t flags = kNumbered) {
        put(first, volume(flags | fmt::kArcFirstVolume, {stored("a.txt", bytes("first")), part("big.bin", big_, 0, 1000)}));
        put(second, volume(flags, {part("big.bin", big_, 1000, 71000)}));
        put(third, volume(flags, {part("big.bin", big_, 71000, big_.size()), stored("z.txt", bytes("last"))}, false));
    }
    std::string big() const { return std::string(big_.begin(), big_.end()); }

    TempDir dir_;
    ScriptedFrontEnd ui_;
    ExtractSummary summary_;
    const Bytes big_ = pattern(150000, 7);
};

TEST_F(VolumeTest, SplitEntryContinuesInTheMiddleOfARead) {
    // The first part holds 1000 bytes: the first 64 KiB read of the stored
    // copy switches twice volumes inside one read.
    three_volumes("set.part1.vok", "set.part2.vok", "set.part3.vok");
    EXPECT_EQ(extract("set.part1.vok"), 0) << ui_.all();
    EXPECT_EQ(out("a.txt"), "first");
    EXPECT_TRUE(out("big.bin") == big());
    EXPECT_EQ(out("z.txt"), "last");
    EXPECT_TRUE(ui_.has_line("Extracting from set.part2.vok")) << ui_.all();
    EXPECT_TRUE(ui_.has_line("Extracting from set.part3.vok")) << ui_.all();
    EXPECT_TRUE(ui_.volume_questions.empty());
    EXPECT_EQ(summary_.entries_done, 3u);
}

TEST_F(VolumeTest, NamesLookedForFromTheFirstVolume) {
    const struct {
        const char* names[3];
        uint16_t flags;
    } cases[] = {
        {{"setup.part1.exe", "setup.part2.vok", "setup.part3.vok"}, kNumbered},
        {{"name.part09.vok", "name.part10.vok", "name.part11.vok"}, kNumbered},
        {{"setup.exe", "setup.v00", "setup.v01"}, kOldStyle},
        {{"setup.vok", "setup.v00", "setup.v01"}, kOldStyle},
        {{"setup", "setup.v00", "setup.v01"}, kOldStyle},
        {{"setup.v99", "setup.w00", "setup.w01"}, kOldStyle},
        // Numbered, but the second volume has the other style's name: taken
        // once from the current volume's own name, without a question; the
        // third is counted on from the second's name.
        {{"setup.part1.exe", "setup.part1.v00", "setup.part1.v01"}, kNumbered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names[0]);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        for (const auto& f : fs::directory_iterator(dir_.path()))
            if (f.is_regular_file()) fs::remove(f.path());
        three_volumes(c.names[0], c.names[1], c.names[2], c.flags);
        EXPECT_EQ(extract(c.names[0]), 0) << ui_.all();
        EXPECT_TRUE(out("big.bin") == big());
        EXPECT_EQ(out("z.txt"), "last");
        EXPECT_TRUE(ui_.volume_questions.empty());
    }
}

TEST_F(VolumeTest, MissingVolumeAsksAndCancelEndsTheExtraction) {
    // Cancelled inside the split file: the file fails its CRC and is gone.
    three_volumes("set.part1.vok", "moved.vok", "set.part3.vok");
    EXPECT_EQ(extract("set.part1.vok"), 3) << ui_.all();
    ASSERT_EQ(ui_.volume_questions.size(), 1u);
    EXPECT_EQ(ui_.volume_questions[0], path("set.part2.vok"));
    EXPECT_TRUE(ui_.has_line("The required volume is absent")) << ui_.all();
    EXPECT_TRUE(ui_.has_line("CRC failed in big.bin")) << ui_.all();
    EXPECT_EQ(out("a.txt"), "first");
    EXPECT_FALSE(has("big.bin"));
    EXPECT_FALSE(has("z.txt"));
}

TEST_F(VolumeTest, MissingVolumeAtAnEndBlockIsAWarning) {
    put("set.part1.vok", volume(kNumbered, {stored("a.txt", bytes("first"))}));
    EXPECT_EQ(extract("set.part1.vok"), 1) << ui_.all();
    EXPECT_EQ(ui_.volume_questions.size(), 1u);
    EXPECT_TRUE(ui_.has_line("The required volume is absent"));
    EXPECT_EQ(out("a.txt"), "first");
}

TEST_F(VolumeTest, MissingVolumeAnsweredWithAnotherName) {
    three_volumes("set.part1.vok", "moved.vok", "set.part3.vok");
    // First a name that is not there either (asked again), then the right
    // one. The next switch starts from the name given: moved.vok has no
    // number to count up, so the third volume is asked for too.
    ui_.volume_answers = {path("nowhere.vok"), path("moved.vok"), path("set.part3.vok")};
    EXPECT_EQ(extract("set.part1.vok"), 0) << ui_.all();
    EXPECT_EQ(ui_.volume_questions,
              (std::vector<std::string>{path("set.part2.vok"), path("nowhere.vok"), path("moved.vok")}));
    EXPECT_TRUE(out("big.bin") == big());
    EXPECT_EQ(out("z.txt"), "last");
}

TEST_F(VolumeTest, DamagedPartShowsPackedCrcAndFileCrc) {
    Bytes v1 = volume(kNumbered | fmt::kArcFirstVolume, {part("big.bin", big_, 0, 1000)});
    v1[v1.size() - 7 - 500] ^= 0x10;  // inside the first part's data area
    put("set.part1.vok", v1);
    put("set.part2.vok", volume(kNumbered, {part("big.bin", big_, 1000, big_.size()), stored("z.txt", bytes("last"))}, false));
    EXPECT_EQ(extract("set.part1.vok"), 3) << ui_.all();
    EXPECT_TRUE(ui_.has_line("Packed data CRC failed in big.bin")) << ui_.all();
    EXPECT_TRUE(ui_.has_line("CRC failed in big.bin")) << ui_.all();
    EXPECT_FALSE(has("big.bin"));
    EXPECT_EQ(out("z.txt"), "last");
}

TEST_F(VolumeTest, TruncatedLastVolumeLeavesNoHalfFile) {
    three_volumes("set.part1.vok", "set.part2.vok", "set.part3.vok");
    fs::resize_file(dir_ / "set.part3.vok", 20 + 40 + 30000);
    EXPECT_EQ(extract("set.part1.vok"), 3) << ui_.all();
    EXPECT_TRUE(ui_.has_line("CRC failed in big.bin")) << ui_.all();
    EXPECT_FALSE(has("big.bin"));
    EXPECT_FALSE(has("z.txt"));
}

TEST_F(VolumeTest, NextVolumeThatIsNoArchiveIsFatal) {
    three_volumes("set.part1.vok", "set.part2.vok", "set.part3.vok");
    write_file(dir_ / "set.part2.vok", std::string(5000, 'x'));
    EXPECT_EQ(extract("set.part1.vok"), 2) << ui_.all();
    EXPECT_TRUE(ui_.has_line("The archive is either in unknown format or damaged")) << ui_.all();
    EXPECT_FALSE(has("big.bin"));
}

TEST_F(VolumeTest, PartsFromTwoArchivesFailTheSplitFile) {
    three_volumes("set.part1.vok", "set.part2.vok", "set.part3.vok");
    // The second volume of another set whose split file has other contents.
    Bytes other = pattern(150000, 99);
    put("set.part2.vok", volume(kNumbered, {part("big.bin", other, 1000, 71000)}));
    EXPECT_EQ(extract("set.part1.vok"), 3) << ui_.all();
    EXPECT_FALSE(has("big.bin"));
    EXPECT_EQ(out("z.txt"), "last");
    // Nothing beside the destination's files.
    std::vector<std::string> names;
    for (const auto& f : fs::recursive_directory_iterator(dir_ / "out")) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "z.txt"}));
}

TEST_F(VolumeTest, VolumeThatNamesItselfIsNeverReopened) {
    // A numbered volume whose name has no number: its next name is its own.
    put("loop.vok", volume(kNumbered, {stored("a.txt", bytes("first"))}));
    // The user even gives that name back: refused, asked again, then Cancel.
    ui_.volume_answers = {path("loop.vok")};
    EXPECT_EQ(extract("loop.vok"), 1) << ui_.all();
    ASSERT_EQ(ui_.volume_questions.size(), 2u);
    EXPECT_EQ(ui_.volume_questions[0], path("loop.vok"));
    EXPECT_EQ(out("a.txt"), "first");
    EXPECT_TRUE(ui_.has_line("The required volume is absent"));
}

TEST_F(VolumeTest, TenThousandEmptyVolumes) {
    constexpr int kCount = 10000;
    put("set.part1.vok", volume(kNumbered | fmt::kArcFirstVolume, {stored("a.txt", bytes("first"))}));
    Bytes empty = volume(kNumbered, {});
    for (int i = 2; i < kCount; i++) put("set.part" + std::to_string(i) + ".vok", empty);
    put("set.part" + std::to_string(kCount) + ".vok", volume(kNumbered, {stored("z.txt", bytes("last"))}, false));
    EXPECT_EQ(extract("set.part1.vok"), 0);
    EXPECT_EQ(out("a.txt"), "first");
    EXPECT_EQ(out("z.txt"), "last");
    EXPECT_TRUE(ui_.has_line("Extracting from set.part10000.vok"));
}

TEST_F(VolumeTest, SplitEntryNotExtractedIsPassedOverInTheNextVolume) {
    // big.bin exists and is kept, so its data is never read: the driver
    // itself switches volumes, at the end block or, without one, at the end
    // of the file, and passes over the continuation (it began earlier).
    for (bool with_end : {true, false}) {
        SCOPED_TRACE(with_end ? "end block" : "no end block");
        fs::remove_all(dir_ / "out");
        write_file(dir_ / "out" / "big.bin", "mine");
        Bytes v1 = marker();
        append(v1, archive_block(kNumbered | fmt::kArcFirstVolume));
        append(v1, part("big.bin", big_, 0, 1000));
        if (with_end) append(v1, end_block(fmt::kEndMoreVolumes));
        put("set.part1.vok", v1);
        put("set.part2.vok",
            volume(kNumbered, {part("big.bin", big_, 1000, big_.size()), stored("z.txt", bytes("last"))}, false));
        ui_.lines.clear();
        ui_.replace_answers = {ReplaceAnswer::No};
        EXPECT_EQ(extract("set.part1.vok"), 0) << ui_.all();
        EXPECT_EQ(out("big.bin"), "mine");
        EXPECT_EQ(out("z.txt"), "last");
        EXPECT_TRUE(ui_.has_line("Extracting from set.part2.vok")) << ui_.all();
        // The continuation is not extracted: no second question about big.bin.
        EXPECT_EQ(ui_.replace_facts.size(), 1u);
        ui_.replace_facts.clear();
    }
}

// The writer's volume sets read back: stored, compressed, solid, encrypted
// data and encrypted headers, each volume within its size.
TEST(VolumeRoundTrip, WriterSetsReadBack) {
    const struct {
        const char* what;
        bool compress, solid, encrypt, headers, numbered;
    } cases[] = {
        {"stored", false, false, false, false, true},  {"lz", true, false, false, false, true},
        {"solid", true, true, false, false, false},    {"encrypted", false, false, true, false, true},
        {"headers", true, true, true, true, true},
    };
    constexpr uint64_t kSize = 8192;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::pair<std::string, Bytes>> files = {
            {"one.bin", pattern(30000, 1)}, {"small.txt", bytes("small")}, {"two.bin", pattern(20000, 2)}};
        // Compressible text for the encoder.
        std::string text;
        for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i % 37) + "\n";
        files.push_back({"text.txt", bytes(text)});
        ArchiveWriter w;
        w.set_volumes(kSize, c.numbered);
        std::string first = first_volume_name((dir / "set.vok").string(), c.numbered);
        ASSERT_TRUE(w.create(first));
        uint16_t flags = (c.solid ? fmt::kArcSolid : 0) | (c.headers ? fmt::kArcEncryptedBlocks : 0);
        ASSERT_TRUE(w.write_archive_block(flags, c.headers ? kCryptVersionNew : 0));
        if (c.headers) w.set_header_password("pw", kCryptVersionNew);
        EncodeOptions eo;
        LzEncoder enc(eo);
        bool first_file = true;
        for (const auto& [name, data] : files) {
            WriterEntry e;
            e.name = name;
            e.full_size = data.size();
            Bytes body = data;
            if (c.compress) {
                body.clear();
                enc.encode(data.data(), data.size(), c.solid && !first_file, body);
                e.packing_method = 0x33;
                e.solid = c.solid && !first_file;
            }
            first_file = false;
            FileEncryptor fe;
            if (c.encrypt) {
                e.encrypted = e.has_salt = true;
                e.decoder_version = kCryptVersionNew;
                ASSERT_TRUE(make_salt(e.salt) && fe.init("pw", e.salt, kCryptVersionNew));
                body.resize(FileEncryptor::padded_size(body.size()), 0);
                fe.encrypt_blocks(body.data(), body.size());
            }
            ASSERT_TRUE(w.begin_entry(e) && w.write_data(body.data(), body.size()));
            ASSERT_TRUE(w.end_entry(data.size(), crc32(data.data(), data.size())));
        }
        ASSERT_TRUE(w.write_end_block() && w.close());
        ASSERT_GE(w.volume_paths().size(), 5u);
        for (const auto& v : w.volume_paths()) EXPECT_LE(fs::file_size(v), kSize) << v;
        ScriptedFrontEnd ui;
        if (c.encrypt) ui.run.set_password("pw");
        ExtractOptions o;
        std::string dest = (dir / "out").string() + "/";
        std::strcpy(o.destination, dest.c_str());
        run_extraction(ui.run, first.c_str(), o);
        EXPECT_EQ(ui.run.finish(), 0) << ui.all();
        for (const auto& [name, data] : files) EXPECT_EQ(read_file(dir / "out" / name), std::string(data.begin(), data.end())) << name;
    }
}

TEST(VolumeRoundTrip, FirstVolumeNames) {
    const struct {
        const char* archive;
        bool numbered;
        const char* first;
    } cases[] = {
        {"setup.vok", true, "setup.part1.vok"}, {"d.x/setup", true, "d.x/setup.part1.vok"},
        {"setup.part3.vok", true, "setup.part3.vok"}, {"setup.vok", false, "setup.vok"},
        {"a.b.part.vok", true, "a.b.part.part1.vok"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_volume_name(c.archive, c.numbered), c.first) << c.archive;
}

TEST(VolumeRoundTrip, SizeTooSmallForOneBlockFails) {
    TempDir dir;
    ArchiveWriter w;
    w.set_volumes(40, true);
    ASSERT_TRUE(w.create((dir / "t.part1.vok").string()));
    ASSERT_TRUE(w.write_archive_block(0));
    WriterEntry e;
    e.name = "a-long-enough-name.txt";
    EXPECT_FALSE(w.begin_entry(e));
    EXPECT_STRNE(w.volume_problem(), "");
}

}  // namespace
}  // namespace vok
