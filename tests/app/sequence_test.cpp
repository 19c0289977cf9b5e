// The run sequence with setup scripts, through the scripted front end: what
// the start window is shown, when Install runs, the licence, the destination
// and its failure, the summary after errors, Setup after a clean run only,
// and the temporary destination with its question and its removal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>

#include "app/run_context.h"
#include "support/scripted_front_end.h"
#include "support/sfx_fixture.h"
#include "support/temp_dir.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

using namespace vok::test;

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A program for Setup and Presetup: writes its folder and its arguments, one
// per line, to `out`.
fs::path write_recorder(const fs::path& dir, const fs::path& out) {
    fs::path p = dir / "recorder";
    write_file(p, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + out.string() + "'\n");
    chmod(p.c_str(), 0755);
    return p;
}

std::string default_help() {
    std::string help;
    for (int id = 150; id <= 155; id++) help += std::string(" ") + load_text(id);
    return help;
}

class Sequence : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path sfx_ = dir_ / "setup.exe";
    fs::path dest_ = dir_ / "run";
    const std::vector<Item> items_ = {{"a.txt", "alpha"}, {"sub\\b.txt", "beta"}};
};

TEST_F(Sequence, WithoutAScriptTheHelpIsShownAndInstallWaitsForTheUser) {
    write_sfx(sfx_, items_, nullptr, "");
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 0) << ui.all();
    EXPECT_EQ(ui.texts, std::vector<std::string>{default_help()});
    EXPECT_EQ(ui.waits, 1);
    EXPECT_EQ(ui.destination, fs::canonical(dest_).string());
    EXPECT_EQ(read_file(dest_ / "sub" / "b.txt"), "beta");
}

// Silent mode 1 installs without showing the dialog; modes 2 to 9 show it and
// press Install for the user through its message queue.
TEST_F(Sequence, SilentModesDoNotWaitForTheUser) {
    struct Case {
        const char* script;
        const char* command_line;
        size_t texts;
        int posted;
    };
    const Case cases[] = {
        {"", "setup.exe /s", 0, 0},               // the switch: no help
        {"Silent=1\r\nText=hi", "setup.exe", 0, 0},
        {"Silent=2\r\nText=hi", "setup.exe", 0, 1},  // texts only in mode 0
        {"Silent=7", "setup.exe", 0, 1},
        {"Silent=0\r\nSilent=1", "setup.exe", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        write_sfx(sfx_, items_, nullptr, c.script);
        fs::path dest = dir_ / std::to_string(&c - cases);
        ScriptedFrontEnd ui;
        EXPECT_EQ(run_in(ui, sfx_, dest, c.command_line), 0) << ui.all();
        EXPECT_EQ(ui.waits, 0);
        EXPECT_EQ(ui.posted_waits, c.posted);
        EXPECT_EQ(ui.installs_started, 1);
        EXPECT_EQ(ui.texts.size(), c.texts);
        EXPECT_EQ(read_file(dest / "a.txt"), "alpha");
    }
}

// A Cancel that reaches the shown dialog before the posted Install ends the
// run like a Cancel in the waiting dialog.
TEST_F(Sequence, CancelBeforeThePostedInstall) {
    write_sfx(sfx_, items_, nullptr, "Silent=2");
    ScriptedFrontEnd ui;
    ui.press_install = false;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 255) << ui.all();
    EXPECT_EQ(ui.posted_waits, 1);
    EXPECT_EQ(ui.installs_started, 0);
    EXPECT_FALSE(fs::exists(dest_ / "a.txt"));
}

TEST_F(Sequence, ScriptTextTitleAndLicence) {
    const std::string script =
        "Title=My setup\r\nText\r\n{\r\nWelcome\r\n}\r\nLicense=Terms\r\n{\r\nYou <b>agree</b>.\r\n}\r\n";
    struct Case {
        bool accept;
        int code;
        bool extracted;
    };
    for (Case c : {Case{true, 0, true}, Case{false, 255, false}}) {
        SCOPED_TRACE(c.accept);
        write_sfx(sfx_, items_, nullptr, script);
        fs::path dest = dir_ / (c.accept ? "yes" : "no");
        ScriptedFrontEnd ui;
        ui.license_answers = {c.accept};
        EXPECT_EQ(run_in(ui, sfx_, dest), c.code) << ui.all();
        EXPECT_EQ(ui.title, "My setup");
        // The script's text replaces the help.
        EXPECT_EQ(ui.texts, (std::vector<std::string>{default_help(), "Welcome\r\n"}));
        EXPECT_EQ(ui.licenses, std::vector<std::string>{"Terms|You <b>agree</b>.\r\n"});
        EXPECT_EQ(fs::exists(dest / "a.txt"), c.extracted);
        EXPECT_EQ(ui.waits, c.accept ? 1 : 0);
    }
    // Silent mode 1 shows no licence and installs.
    write_sfx(sfx_, items_, nullptr, script);
    ScriptedFrontEnd ui;
    ui.license_answers = {false};
    EXPECT_EQ(run_in(ui, sfx_, dir_ / "silent", "setup.exe /S"), 0);
    EXPECT_TRUE(ui.licenses.empty());
}

TEST_F(Sequence, CancelInTheDialogInstallsNothing) {
    write_sfx(sfx_, items_, nullptr, "");
    ScriptedFrontEnd ui;
    ui.press_install = false;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 255);
    EXPECT_TRUE(files_below(dest_).empty());
    EXPECT_EQ(ui.run.ui.cancel_state, CancelState::Closed);
}

TEST_F(Sequence, PathSetsTheDestination) {
    fs::path abs = dir_ / "abs" / "deep";
    struct Case {
        std::string path;
        fs::path where;  // relative to the run's folder when relative
    };
    const Case cases[] = {
        {".\\inner", "inner"},
        {abs.string(), abs},
        {"\"" + abs.string() + "\"", abs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        write_sfx(sfx_, items_, nullptr, "Silent=1\r\nPath=" + c.path);
        fs::path dest = dir_ / ("p" + std::to_string(&c - cases));
        fs::create_directories(dest);
        ScriptedFrontEnd ui;
        EXPECT_EQ(run_in(ui, sfx_, dest), 0) << ui.all();
        fs::path where = c.where.is_absolute() ? c.where : dest / c.where;
        EXPECT_EQ(read_file(where / "a.txt"), "alpha");
        fs::remove_all(abs);
    }
}

TEST_F(Sequence, RelativePathGoesBelowTheProgramFolder) {
    EnvVar programs("VOK_SFX_PROGRAM_DIR", (dir_ / "programs").string() + "/");
    write_sfx(sfx_, items_, nullptr, "Silent=1\r\nPath=My App");
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 0) << ui.all();
    EXPECT_EQ(read_file(dir_ / "programs" / "My App" / "a.txt"), "alpha");
}

TEST_F(Sequence, ADestinationThatCannotBeMadeEndsTheRun) {
    write_file(dir_ / "plain-file", "x");
    const fs::path bad = dir_ / "plain-file" / "inside";
    const std::string setup_out = (dir_ / "setup.out").string();
    fs::path recorder = write_recorder(dir_.path(), setup_out);
    write_sfx(sfx_, items_, nullptr, "Silent=1\r\nPath=" + bad.string() + "\r\nSetup=" + recorder.string());
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 1) << ui.all();
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Error: \"" + bad.string() + "\"\nfolder is not accessible"});
    EXPECT_EQ(ui.run.ui.error_count, 1);
    EXPECT_TRUE(files_below(dest_).empty());
    EXPECT_FALSE(fs::exists(setup_out)) << "Setup must not run after an error";
}

TEST_F(Sequence, SetupRunsAfterACleanInstallWithTheCommandTail) {
    const fs::path out = dir_ / "setup.out";
    fs::path recorder = write_recorder(dir_.path(), out);
    write_sfx(sfx_, items_, nullptr, "Silent=1\r\nSetup=" + recorder.string() + " first");
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_, "setup.exe /s \"two words\""), 0) << ui.all();
    // Setup is not waited for outside TempMode: give the program time to write.
    const std::string want = fs::canonical(dest_).string() + "\nfirst\n/s\ntwo words\n";
    for (int i = 0; i < 200 && read_file(out) != want; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(out), want);
}

TEST_F(Sequence, ErrorsGiveTheSummaryAndNoSetup) {
    const fs::path out = dir_ / "setup.out";
    fs::path recorder = write_recorder(dir_.path(), out);
    write_sfx(sfx_, items_, nullptr, "Silent=1\r\nSetup=" + recorder.string());
    // Damage the stored data of a.txt: its CRC fails.
    std::string bytes = read_file(sfx_);
    size_t at = bytes.find("alpha");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    write_file(sfx_, bytes);
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 3) << ui.all();
    EXPECT_TRUE(ui.has_line("CRC failed in a.txt")) << ui.all();
    EXPECT_EQ(ui.boxes, std::vector<std::string>{std::string("Error: ") + load_text(TextId::files_corrupt)});
    EXPECT_TRUE(ui.run.ui.finished);
    // "Close" and the shown dialog come before the summary box, then the
    // dialog waits for the user.
    EXPECT_EQ(ui.finished_shown, 1);
    EXPECT_EQ(ui.boxes_when_finished, 0);
    EXPECT_EQ(ui.close_waits, 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Sequence, PresetupAndDeleteRunBeforeTheFiles) {
    const fs::path out = dir_ / "pre.out";
    write_recorder(dest_, out);  // Presetup runs a program of the destination
    write_file(dest_ / "old.log", "stale");
    write_file(dest_ / "keep.dat", "kept");
    write_file(dest_ / "a.txt", "old alpha");
    write_sfx(sfx_, items_, nullptr, "Silent=1\r\nOverwrite=1\r\nPresetup=recorder pre\r\nDelete=*.log");
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 0) << ui.all();
    EXPECT_EQ(read_file(out), fs::canonical(dest_).string() + "\npre\n");
    EXPECT_FALSE(fs::exists(dest_ / "old.log"));
    EXPECT_EQ(read_file(dest_ / "keep.dat"), "kept");
    EXPECT_EQ(read_file(dest_ / "a.txt"), "alpha");  // Overwrite=1: no question
    EXPECT_TRUE(ui.replace_answers.empty());
}

TEST_F(Sequence, OverwriteRulesWithExistingFiles) {
    struct Case {
        const char* script;
        std::vector<ReplaceAnswer> answers;
        const char* expected;
        size_t questions_left;
    };
    const Case cases[] = {
        {"Overwrite=1", {}, "alpha", 0},
        {"Overwrite=2", {ReplaceAnswer::Yes}, "old", 1},  // kept without a question
        {"Overwrite=0", {ReplaceAnswer::Yes}, "alpha", 0},
        {"Overwrite=0", {ReplaceAnswer::No}, "old", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " #" + std::to_string(&c - cases));
        fs::path dest = dir_ / ("o" + std::to_string(&c - cases));
        write_file(dest / "a.txt", "old");
        write_sfx(sfx_, items_, nullptr, std::string("Silent=1\r\n") + c.script);
        ScriptedFrontEnd ui;
        ui.replace_answers.assign(c.answers.begin(), c.answers.end());
        run_in(ui, sfx_, dest);
        EXPECT_EQ(read_file(dest / "a.txt"), c.expected) << ui.all();
        EXPECT_EQ(ui.replace_answers.size(), c.questions_left);
    }
}

// Cancel in the replace question: the stop is recorded and the run ends with
// 255; the existing file stays and nothing after it is extracted.
TEST_F(Sequence, CancelInTheReplaceQuestion) {
    write_file(dest_ / "a.txt", "old");
    write_sfx(sfx_, items_, nullptr, "Silent=1");
    ScriptedFrontEnd ui;
    ui.replace_answers = {ReplaceAnswer::Cancel};
    EXPECT_EQ(run_in(ui, sfx_, dest_), 255) << ui.all();
    EXPECT_EQ(ui.run.ui.cancel_state, CancelState::StopRequested);
    EXPECT_EQ(read_file(dest_ / "a.txt"), "old");
    EXPECT_FALSE(fs::exists(dest_ / "sub"));
    EXPECT_EQ(ui.finish_calls, 1);
}

TEST_F(Sequence, TempModeInstallsIntoAFolderThatIsRemovedAfterSetup) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    EnvVar tmpdir("TMPDIR", tmp.string());
    fs::create_directories(tmp / "VokSFX0");  // taken: the next number is used
    const fs::path out = dir_ / "setup.out";
    fs::path recorder = write_recorder(dir_.path(), out);
    write_sfx(sfx_, items_, nullptr, "TempMode\r\nSetup=" + recorder.string());
    ScriptedFrontEnd ui;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 0) << ui.all();
    EXPECT_EQ(ui.destination, (tmp / "VokSFX1").string());
    EXPECT_EQ(ui.waits, 0);  // TempMode makes the dialog start by itself
    EXPECT_EQ(ui.posted_waits, 1);
    EXPECT_EQ(read_file(out), (tmp / "VokSFX1").string() + "\n");
    EXPECT_FALSE(fs::exists(tmp / "VokSFX1"));
    EXPECT_TRUE(fs::exists(tmp / "VokSFX0"));
}

TEST_F(Sequence, TempModeQuestion) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    EnvVar tmpdir("TMPDIR", tmp.string());
    struct Case {
        BoxResult answer;
        const char* command_line;
        int code;
        size_t boxes;
    };
    const Case cases[] = {
        {BoxResult::Yes, "setup.exe", 0, 1},
        {BoxResult::No, "setup.exe", 255, 1},
        {BoxResult::No, "setup.exe /s", 0, 0},  // the switch: no question
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        write_sfx(sfx_, items_, nullptr, "TempMode=Install now?@My title");
        ScriptedFrontEnd ui;
        ui.box_answers = {c.answer};
        EXPECT_EQ(run_in(ui, sfx_, dest_, c.command_line), c.code) << ui.all();
        ASSERT_EQ(ui.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(ui.boxes[0], "My title: Install now?");
        }
        EXPECT_EQ(ui.run.settings.temp_declined, c.code == 255);
        EXPECT_TRUE(files_below(tmp).empty()) << "the folder is gone or was never made";
    }
}

// A cancel during the extraction in temporary mode: the fatal path removes the
// temporary folder too.
TEST_F(Sequence, FatalStopRemovesTheTemporaryFolder) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    EnvVar tmpdir("TMPDIR", tmp.string());
    write_sfx(sfx_, {{"big.bin", random_bytes(2 << 20, 3)}}, nullptr, "TempMode");
    ScriptedFrontEnd ui;
    ui.use_fast_clock();
    ui.stop_at_pump = 20;
    EXPECT_EQ(run_in(ui, sfx_, dest_), 255) << ui.all();
    EXPECT_EQ(ui.finish_calls, 1);
    EXPECT_TRUE(files_below(tmp).empty());
}

}  // namespace
}  // namespace vok
