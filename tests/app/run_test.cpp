// The whole run sequence in-process, through the scripted front end: the
// failure paths that end a run (cancel, out of memory, a write error, a
// refused header password) unwind to the run's top with their exit code and
// leave no unfinished file behind; two runs never share anything; and the
// event table shows the texts and sets the codes users and installers see.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "app/event_table.h"
#include "app/run_context.h"
#include "app/run_sequence.h"
#include "crypt/crc32.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/scripted_front_end.h"
#include "support/sfx_fixture.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

class RunSequence : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path sfx_ = dir_ / "setup.exe";
};

TEST_F(RunSequence, ExtractsTheJoinedArchiveIntoTheCurrentFolder) {
    std::vector<Item> items = {{"a.txt", "alpha"}, {"b.txt", sample_text(50000, 1), Method::lz}};
    write_sfx(sfx_, items);
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dir_ / "out"), 0) << ui.all();
    for (const Item& it : items) EXPECT_EQ(read_file(dir_ / "out" / it.name), it.data);
    EXPECT_TRUE(ui.has_line("Extracting a.txt")) << ui.all();
    EXPECT_EQ(ui.finish_calls, 0);
    EXPECT_EQ(ui.run.ui.cancel_state, CancelState::Closed);
    EXPECT_EQ(ui.run.files().count(), 0);
}

// The user presses Cancel while the second, large file is being written: the
// run ends with 255 at the next yield, the first file is complete and the
// second is gone, whatever pump the press falls on.
TEST_F(RunSequence, CancelDuringAFileLeavesNoHalfFile) {
    for (Method m : {Method::stored, Method::lz}) {
        const std::string big = m == Method::stored ? random_bytes(3 << 20, 7) : sample_text(6 << 20, 7);
        write_sfx(sfx_, {{"first.txt", "complete"}, {"big.bin", big, m}});

        // A run without a cancel counts the pumps: after the big file's line
        // the first one is that line's own (a press there only ends the
        // extraction before the file), the rest belong to its data.
        ScriptedFrontEnd probe;
        probe.use_fast_clock();
        const std::string tag = m == Method::stored ? "stored-" : "lz-";
        ASSERT_EQ(run_in(probe, sfx_, dir_ / (tag + "probe")), 0) << probe.all();
        ASSERT_EQ(probe.lines.size(), 2u);
        const int first = probe.lines[1].pumps_before + 2, last = probe.pumps - 2;
        ASSERT_GT(last - first, 8);
        for (int at : {first, (first + last) / 2, last}) {
            SCOPED_TRACE("method " + std::to_string(static_cast<int>(m)) + ", pump " + std::to_string(at));
            fs::path dest = dir_ / (tag + std::to_string(at));
            ScriptedFrontEnd ui;
            ui.use_fast_clock();
            ui.stop_at_pump = at;
            EXPECT_EQ(run_in(ui, sfx_, dest), 255) << ui.all();
            EXPECT_EQ(read_file(dest / "first.txt"), "complete");
            EXPECT_FALSE(fs::exists(dest / "big.bin"));
            EXPECT_EQ(files_below(dest), std::vector<std::string>{"first.txt"});
            EXPECT_EQ(ui.finish_calls, 1);
            EXPECT_EQ(ui.run.files().count(), 0);
            EXPECT_FALSE(ui.has_line("CRC failed in big.bin")) << ui.all();
        }
    }
}

// Cancel pressed while an entry's line is shown (the pump that follows the
// line): the run ends there as cancelled, with 255 and the finishing step,
// also before the first file, where the end of the extraction alone would
// have left "nothing extracted" (1).
TEST_F(RunSequence, CancelAtAnEntrysLineEndsWith255) {
    write_sfx(sfx_, {{"a.txt", "alpha"}, {"b.txt", sample_text(20000, 2), Method::lz}, {"c.txt", "gamma"}});
    ScriptedFrontEnd probe;
    probe.use_fast_clock();
    ASSERT_EQ(run_in(probe, sfx_, dir_ / "probe"), 0) << probe.all();
    ASSERT_EQ(probe.lines.size(), 3u) << probe.all();
    struct Case {
        size_t line;                    // the entry whose line is answered by Cancel
        std::vector<std::string> left;  // what is extracted by then
    };
    for (const Case& c : {Case{0, {}}, Case{1, {"a.txt"}}, Case{2, {"a.txt", "b.txt"}}}) {
        SCOPED_TRACE("Cancel at line " + std::to_string(c.line));
        fs::path dest = dir_ / ("line" + std::to_string(c.line));
        ScriptedFrontEnd ui;
        ui.use_fast_clock();
        ui.stop_at_pump = probe.lines[c.line].pumps_before + 1;
        EXPECT_EQ(run_in(ui, sfx_, dest), 255) << ui.all();
        EXPECT_EQ(files_below(dest), c.left);
        ASSERT_EQ(ui.lines.size(), c.line + 1) << ui.all();
        EXPECT_EQ(ui.lines.back().text, probe.lines[c.line].text);
        EXPECT_EQ(ui.finish_calls, 1);
        EXPECT_EQ(ui.run.files().count(), 0);
    }
}

// Block allocations above a threshold fail; the threshold is set per case.
size_t g_block_limit = 0;
void* limited_allocate(size_t bytes) { return bytes > g_block_limit ? nullptr : std::calloc(bytes, 1); }
void limited_release(void* p, size_t) { std::free(p); }
const BlockAllocator kLimitedBlocks = {limited_allocate, limited_release};

TEST_F(RunSequence, OutOfMemoryEndsTheRunWithCode8) {
    write_sfx(sfx_, {{"first.txt", "complete"}, {"model.txt", sample_text(400000, 3), Method::ppm}});
    struct Case {
        const char* what;
        size_t limit;
        std::vector<std::string> left;
    };
    // The window takes 4 MiB, the model 16 MiB.
    const Case cases[] = {
        {"the model's heap", size_t(8) << 20, {"first.txt"}},
        {"the window", size_t(1) << 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_block_limit = c.limit;
        fs::path dest = dir_ / std::to_string(c.limit);
        ScriptedFrontEnd ui(kLimitedBlocks);
        EXPECT_EQ(run_in(ui, sfx_, dest), 8) << ui.all();
        ASSERT_FALSE(ui.lines.empty());
        EXPECT_EQ(ui.lines.back().text, "Not enough memory");
        EXPECT_TRUE(ui.lines.back().error);
        EXPECT_EQ(files_below(dest), c.left);
        EXPECT_EQ(ui.finish_calls, 1);
    }
    // With room enough the same module installs.
    g_block_limit = size_t(64) << 20;
    ScriptedFrontEnd ui(kLimitedBlocks);
    EXPECT_EQ(run_in(ui, sfx_, dir_ / "roomy"), 0) << ui.all();
    EXPECT_EQ(read_file(dir_ / "roomy" / "model.txt"), sample_text(400000, 3));
}

// While it lives, writes beyond `bytes` bytes of a file fail (as on a full
// disk) instead of raising the signal such writes raise by default.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_action_);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        lift();
        sigaction(SIGXFSZ, &saved_action_, nullptr);
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_;
    struct sigaction saved_action_ = {};
};

// The disk "fills up" at 64 KiB (a file size limit): the user is asked, tries
// again, then cancels. The run ends with 5 and the file is deleted.
TEST_F(RunSequence, WriteErrorRetryThenCancel) {
    const std::string big = random_bytes(300000, 11);
    write_sfx(sfx_, {{"first.txt", "complete"}, {"big.bin", big}});
    ScriptedFrontEnd ui;
    ui.box_answers = {BoxResult::Retry, BoxResult::Cancel};
    fs::path dest = dir_ / "full";
    int code;
    {
        InDir in(dest);
        FileSizeLimit limit(65536);
        code = run_sequence(ui.run, "vok-sfx.exe", sfx_.c_str());
    }
    EXPECT_EQ(code, 5) << ui.all();
    const std::string text = "Write error in the file big.bin. Probably the disk is full";
    std::string box = "Error: ";
    box += text;
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{box, box}));
    EXPECT_TRUE(ui.box_answers.empty());
    ASSERT_FALSE(ui.lines.empty());
    EXPECT_EQ(ui.lines.back().text, text);
    EXPECT_EQ(files_below(dest), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(ui.finish_calls, 1);
}

// Encrypted headers: the prompt comes before anything is read, and a refused
// prompt ends the run with 255 and nothing extracted. The right password
// asked once opens the comment and every file.
TEST_F(RunSequence, HeaderPassword) {
    write_sfx(sfx_, {{"a.txt", "secret text"}}, "hp");
    {
        ScriptedFrontEnd ui;  // no password to give
        EXPECT_EQ(run_in(ui, sfx_, dir_ / "refused"), 255) << ui.all();
        EXPECT_TRUE(files_below(dir_ / "refused").empty());
        EXPECT_TRUE(ui.lines.empty()) << ui.all();
        EXPECT_EQ(ui.finish_calls, 1);
        EXPECT_EQ(ui.run.ui.cancel_state, CancelState::StopRequested);
    }
    {
        ScriptedFrontEnd ui;
        ui.passwords = {"hp"};
        EXPECT_EQ(run_in(ui, sfx_, dir_ / "given"), 0) << ui.all();
        EXPECT_EQ(read_file(dir_ / "given" / "a.txt"), "secret text");
        EXPECT_TRUE(ui.passwords.empty());
    }
}

// Run A asks whether to replace a file; while the question is open, run B
// installs another module completely. B's settings, password, lines and code
// stay B's, and A goes on with its own.
TEST_F(RunSequence, TwoRunsSideBySide) {
    write_sfx(sfx_, {{"x.txt", "outer x"}, {"y.txt", "outer y"}});
    const fs::path inner_sfx = dir_ / "inner.exe", inner_dest = dir_ / "inner-out";
    write_sfx(inner_sfx, {{"x.txt", "inner x"}}, "inner");
    write_file(inner_dest / "x.txt", "old");  // replaced without a question
    write_file(dir_ / "outer" / "x.txt", "old");
    write_file(dir_ / "outer" / "y.txt", "old");

    int inner_code = -1;
    std::vector<std::string> inner_lines;
    ScriptedFrontEnd outer;
    outer.on_replace = [&] {
        if (inner_code != -1) return;
        ScriptedFrontEnd inner;
        inner.run.settings.overwrite_all = true;
        inner.run.set_password("inner");
        inner.passwords = {"never asked"};
        inner_code = run_in(inner, inner_sfx, inner_dest);
        for (const auto& l : inner.lines) inner_lines.push_back(l.text);
        EXPECT_EQ(inner.passwords.size(), 1u);
    };
    outer.replace_answers = {ReplaceAnswer::Yes, ReplaceAnswer::No};
    EXPECT_EQ(run_in(outer, sfx_, dir_ / "outer"), 0) << outer.all();

    EXPECT_EQ(inner_code, 0);
    EXPECT_EQ(read_file(inner_dest / "x.txt"), "inner x");
    EXPECT_EQ(inner_lines, std::vector<std::string>{"Extracting x.txt"});
    // The outer run asked for both files: the inner run's "replace all" was not its own.
    EXPECT_TRUE(outer.replace_answers.empty());
    EXPECT_FALSE(outer.run.settings.overwrite_all);
    EXPECT_EQ(read_file(dir_ / "outer" / "x.txt"), "outer x");
    EXPECT_EQ(read_file(dir_ / "outer" / "y.txt"), "old");
    EXPECT_EQ(outer.all(), "I: Extracting x.txt\nI: Extracting y.txt\n");
}

// What every event shows and which code it sets, as users and calling
// installers see them.
TEST(EventTable, TextsCodesAndTheFatalOnes) {
    struct Case {
        Event event;
        const char* line;  // "" for none
        int code;
        bool fatal;
        bool normal_line = false;  // a progress line rather than an error
    };
    const Case cases[] = {
        {Event::not_an_archive, "The archive is either in unknown format or damaged", 0, false},
        {Event::unreadable_volume, "The archive is either in unknown format or damaged", 2, true},
        {Event::archive_header_corrupt, "The archive header is corrupt", 0, false},
        {Event::unreadable_archive, "", 1, false},
        {Event::crypt_version_unknown, "", 1, false},
        {Event::unexpected_end, "Unexpected end of archive", 1, false},
        {Event::block_header_corrupt, "The file \"???\" header is corrupt", 3, false},
        {Event::entry_header_corrupt, "The file \"n\" header is corrupt", 1, false},
        {Event::encrypted_header_corrupt, "CRC failed in the encrypted file n (wrong password ?)", 3, false},
        {Event::unknown_method, "Unknown method in n", 1, false},
        {Event::crc_failed, "CRC failed in n", 3, false},
        {Event::crc_failed_encrypted, "CRC failed in the encrypted file n (wrong password ?)", 3, false},
        {Event::password_refused, "Wrong password for n", 0, false},
        {Event::volume_absent, "The required volume is absent", 1, false},
        {Event::packed_crc_failed, "Packed data CRC failed in n", 0, false},
        {Event::extracting_from, "Extracting from n", 0, false, true},
        {Event::nothing_extracted, "", 1, false},
        {Event::cannot_create, "Cannot create n", 9, false},
        {Event::cannot_create_folder, "Cannot create folder n", 9, false},
        {Event::service_header_corrupt, "", 3, false},
        {Event::service_method_unknown, "", 0, false},
        {Event::service_crc_failed, "", 3, false},
        {Event::stream_refused, "", 3, false},
        {Event::security_refused, "", 1, false},
        {Event::streams_not_restored, "n alternate data streams not restored: no streams on this file system", 0, false, true},
        {Event::cannot_open, "Cannot open n", 6, false},
        {Event::read_failed, "Read error in the file n", 2, true},
        {Event::write_failed, "Write error in the file n. Probably the disk is full", 5, true},
        {Event::close_failed, "File close error", 2, true},
        {Event::seek_failed, "", 2, true},
        {Event::out_of_memory, "Not enough memory", 8, true},
        {Event::cancelled, "", 255, true},
    };
    static_assert(sizeof cases / sizeof cases[0] == kEventCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        ScriptedFrontEnd ui;
        ui.run.report(c.event, "n");
        if (*c.line) {
            ASSERT_EQ(ui.lines.size(), 1u);
            EXPECT_EQ(ui.lines[0].text, c.line);
            EXPECT_EQ(ui.lines[0].error, !c.normal_line);
        } else {
            EXPECT_TRUE(ui.lines.empty()) << ui.all();
        }
        EXPECT_EQ(ui.run.status.code(), c.code);
        EXPECT_EQ(ui.run.stopped(), c.fatal);
        EXPECT_EQ(ui.run.finish(), c.code);
        EXPECT_EQ(ui.finish_calls, c.fatal ? 1 : 0);
        // After a fatal event the run is over: nothing more is shown or counted.
        ui.run.report(Event::crc_failed, "later");
        EXPECT_EQ(ui.has_line("CRC failed in later"), !c.fatal);
    }
}

TEST(EventTable, StopRequestSilencesLinesButNotCodesOrMemory) {
    ScriptedFrontEnd ui;
    ui.run.request_stop();
    ui.run.report(Event::crc_failed, "a");
    ui.run.report(Event::password_refused, "b");  // shown even now, counted twice
    EXPECT_EQ(ui.all(), "E: Wrong password for b\n");
    EXPECT_EQ(ui.run.ui.error_count, 2);
    EXPECT_EQ(ui.run.status.code(), 3);
    ui.run.report(Event::out_of_memory);
    EXPECT_EQ(ui.all(), "E: Wrong password for b\nE: Not enough memory\n");
    EXPECT_EQ(ui.run.finish(), 8);
}

// A write that fails is offered again as often as the user asks; every
// attempt writes the whole buffer from where it began.
TEST(RunContext, RetriedWriteStartsOverAtTheSamePlace) {
    TempDir dir;
    ScriptedFrontEnd ui;
    ui.box_answers = {BoxResult::Retry};
    DiskFile f(&ui.run);
    ASSERT_TRUE(f.create((dir / "f.bin").c_str(), nullptr));
    EXPECT_EQ(ui.run.files().count(), 1);
    const std::string data = random_bytes(10000, 5);
    {
        // The first attempt stops at 4096 bytes; the limit is lifted before
        // the retry, so the second attempt must write all 10000 from offset 0.
        FileSizeLimit limit(4096);
        ui.on_box = [&] { limit.lift(); };
        EXPECT_TRUE(f.write(data.data(), static_cast<int64_t>(data.size())));
    }
    f.keep();
    EXPECT_TRUE(f.close());
    EXPECT_EQ(ui.run.files().count(), 0);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(read_file(dir / "f.bin"), data);
    EXPECT_FALSE(ui.run.stopped());
}

}  // namespace
}  // namespace vok
