// The module's own switches: how they are read from the command line, what
// the list, test and plan modes do (and do not do) to the machine, the JSON
// progress lines and the log file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>

#include "app/command_line.h"
#include "app/json_progress.h"
#include "app/run_context.h"
#include "app/run_log.h"
#include "support/scripted_front_end.h"
#include "support/sfx_fixture.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;

// One row of the parse table: a command line and the fields parse_command_line must return for it,
// with an empty string meaning the switch was not given and false meaning the flag is off.
struct SwitchCase {
    const char* line;
    RunMode mode;
    const char* plan_dir;
    const char* log_file;
    bool json;
    const char* tail;   // what is handed on to started programs
    bool silent;
};

// Each row checks that the module's switches are found in the --, / or = forms and in any letter
// case, and are taken out of the tail. Every other argument, including the near names --planet and
// --logo, an unknown --progress value and anything inside quotes, stays in the tail with its
// leading space.
TEST(ModuleSwitches, ReadAndTakenOutOfTheTail) {
    // One-letter aliases keep each table row on a single line.
    const RunMode I = RunMode::install, L = RunMode::list, T = RunMode::test, P = RunMode::plan;
    const SwitchCase cases[] = {
        {"setup.exe --list", L, "", "", false, "", false},
        {"setup.exe --TEST /s", T, "", "", false, " /s", true},
        {"setup.exe --plan \"C:\\a b\" /x", P, "C:\\a b", "", false, " /x", false},
        {"setup.exe --plan=/tmp/d", P, "/tmp/d", "", false, "", false},
        // The value of --log is not the silent switch.
        {"setup.exe --log /tmp/s", I, "", "/tmp/s", false, "", false},
        {"setup.exe /LOG=x.txt -s", I, "", "x.txt", false, " -s", true},
        {"setup.exe --log=\"a b.log\" arg", I, "", "a b.log", false, " arg", false},
        {"setup.exe /a --progress=json --list /b", L, "", "", true, " /a /b", false},
        {"setup.exe --progress=xml", I, "", "", false, " --progress=xml", false},
        {"setup.exe --planet --logo /logs", I, "", "", false, " --planet --logo /logs", false},
        {"setup.exe --list --test", T, "", "", false, "", false},
        // Inside quotes it is a program's argument.
        {"setup.exe /d \"--list\"", I, "", "", false, " /d \"--list\"", false},
        {"setup.exe /d \"--log x\"", I, "", "", false, " /d \"--log x\"", false},
        {"\"C:\\p q\\setup.exe\" --test", T, "", "", false, "", false},
        {"setup.exe", I, "", "", false, "", false},
    };
    // SCOPED_TRACE tags every failure with its command line, so the failing row can be told apart
    // among the fifteen.
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine r = parse_command_line(c.line);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_STREQ(r.plan_dir, c.plan_dir);
        EXPECT_STREQ(r.log_file, c.log_file);
        EXPECT_EQ(r.json_progress, c.json);
        EXPECT_STREQ(r.tail, c.tail);
        EXPECT_EQ(r.silent, c.silent);
        // No row here leaves a value out, so missing_value must stay null for all of them.
        EXPECT_EQ(r.missing_value, nullptr);
    }
}

// A value switch at the end of the line, or with an empty "=", is reported by its -- name even
// when it was written as /log=. The "/log= /s" row shows that the next argument is not taken as
// the value.
TEST(ModuleSwitches, AValueMissingIsNamed) {
    EXPECT_STREQ(parse_command_line("setup.exe --plan").missing_value, "--plan");
    EXPECT_STREQ(parse_command_line("setup.exe --plan=").missing_value, "--plan");
    EXPECT_STREQ(parse_command_line("setup.exe /log= /s").missing_value, "--log");
    EXPECT_TRUE(parse_command_line("setup.exe --help").help);
}

// ---- JSON strings --------------------------------------------------------------

TEST(JsonProgress, StringsAreEscapedAndAlwaysUtf8) {
    // Pairs raw input bytes with the exact JSON text, quotes included, that put_json_string must
    // produce.
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\x01\x1f\n\r\t\x7f", "\"\\u0001\\u001f\\n\\r\\t\\u007f\""},
        {"gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
        {"\xff", "\"\\ufffd\""},
        {"a\xc3", "\"a\\ufffd\""},                           // cut inside a sequence
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                  // overlong "/"
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},       // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
        {"", "\"\""},
    };
    // Each row gets a fresh LineBuilder so the outputs do not run together; size() is cast because
    // it is not a size_t.
    for (const Case& c : cases) {
        LineBuilder line;
        put_json_string(line, c.in);
        EXPECT_EQ(std::string(line.data(), static_cast<size_t>(line.size())), c.out) << c.in;
    }
}

// Catches the lines instead of writing them to standard output.
class CaughtJson final : public JsonProgress {
public:
    // Every emitted line in order, each with its trailing newline.
    std::vector<std::string> lines;

protected:
    // Copies exactly size bytes, so the test compares each line byte for byte, newline included.
    void emit(const char* line, int size) override { lines.emplace_back(line, static_cast<size_t>(size)); }
};

// The run hands its events to the observer: the entry with its size, the
// percent once per change, the error line with its event's code, the end.
TEST(JsonProgress, TheRunsEventsBecomeLines) {
    ScriptedFrontEnd ui;
    CaughtJson json;
    // add_observer reports whether the observer was taken, and the rest of the test means nothing
    // without it.
    ASSERT_TRUE(ui.run.add_observer(json));
    ui.run.notify_start("test", "m");
    // The arguments are the ANSI name, an optional Unicode name, a skipped flag and the size. The
    // expected line shows the backslash turned into '/'.
    ui.run.file_progress("docs\\a.txt", nullptr, false, 1234);
    // A name the ANSI code page could not hold: the event has the Unicode one.
    ui.run.file_progress("x\\??.txt", u"x\\\u65e5\u00fc.txt", false, 7);
    // The skipped flag is true here, and want has no line for this entry: skipped files give no
    // event.
    ui.run.file_progress("skipped.txt", nullptr, true, 9);
    // 100 of 200 is 50 percent, which gives one progress line.
    ui.run.progress(200, 100);
    // 101 of 200 is still 50 once cut to a whole percent, so no second progress line may appear.
    ui.run.progress(200, 101);   // still 50 %
    // The event becomes an error line that carries its code, 3, and its message, with the path
    // shown using '/'.
    ui.run.report(Event::crc_failed, "docs\\a.txt");
    // show_info formats printf-style, and the tab in the result is escaped as \t in the JSON.
    ui.run.show_info("%s", "tab\there");
    ui.run.notify_end(3);
    ui.run.remove_observer(json);
    // The observer has been removed, so this line must not reach json.lines; want ends with the
    // end event.
    ui.run.show_info("after");
    const std::vector<std::string> want = {
        "{\"event\":\"start\",\"mode\":\"test\",\"module\":\"m\"}\n",
        "{\"event\":\"file\",\"name\":\"docs/a.txt\",\"size\":1234}\n",
        "{\"event\":\"file\",\"name\":\"x/\xe6\x97\xa5\xc3\xbc.txt\",\"size\":7}\n",
        "{\"event\":\"progress\",\"percent\":50}\n",
        "{\"event\":\"error\",\"code\":3,\"message\":\"CRC failed in docs/a.txt\"}\n",
        "{\"event\":\"info\",\"message\":\"tab\\there\"}\n",
        "{\"event\":\"end\",\"exit_code\":3}\n",
    };
    EXPECT_EQ(json.lines, want);
    // The pane shows the names with the system's separator, too.
    ASSERT_GE(ui.lines.size(), 2u);
    // The first pane line belongs to the first file and uses '/' as well.
    EXPECT_EQ(ui.lines[0].text, "Extracting docs/a.txt");
}

// ---- the log ----------------------------------------------------------------------

uint64_t unix_to_filetime(uint64_t seconds) { return seconds * 10000000ull + 116444736000000000ull; }

// put_iso_time prints whole seconds in UTC with a trailing Z; the input is in the tick units made
// by unix_to_filetime.
TEST(RunLog, TimesAreIso8601InUtc) {
    struct Case {
        uint64_t unix_seconds;
        const char* text;
    };
    const Case cases[] = {
        {981173106, "2001-02-03T04:05:06Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {946598400, "1999-12-31T00:00:00Z"},
    };
    for (const Case& c : cases) {
        LineBuilder line;
        // unix_to_filetime counts 10,000,000 ticks per second, so adding 9999999 lands one tick
        // short of the next second. The expected text keeps the original second.
        put_iso_time(line, unix_to_filetime(c.unix_seconds) + 9999999);  // the fraction is cut, not rounded
        EXPECT_EQ(std::string(line.data(), static_cast<size_t>(line.size())), c.text);
    }
}

// ---- the modes, through the run sequence ----------------------------------------------

class Modes : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path sfx_ = dir_ / "setup.exe";
    fs::path dest_ = dir_ / "run";
    // The file the script's Setup command would create; if it exists after a run, a program was
    // started.
    fs::path program_out_ = dir_ / "program-ran";
    // Both files hold 5 bytes, so the list total is 10. b.txt's text is unique, so damage_beta can
    // find it.
    const std::vector<Item> items_ = {{"a.txt", "alpha"}, {"sub\\b.txt", "beta!"}};

    // A script with a licence and a program: neither may be seen in these modes.
    void write(const std::vector<Item>& items) {
        // The script has a title, a licence and a Setup program, all of which the list, test and
        // plan modes must skip.
        write_sfx(sfx_, items, nullptr,
                  "Title=T\r\nLicense=Terms\r\n{\r\nYou agree.\r\n}\r\nSetup=/bin/sh -c 'echo > " +
                      program_out_.string() + "'\r\n");
    }
    // One byte of b.txt's stored data changed: its CRC fails.
    bool damage_beta() {
        std::string bytes = read_file(sfx_);
        // rfind takes the last copy of the text in the file. The function returns false when the
        // text is not found, and callers assert on that.
        size_t at = bytes.rfind("beta!");
        if (at == std::string::npos) return false;
        // One changed byte leaves the sizes as they are but makes the entry's CRC check fail.
        bytes[at] = 'B';
        write_file(sfx_, bytes);
        return true;
    }
    std::vector<std::string> lines_of(const ScriptedFrontEnd& ui) {
        std::vector<std::string> r;
        // Error lines get an "E: " prefix so expected lines can say which ones are errors.
        for (const auto& l : ui.lines) r.push_back((l.error ? "E: " : "") + l.text);
        return r;
    }
    // Checks that a mode left no trace: nothing in the destination, no program run, no licence
    // shown, no dialog waited on or installed from, and no message box.
    void expect_nothing_done(const ScriptedFrontEnd& ui) {
        EXPECT_TRUE(files_below(dest_).empty());
        EXPECT_FALSE(fs::exists(program_out_));
        EXPECT_TRUE(ui.licenses.empty());
        // The three counters cannot be negative, so a zero sum shows each one is zero.
        EXPECT_EQ(ui.waits + ui.posted_waits + ui.installs_started, 0);
        EXPECT_TRUE(ui.boxes.empty());
    }
};

TEST_F(Modes, ListShowsSizesTimesAndNativeNames) {
    write(items_);
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_, "setup.exe --list"), 0);
    std::vector<std::string> lines = lines_of(ui);
    // A header line, one line per entry, and a total line.
    ASSERT_EQ(lines.size(), 4u) << ui.all();
    // A right-aligned size, two spaces, a date and time, two spaces, then the name.
    const std::regex entry(R"( +(\d+)  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, entry)) << lines[1];
    EXPECT_EQ(m[1], "5");
    EXPECT_EQ(m[2], "a.txt");
    ASSERT_TRUE(std::regex_match(lines[2], m, entry)) << lines[2];
    EXPECT_EQ(m[2], "sub/b.txt");
    // The total is 10 = 5 + 5 bytes for the two files, with no folders counted.
    EXPECT_EQ(lines[3], "          10  2 files, 0 folders");
    expect_nothing_done(ui);
}

TEST_F(Modes, TestChecksEveryCrcAndWritesNothing) {
    write(items_);
    {
        ScriptedFrontEnd ui;
        EXPECT_EQ(run_in(ui, sfx_, dest_, "setup.exe --test"), 0) << ui.all();
        // The last line counts the entries that passed and those that failed.
        EXPECT_EQ(lines_of(ui).back(), "2 of 2 entries tested OK, 0 failed");
        EXPECT_TRUE(ui.has_line("Testing sub/b.txt")) << ui.all();
        expect_nothing_done(ui);
    }
    // Damaged data: the exit code is the extraction's (3), and still nothing
    // is written.
    ASSERT_TRUE(damage_beta());
    ScriptedFrontEnd ui;
    // Test mode returns the same exit code 3 that an extraction with a CRC failure gives.
    EXPECT_EQ(run_in(ui, sfx_, dest_, "setup.exe --test"), 3) << ui.all();
    EXPECT_TRUE(ui.has_line("CRC failed in sub/b.txt")) << ui.all();
    EXPECT_EQ(lines_of(ui).back(), "1 of 2 entries tested OK, 1 failed");
    expect_nothing_done(ui);
}

TEST_F(Modes, PlanNamesWhatTheInstallWouldMeet) {
    // A 300-character file name pushes the full target path past the 260-character limit that the
    // plan reports.
    std::string deep(300, 'd');
    // Besides the plain file, these entries give the three kinds of note the plan makes: a name
    // climbing out with "..", a very long path, and a '?' that the system refuses.
    write({{"a.txt", "alpha"}, {"..\\up.txt", "x"}, {"sub\\" + deep + ".txt", "long"}, {"q?.txt", "q"}});
    fs::path target = dir_ / "target";
    fs::create_directories(target);
    // An existing 23-byte a.txt, so the plan reports one file replaced and subtracts its size from
    // the space needed.
    write_file(target / "a.txt", "an older file, 23 bytes");
    ScriptedFrontEnd ui;
    std::string line = "setup.exe --plan " + target.string();
    EXPECT_EQ(run_in(ui, sfx_, dest_, line.c_str()), 0) << ui.all();
    EXPECT_TRUE(ui.has_line("Replaces: " + (target / "a.txt").string())) << ui.all();
    EXPECT_TRUE(ui.has_line("Safe name: ../up.txt -> up.txt")) << ui.all();
    EXPECT_TRUE(ui.has_line("Name changed where the system refuses it: q?.txt -> q_.txt")) << ui.all();
    std::string long_path = (target / "sub" / (deep + ".txt")).string();
    EXPECT_TRUE(ui.has_line("Path longer than 260 characters (" + std::to_string(long_path.size()) +
                            "): " + long_path))
        << ui.all();
    // 5 + 1 + 4 + 1 bytes, less the 23 of the file that is replaced: nothing.
    EXPECT_TRUE(ui.has_line("4 files, 0 folders, 11 bytes; 1 replaced, 2 names changed, 1 long paths")) << ui.all();
    // The available figure depends on the disk, so any number is accepted there.
    const std::regex space(R"(Space needed: 0 bytes, available: \d+ bytes)");
    bool found = false;
    for (const auto& l : ui.lines) found = found || std::regex_match(l.text, space);
    EXPECT_TRUE(found) << ui.all();
    EXPECT_EQ(read_file(target / "a.txt"), "an older file, 23 bytes");
    // The plan must leave the target exactly as it was, with only the old a.txt.
    EXPECT_EQ(files_below(target), std::vector<std::string>{"a.txt"});
    expect_nothing_done(ui);
}

TEST_F(Modes, PlanIntoAFolderThatCannotBeMade) {
    write(items_);
    write_file(dir_ / "file", "a file");
    struct Case {
        fs::path target;
        const char* says;
        int code;
    };
    // A missing folder is only noted and the code stays 0. A plain file, or a path below one, ends
    // the plan with code 9.
    const Case cases[] = {
        {dir_ / "new" / "deeper", "does not exist: the install would create it in", 0},
        {dir_ / "file", "is not a folder", 9},
        {dir_ / "file" / "below", "cannot be created", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        ScriptedFrontEnd ui;
        std::string line = "setup.exe --plan \"" + c.target.string() + "\"";
        EXPECT_EQ(run_in(ui, sfx_, dest_, line.c_str()), c.code) << ui.all();
        EXPECT_NE(ui.all().find(c.says), std::string::npos) << ui.all();
        // The plan reports the folder it would create but must not make it.
        EXPECT_FALSE(fs::exists(dir_ / "new"));
        EXPECT_EQ(read_file(dir_ / "file"), "a file");
        expect_nothing_done(ui);
    }
}

// The plan reads the headers only: an entry that says it unpacks to 1 PiB
// (its five stored bytes never decoded) needs more than any disk here has.
TEST_F(Modes, PlanSaysWhenTheSpaceIsShort) {
    {
        std::vector<uint8_t> image(4096, 0xCC);
        ArchiveWriter w;
        // The 4096 bytes of 0xCC take the place of the program part of the image, ahead of the
        // archive.
        ASSERT_TRUE(w.create(sfx_.string(), &image));
        ASSERT_TRUE(w.write_archive_block(0, 0));
        WriterEntry e;
        e.name = "huge.bin";
        ASSERT_TRUE(w.begin_entry(e));
        ASSERT_TRUE(w.write_data("abcde", 5));
        // The entry claims 1ull << 50 = 1125899906842624 unpacked bytes while only five are
        // stored.
        ASSERT_TRUE(w.end_entry(1ull << 50, 0));
        ASSERT_TRUE(w.write_end_block());
        ASSERT_TRUE(w.close());
    }
    ScriptedFrontEnd ui;
    std::string line = "setup.exe --plan " + dir_.path().string();
    // Code 5 ends the plan, and its last line is an error.
    EXPECT_EQ(run_in(ui, sfx_, dest_, line.c_str()), 5) << ui.all();
    ASSERT_FALSE(ui.lines.empty());
    EXPECT_TRUE(ui.lines.back().error);
    // rfind(prefix, 0) == 0 tests whether the text starts with the prefix.
    EXPECT_EQ(ui.lines.back().text.rfind("Not enough space in " + dir_.path().string() + ": ", 0), 0u) << ui.all();
    expect_nothing_done(ui);
}

TEST_F(Modes, ALogThatCannotBeWrittenCostsOneLineNotTheRun) {
    write_sfx(sfx_, items_);
    ScriptedFrontEnd ui;
    // The log's folder does not exist, so the log file cannot be opened.
    std::string line = "setup.exe --log " + (dir_ / "missing" / "x.log").string();
    EXPECT_EQ(run_in(ui, sfx_, dest_, line.c_str()), 0) << ui.all();
    ASSERT_FALSE(ui.lines.empty());
    // The warning is the very first pane line and is not counted as an error; the install below
    // still finishes.
    EXPECT_EQ(ui.lines[0].text.rfind("Warning: the log file ", 0), 0u) << ui.all();
    EXPECT_EQ(ui.run.ui.error_count, 0);
    EXPECT_EQ(read_file(dest_ / "sub" / "b.txt"), "beta!");
}

TEST_F(Modes, TheLogHasEveryLineWithItsTime) {
    write_sfx(sfx_, items_);
    ASSERT_TRUE(damage_beta());
    ScriptedFrontEnd ui;
    fs::path log = dir_ / "setup.log";
    // /s makes the run silent so it does not wait for the user; the log path uses the /log= form.
    std::string line = "setup.exe /s /log=" + log.string();
    EXPECT_EQ(run_in(ui, sfx_, dest_, line.c_str()), 3) << ui.all();
    std::ifstream in(log);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) got.push_back(l);
    // Every log line begins with a UTC time and a space.
    const std::string t = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )";
    const std::vector<std::string> want = {
        t + "start install .*setup\\.exe", t + "info  Extracting a\\.txt", t + "info  Extracting sub/b\\.txt",
        t + "error \\[3\\] CRC failed in sub/b\\.txt", t + "end exit code 3"};
    ASSERT_EQ(got.size(), want.size()) << ui.all();
    // regex_match must match the whole line, so any extra text in a log line fails the check.
    for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(std::regex_match(got[i], std::regex(want[i]))) << got[i];
}

}  // namespace
}  // namespace vok
