// The setup actions on the real POSIX seam: programs started and waited for,
// files deleted, desktop entries written, the temporary destination and the
// remembered destinations, each in a private folder with its own $HOME,
// $XDG_* and $TMPDIR. std::filesystem and the recorder's log are the
// independent observers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "script/setup_actions.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace vok {
namespace {

using test::read_file;
using test::write_file;

// The start dialog as the actions see it.
struct FakeWindow : StartWindow {
    // Every text the actions pass to set_destination is kept in order, so a test can check what
    // the temporary destination step offered.
    std::vector<std::string> destinations;
    bool visible = true;
    int hides = 0, shows = 0, ends = 0;
    void set_title(const char*) override {}
    void set_destination(const char* text) override { destinations.push_back(text); }
    void add_destination_choice(const char*) override {}
    void get_destination(char* out, int cap) override { std::snprintf(out, static_cast<size_t>(cap), "%s", ""); }
    void show_text(const char*) override {}
    // Returns whether the window was visible before this call and counts each call. With shows,
    // this lets a test check that a waited program hides the dialog once and brings it back once.
    bool hide_for_wait() override {
        hides++;
        bool was = visible;
        visible = false;
        return was;
    }
    void show_after_wait() override {
        shows++;
        visible = true;
    }
    // Counted so a declined TempMode question can be checked to close the dialog exactly once.
    void end_dialog() override { ends++; }
};

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // The old value is recorded before the first change, so the destructor can put it back.
    void set(const char* name, const std::string& value) {
        remember(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        unsetenv(name);
    }
    // Each remembered name gets its old value back if it had one, and is unset again if it was
    // unset before the test.
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name) {
        // Only the first value seen is kept. Setting a name twice in one test still restores the
        // value from before the test, not the one in between.
        if (saved_.count(name)) return;
        const char* v = getenv(name);
        saved_[name] = {v != nullptr, v ? v : ""};
    }
    // Maps a name to (was set, old value). The flag tells an unset variable apart from one set to
    // the empty string.
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

class SetupActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Canonical, so paths built from root_ compare equal to what fs::current_path reports
        // after the current folder changes into them.
        root_ = fs::canonical(tmp_.path());
        home_ = root_ / "home";
        dest_ = root_ / "dest";
        bin_ = root_ / "bin";
        temp_ = root_ / "tmp";
        for (auto& d : {home_, dest_, bin_, temp_}) fs::create_directories(d);
        // HOME, the XDG folders and TMPDIR all point inside root_. Desktop entries, the
        // destinations file and temporary folders therefore land where the test can inspect them
        // and are removed with tmp_.
        env_.set("HOME", home_.string());
        env_.set("XDG_DATA_HOME", (home_ / "data").string());
        env_.set("XDG_CONFIG_HOME", (home_ / "config").string());
        env_.set("TMPDIR", temp_.string());
        // Left unset so program_folder takes its default branch unless a test sets it.
        env_.unset("VOK_SFX_PROGRAM_DIR");
        // bin_ comes first, so the fake xdg-open and xdg-user-dir written there are found before
        // any system ones.
        env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
        // Read by the recorder script to know where to append its line.
        env_.set("REC_LOG", (root_ / "rec.log").string());
        old_cwd_ = fs::current_path();
        // Relative program names, documents and delete patterns are resolved against the current
        // folder, which is why the tests write their files into dest_.
        fs::current_path(dest_);
        // Pauses are recorded instead of slept. The lambda captures nothing, so it reaches the
        // list through the static pauses().
        actions_.pause_ms = [](uint32_t ms) { pauses().push_back(ms); };
        // The list is static and outlives each test, so it is emptied here.
        pauses().clear();
    }
    void TearDown() override {
        // The current folder is restored before tmp_ removes the tree the process was standing in.
        fs::current_path(old_cwd_);
        // Reap anything left over from a test that did not wait.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    static std::vector<uint32_t>& pauses() {
        // A function-local static, shared by every SetupActions whose pause_ms a test replaces.
        static std::vector<uint32_t> p;
        return p;
    }

    // A started program that writes its arguments, one invocation per line,
    // fields separated by "|", the first one its own name.
    void write_recorder(const fs::path& p) {
        // Appends one line to $REC_LOG: its own base name, then each argument prefixed by "|". For
        // example, "setup.exe a \"b c\"" logs setup.exe|a|b c, which shows that "b c" arrived as a
        // single argument.
        write_file(p, "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done;"
                      " echo; } >> \"$REC_LOG\"\n");
        // Without the execute bit the actions could not start the script.
        fs::permissions(p, fs::perms::owner_all);
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::string all = read_file(root_ / "rec.log");
        size_t start = 0;
        // Splits the log at each newline. The recorder always ends its line with echo, so no line
        // is lost.
        for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(all.substr(start, nl - start));
        return lines;
    }
    // Waits for every child started without a wait (the actions do not wait
    // for a Setup program outside temporary mode).
    static void reap_children() {
        // Blocks on each child until waitpid reports there are none left. A program that was not
        // waited for has then written its line before the log is read.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }

    // Declared first, so it is destroyed last, after every member that uses paths inside it.
    test::TempDir tmp_;
    fs::path root_, home_, dest_, bin_, temp_, old_cwd_;
    EnvGuard env_;
    SetupSettings settings_;
    FakeWindow window_;
    test::ScriptedFrontEnd front_;
    // Passed to actions_ by pointer. A declined TempMode question is seen here as StopRequested.
    CancelState cancel_ = CancelState::Running;
    std::string tail_;
    // Declared after the members it refers to, so all of them are constructed before it.
    SetupActions actions_{settings_, &window_, front_, "", &cancel_};
};

// ---- Programs ---------------------------------------------------------------

TEST(SetupDecisions, ProgramCommandSplit) {
    struct Case {
        const char* command;
        const char* program;
        // Null means the split must leave parameters as nullptr.
        const char* parameters;  // null: none
    } cases[] = {
        {"setup.exe /S x", "setup.exe", "/S x"},
        {"\"C:\\My App\\s.exe\" -x", "C:\\My App\\s.exe", " -x"},
        {"plain", "plain", nullptr},
        {"a b c", "a", "b c"},
        {"\"unclosed prog", "unclosed prog", nullptr},
        // Before a "/" the program keeps its whole text.
        {"prog/S", "prog/S", "/S"},
        {"\"x y\"/S", "x y", "/S"},
    };
    for (const Case& c : cases) {
        // program and parameters are filled by the call, so the command is copied into a writable
        // buffer that stays alive while they are checked. A quoted program loses its quotes and
        // keeps the space before its parameters, as in " -x".
        std::vector<char> buf(c.command, c.command + std::strlen(c.command) + 1);
        char *program, *parameters;
        split_program_command(buf.data(), &program, &parameters);
        EXPECT_STREQ(program, c.program) << c.command;
        if (c.parameters) {
            EXPECT_STREQ(parameters, c.parameters) << c.command;
        } else {
            EXPECT_EQ(parameters, nullptr) << c.command;
        }
    }
    // Where "/" is part of names (POSIX) only a space ends the program.
    const Case posix[] = {
        {"/opt/app/install -x", "/opt/app/install", "-x"},
        {"prog/S", "prog/S", nullptr},
        {"\"/a b/c\" /S", "/a b/c", " /S"},
    };
    for (const Case& c : posix) {
        std::vector<char> buf(c.command, c.command + std::strlen(c.command) + 1);
        char *program, *parameters;
        // false: "/" no longer ends the program name, so "prog/S" stays whole with no parameters.
        split_program_command(buf.data(), &program, &parameters, false);
        EXPECT_STREQ(program, c.program) << c.command;
        if (c.parameters) {
            EXPECT_STREQ(parameters, c.parameters) << c.command;
        } else {
            EXPECT_EQ(parameters, nullptr) << c.command;
        }
    }
}

TEST(SetupDecisions, PauseAfterProgram) {
    // These are the pauses the tests below record: 200 after a Presetup, 1000 after a Setup
    // outside temporary mode, and 7000 after a document.
    EXPECT_EQ(program_pause_ms(true, false), 200u);
    EXPECT_EQ(program_pause_ms(true, true), 200u);
    EXPECT_EQ(program_pause_ms(false, false), 1000u);
    EXPECT_EQ(program_pause_ms(false, true), 7000u);
}

TEST_F(SetupActionsTest, SetupGetsTheCommandTail) {
    write_recorder(dest_ / "setup.exe");
    // In temporary mode the Setup program is waited for, so its log line exists as soon as
    // run_program returns.
    settings_.temp_mode = true;  // waited for
    struct Case {
        const char* tail;
        const char* command;
        const char* logged;
    } cases[] = {
        {" /S x", "setup.exe", "setup.exe|/S|x"},
        {"/S", "setup.exe", "setup.exe|/S"},  // a space is put before the tail
        {"", "setup.exe a \"b c\"", "setup.exe|a|b c"},
        // Nothing is expanded, nothing runs a shell.
        {" $HOME;touch pwned `id`", "setup.exe", "setup.exe|$HOME;touch|pwned|`id`"},
    };
    for (const Case& c : cases) {
        fs::remove(root_ / "rec.log");
        // The tail is a constructor argument, so each case builds its own SetupActions. With no
        // window there is nothing to hide. A tail of "/S" still reaches the program as its own
        // argument.
        SetupActions actions(settings_, nullptr, front_, c.tail, &cancel_);
        actions.pause_ms = [](uint32_t ms) { pauses().push_back(ms); };
        actions.run_program(c.command, false);
        ASSERT_EQ(log_lines(), std::vector<std::string>{c.logged}) << c.command << " + " << c.tail;
    }
    // This covers all four cases, since pauses() was emptied in SetUp.
    EXPECT_TRUE(pauses().empty()) << "an .exe is not followed by a pause";
    // The current folder is dest_, so if a shell had run the tail, the file it names would have
    // been created there.
    EXPECT_FALSE(fs::exists(dest_ / "pwned"));
}

TEST_F(SetupActionsTest, QuotedProgramWithSpacesHidesTheDialogWhileWaiting) {
    fs::create_directories(dest_ / "My App");
    write_recorder(dest_ / "My App" / "s.exe");
    // The backslash in the quoted name is taken as a folder separator, so the recorder at "My
    // App/s.exe" is the one started.
    actions_.run_program("\"My App\\s.exe\" -x", true);
    // The Presetup is waited for: its line is there when run_program returns.
    EXPECT_EQ(log_lines(), std::vector<std::string>{"s.exe|-x"});
    EXPECT_EQ(window_.hides, 1);
    EXPECT_EQ(window_.shows, 1);
    EXPECT_TRUE(window_.visible);
    EXPECT_TRUE(pauses().empty());
}

// "prepare" is run if it exists as written or with ".exe" added. When neither exists, nothing
// starts, nothing pauses and the window stays up.
TEST_F(SetupActionsTest, PresetupRunsOnlyWhenTheProgramOrItsExeExists) {
    struct Case {
        const char* file;  // written as a recorder (null: none)
        const char* command;
        std::vector<std::string> logged;
        std::vector<uint32_t> pauses;
    } cases[] = {
        {"prepare", "prepare", {"prepare"}, {200}},
        {"prepare.exe", "prepare", {"prepare.exe"}, {200}},
        {nullptr, "prepare", {}, {}},
        {nullptr, "missing.exe /q", {}, {}},
    };
    for (const Case& c : cases) {
        fs::remove(root_ / "rec.log");
        // Both candidate files are removed, so each case sees only the one it writes.
        fs::remove(dest_ / "prepare");
        fs::remove(dest_ / "prepare.exe");
        if (c.file) write_recorder(dest_ / c.file);
        pauses().clear();
        window_.hides = 0;
        actions_.run_program(c.command, true);
        EXPECT_EQ(log_lines(), c.logged) << c.command;
        EXPECT_EQ(pauses(), c.pauses) << c.command;
        EXPECT_EQ(window_.hides, c.logged.empty() ? 0 : 1) << c.command;
    }
}

TEST_F(SetupActionsTest, SetupWithoutTempModeIsNotWaitedForAndPauses) {
    write_recorder(dest_ / "later");
    // No window, so nothing can be hidden while the program runs unwaited.
    actions_.set_window(nullptr);
    actions_.run_program("later one", false);
    // The program was started without waiting, so the test waits here before reading the log.
    reap_children();
    EXPECT_EQ(log_lines(), std::vector<std::string>{"later|one"});
    EXPECT_EQ(pauses(), std::vector<uint32_t>{1000});
    EXPECT_EQ(window_.hides, 0);
}

TEST_F(SetupActionsTest, DocumentIsOpenedWithTheDesktopOpener) {
    write_recorder(bin_ / "xdg-open");
    write_file(dest_ / "readme.txt", "hello");
    settings_.temp_mode = true;
    actions_.run_program("readme.txt", false);
    // The opener receives the document's absolute path, built from the current folder.
    EXPECT_EQ(log_lines(), std::vector<std::string>{"xdg-open|" + (dest_ / "readme.txt").string()});
    EXPECT_EQ(pauses(), std::vector<uint32_t>{7000});
}

TEST_F(SetupActionsTest, BadProgramsFailSilently) {
    // The command and the tail are longer than the actions accept. Every call here must start
    // nothing, pause nothing and leave the window shown.
    std::string huge(5000, 'a');
    std::string long_tail(" " + std::string(3000, 'b'));
    SetupActions actions(settings_, &window_, front_, long_tail.c_str(), &cancel_);
    actions.pause_ms = [](uint32_t ms) { pauses().push_back(ms); };
    actions.run_program(huge.c_str(), false);
    actions.run_program(huge.c_str(), true);
    actions.run_program("no-such-program --flag", false);
    actions.run_program("", false);
    actions.run_program("\"", true);
    reap_children();
    EXPECT_FALSE(fs::exists(root_ / "rec.log"));
    EXPECT_TRUE(pauses().empty());
    EXPECT_EQ(window_.hides, 0);
}

// ---- Delete -----------------------------------------------------------------

TEST(SetupDecisions, RootFolderStopsWildcardDeletes) {
    struct Case {
        const char* current;
        bool root;
    } cases[] = {
        {"C:\\", true},       {"C:", true},         {"/", true},
        {"/ab", true},        {"C:\\a", false},     {"/tmp/x", false},
        {"\\\\srv\\share", true}, {"\\\\srv\\share\\", true}, {"\\\\srv\\share\\dir", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_root_folder(c.current), c.root) << c.current;
    // A pattern with "*" or "?" stops at a root folder, while a plain name does not.
    EXPECT_TRUE(delete_stops_at_folder("C:\\", "*.*"));
    EXPECT_TRUE(delete_stops_at_folder("C:\\", "old?"));
    EXPECT_FALSE(delete_stops_at_folder("C:\\", "old"));
    EXPECT_FALSE(delete_stops_at_folder("C:\\Program Files\\App", "*.*"));
}

TEST_F(SetupActionsTest, DeleteRemovesMatchesBelowTheDestination) {
    auto fill = [&] {
        write_file(dest_ / "a.txt", "a");
        write_file(dest_ / "b.txt", "b");
        write_file(dest_ / "keep.dat", "k");
        write_file(dest_ / "sub" / "deep" / "x.txt", "x");
        write_file(dest_ / "ro.txt", "r");
        // A read-only file and a folder without write permission check that these are removed as
        // well: the "*" case leaves nothing behind.
        fs::permissions(dest_ / "ro.txt", fs::perms::owner_read);
        fs::permissions(dest_ / "sub" / "deep", fs::perms::owner_read | fs::perms::owner_exec);
    };
    struct Case {
        const char* value;
        std::vector<std::string> left;
    } cases[] = {
        {"*.txt", {"keep.dat", "sub"}},
        {"sub", {"a.txt", "b.txt", "keep.dat", "ro.txt"}},
        {"?.txt", {"keep.dat", "ro.txt", "sub"}},
        {"*", {}},
        {"nothing*", {"a.txt", "b.txt", "keep.dat", "ro.txt", "sub"}},
    };
    for (const Case& c : cases) {
        fill();
        actions_.delete_matches(c.value);
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(dest_)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.value;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dest_)) {
            // Write permission is added back so remove_all can clear what a case left. Errors go
            // to ec, so cleanup never throws.
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            if (e.path().filename() == "sub")
                fs::permissions(e.path() / "deep", fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(e.path(), ec);
        }
    }
}

TEST_F(SetupActionsTest, DeleteRemovesLinksNeverWhatTheyPointTo) {
    fs::path outside = root_ / "outside";
    write_file(outside / "precious.txt", "p");
    // Links to a folder outside dest_, both at the top and nested in a real folder. Deleting "*"
    // must empty dest_ and leave the outside file intact.
    fs::create_directory_symlink(outside, dest_ / "linkdir");
    fs::create_symlink(outside / "precious.txt", dest_ / "linkfile");
    write_file(dest_ / "real" / "inner.txt", "i");
    fs::create_directory_symlink(outside, dest_ / "real" / "inner_link");
    actions_.delete_matches("*");
    EXPECT_TRUE(fs::is_empty(dest_));
    EXPECT_EQ(read_file(outside / "precious.txt"), "p");
}

TEST_F(SetupActionsTest, UndeletableFileGetsTheFirstFreeNumberedName) {
    const std::string base = (dest_ / "busy.dll").string();
    char out[kNameCap];
    // The name is base + ".N.tmp" with the first N that no entry uses.
    ASSERT_TRUE(free_numbered_name(base.c_str(), out, kNameCap));
    EXPECT_EQ(std::string(out), base + ".0.tmp");
    write_file(base + ".0.tmp", "");
    // A folder counts as taken just like a file, so after .0 (file) and .1 (folder) the answer is
    // .2.
    fs::create_directory(base + ".1.tmp");
    ASSERT_TRUE(free_numbered_name(base.c_str(), out, kNameCap));
    EXPECT_EQ(std::string(out), base + ".2.tmp");
    // No room for the number: no name rather than a cut one.
    std::string longest(kNameCap - 6, 'x');
    // kNameCap-6 characters plus ".0.tmp" plus the NUL need kNameCap+1 bytes, one more than fits.
    EXPECT_FALSE(free_numbered_name(longest.c_str(), out, kNameCap));
}

// ---- Shortcuts --------------------------------------------------------------

TEST(SetupDecisions, ShortcutLinkNames) {
    // With no name field, the link is named after the text following the last "/" or "\\" of the
    // target field, plus ".lnk". A name that already ends in ".lnk", in any case, is kept as it
    // is. A name field with a path keeps only its last part.
    struct Case {
        const char* target_field;
        const char* name_field;
        const char* name;
    } cases[] = {
        {"app.exe", "", "app.exe.lnk"},
        {"app.exe /min", "", "min.lnk"},
        {"app.exe", "App", "App.lnk"},
        {"x", "My.LNK", "My.LNK"},
        {"C:\\dir\\tool.exe", "", "tool.exe.lnk"},
        {"app.exe", "sub\\Name", "Name.lnk"},
        {"\"C:\\A B\\x.exe\" /s", "", "s.lnk"},
    };
    for (const Case& c : cases) {
        char out[kNameCap];
        shortcut_link_name(c.target_field, c.name_field, out, kNameCap);
        EXPECT_STREQ(out, c.name) << c.target_field << " / " << c.name_field;
    }
}

TEST_F(SetupActionsTest, ShortcutTargetSplitAsksTheFileSystem) {
    // Existing files decide where the target ends. "app.exe " (trailing space) and "app.exe a"
    // exist, so several split points are real.
    for (const char* f : {"app.exe", "app.exe ", "my app.exe", "app.exe a"}) write_file(dest_ / f, "");
    fs::create_directory(dest_ / "bin");
    struct Case {
        const char* field;
        const char* target;
        const char* arguments;
    } cases[] = {
        {"\"C:\\A B\\x.exe\" /s", "C:\\A B\\x.exe", " /s"},
        {"\"unclosed rest", "unclosed rest", ""},
        {"app.exe /min", "app.exe", "/min"},  // "app.exe " also exists, but "/" right after a split is no split point
        {"app.exe/min", "app.exe", "/min"},
        {"app.exe   -a b", "app.exe", "-a b"},
        {"my app.exe -x", "my app.exe", "-x"},
        {"my app.exe", "my app.exe", ""},
        {"app.exe a b", "app.exe a", "b"},  // the last split wins
        {"bin/tool -x", "bin", "/tool -x"},
        {"nothing here", "nothing here", ""},
    };
    for (const Case& c : cases) {
        char target[kNameCap], arguments[kNameCap];
        split_shortcut_target(c.field, target, arguments, kNameCap);
        EXPECT_STREQ(target, c.target) << c.field;
        EXPECT_STREQ(arguments, c.arguments) << c.field;
    }
}

struct ShortcutCase {
    std::vector<const char*> fields;
    // Relative to root_, so the expected place encodes which XDG folder the kind letter chose.
    std::string file;  // relative to the test's root
    std::string content;
};

TEST_F(SetupActionsTest, ShortcutsBecomeDesktopEntries) {
    write_file(dest_ / "app.exe", "");
    write_file(dest_ / "a $b%c.exe", "");
    // The desktop folder as the user's folder tool names it.
    write_file(bin_ / "xdg-user-dir", "#!/bin/sh\n[ \"$1\" = DESKTOP ] && echo \"$HOME/Bureau\"\n");
    fs::permissions(bin_ / "xdg-user-dir", fs::perms::owner_all);
    const std::string d = dest_.string();
    // Exec quotes the absolute target and Path holds the destination. Comment and Icon appear only
    // when their fields are set, with the icon's backslashes turned into "/". In Exec, "$" is
    // written with two backslashes before it and "%" is doubled, outside the quotes too.
    ShortcutCase cases[] = {
        {{"D", "app.exe", "", "My App", "App", ""},
         "home/Bureau/App.desktop",
         "[Desktop Entry]\nType=Application\nName=App\nComment=My App\nExec=\"" + d + "/app.exe\"\nPath=" + d + "\n"},
        {{"P", "app.exe /min", "Tools", "", "", ""},
         "home/data/applications/Tools/min.desktop",
         "[Desktop Entry]\nType=Application\nName=min\nExec=\"" + d + "/app.exe\" /min\nPath=" + d + "\n"},
        {{"t", "app.exe", "", "", "", "icons\\app.png"},
         "home/config/autostart/app.exe.desktop",
         "[Desktop Entry]\nType=Application\nName=app.exe\nExec=\"" + d + "/app.exe\"\nPath=" + d +
             "\nIcon=icons/app.png\n"},
        {{"s", "a $b%c.exe -p 50%", "A\\B", "", "x.lnk", ""},
         "home/data/applications/A/B/x.desktop",
         "[Desktop Entry]\nType=Application\nName=x\nExec=\"" + d + "/a \\\\$b%%c.exe\" -p 50%%\nPath=" + d + "\n"},
    };
    for (const ShortcutCase& c : cases) {
        actions_.make_shortcut_command(c.fields.data());
        // The whole file is compared, so any extra or reordered key fails.
        EXPECT_EQ(read_file(root_ / c.file), c.content) << c.file;
    }
}

TEST_F(SetupActionsTest, DesktopWithoutTheFolderToolIsHomeDesktop) {
    // Without the folder tool the desktop falls back to $HOME/Desktop.
    env_.set("PATH", bin_.string());  // no xdg-user-dir
    write_file(dest_ / "app.exe", "");
    const char* fields[] = {"x", "app.exe", "", "", "", ""};
    actions_.make_shortcut_command(fields);
    EXPECT_TRUE(fs::exists(home_ / "Desktop" / "app.exe.desktop"));
}

TEST_F(SetupActionsTest, ShortcutIntoAFolderThatCannotBeMadeFailsSilently) {
    // A file stands where the applications folder would be.
    write_file(home_ / "blocked", "");
    // A file stands where the data folder should be, so the applications folder cannot be made and
    // the file must stay empty and unchanged.
    env_.set("XDG_DATA_HOME", (home_ / "blocked").string());
    const char* fields[] = {"P", "app.exe", "Sub", "", "", ""};
    actions_.make_shortcut_command(fields);
    EXPECT_EQ(read_file(home_ / "blocked"), "");
    EXPECT_TRUE(fs::is_regular_file(home_ / "blocked"));
    // Fields of the full length are cut, never overrun.
    std::string huge(kScriptFieldCap - 1, 'n');
    const char* big[] = {"P", huge.c_str(), huge.c_str(), huge.c_str(), huge.c_str(), huge.c_str()};
    env_.set("XDG_DATA_HOME", (home_ / "data").string());
    actions_.make_shortcut_command(big);
    // With five full-length fields, nothing at all is created under the applications folder.
    EXPECT_FALSE(fs::exists(home_ / "data" / "applications"));
}

// ---- TempMode ---------------------------------------------------------------

TEST(SetupDecisions, TempModeQuestionForms) {
    struct Case {
        const char* value;
        const char* question;
        const char* title;
    } cases[] = {
        {"Continue?@Title", "Continue?", "Title"},
        {"Continue?,Title", "Continue?", "Title"},
        {"Line1\\nLine2", "Line1\nLine2", ""},
        {"a\\\\b@T", "a\\b", "T"},
        {"Q@", "Q", ""},
        {"@T", "", "T"},
        {"Q,T@x", "Q", "T@x"},
        {"\"x,y\",T", "x,y", "T"},
        {"Just asking", "Just asking", ""},
    };
    for (const Case& c : cases) {
        char question[kScriptValueCap], title[kScriptValueCap];
        temp_question(c.value, question, title, kScriptValueCap);
        EXPECT_STREQ(question, c.question) << c.value;
        EXPECT_STREQ(title, c.title) << c.value;
    }
}

TEST_F(SetupActionsTest, TempDestinationTakesTheFirstFreeNumber) {
    // A file holds a number just as a folder does, so 0 and 1 are taken and 2 is offered.
    fs::create_directory(temp_ / "VokSFX0");
    write_file(temp_ / "VokSFX1", "a file counts too");
    actions_.prepare_temp_destination("");
    EXPECT_EQ(window_.destinations, std::vector<std::string>{(temp_ / "VokSFX2").string()});
    EXPECT_TRUE(front_.boxes.empty());
    // Only the name is offered here, and the folder does not exist yet.
    EXPECT_FALSE(fs::exists(temp_ / "VokSFX2")) << "the folder is made at Install";
}

TEST_F(SetupActionsTest, TempModeQuestionAnswers) {
    struct Case {
        std::vector<BoxResult> answers;
        bool silent;
        bool declined;
        size_t boxes;
    } cases[] = {
        {{BoxResult::Yes}, false, false, 1},
        {{BoxResult::No}, false, true, 1},
        {{}, false, true, 1},  // closed: anything but Yes
        {{}, true, false, 0},  // the silent switch asks nothing
    };
    for (const Case& c : cases) {
        settings_.temp_declined = false;
        settings_.command_line_silent = c.silent;
        cancel_ = CancelState::Running;
        window_.ends = 0;
        front_.boxes.clear();
        front_.box_answers.assign(c.answers.begin(), c.answers.end());
        actions_.prepare_temp_destination("Extract to a temporary folder?@Setup");
        EXPECT_EQ(front_.boxes.size(), c.boxes);
        if (c.boxes) {
            // The box shows the title, a colon and the question.
            EXPECT_EQ(front_.boxes[0], "Setup: Extract to a temporary folder?");
        }
        EXPECT_EQ(settings_.temp_declined, c.declined);
        // Declining stops the run: cancel_ becomes StopRequested and the dialog is ended once.
        EXPECT_EQ(cancel_, c.declined ? CancelState::StopRequested : CancelState::Running);
        EXPECT_EQ(window_.ends, c.declined ? 1 : 0);
    }
}

TEST_F(SetupActionsTest, OnlyATemporaryDestinationIsRemoved) {
    struct Case {
        const char* folder;
        bool declined;
        bool removed;
    } cases[] = {
        {"VokSFX0", false, true},
        {"voksfx17", false, true},
        {"VokSFX3", true, false},
        {"VokSF", false, false},
        {"MyVokSFX", false, false},
    };
    for (const Case& c : cases) {
        fs::path folder = temp_ / c.folder;
        write_file(folder / "inner" / "file.txt", "x");
        // remove_temp_folder works on the current folder, so the test moves into it first.
        fs::current_path(folder);
        settings_.temp_declined = c.declined;
        actions_.remove_temp_folder();
        EXPECT_EQ(!fs::exists(folder), c.removed) << c.folder;
        // After a removal the current folder is the parent, temp_. Only a name that starts with
        // VokSFX, in any case, and is not declined is removed.
        EXPECT_EQ(fs::current_path(), c.removed ? temp_ : folder) << c.folder;
        // dest_ is restored before the cleanup, so the next case starts from a known folder.
        fs::current_path(dest_);
        fs::remove_all(folder);
    }
}

// ---- SavePath ---------------------------------------------------------------

TEST(SetupDecisions, RegistryValueNames) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\App", "C%%App"},
        {"/opt/app", "%opt%app"},
        {"a:b/c\\d", "a%b%c%d"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[kNameCap];
        registry_value_name(c.path, out, kNameCap);
        EXPECT_STREQ(out, c.name) << c.path;
    }
}

TEST_F(SetupActionsTest, RememberedDestinationIsRecalledByTheScriptPath) {
    fs::path key = home_ / "config" / "vok-sfx" / "destinations";
    settings_.save_path = true;
    std::snprintf(settings_.script_path, sizeof settings_.script_path, "%s", "C:\\App");
    actions_.remember_destination("D:\\Chosen");
    // The file sits under $XDG_CONFIG_HOME/vok-sfx. A value's backslashes are doubled.
    EXPECT_EQ(read_file(key), "C%%App=D:\\\\Chosen\n");

    std::snprintf(settings_.script_path, sizeof settings_.script_path, "%s", "/opt/other");
    actions_.remember_destination("/home/me/other=x\nInjected=1");
    std::snprintf(settings_.script_path, sizeof settings_.script_path, "%s", "C:\\App");
    actions_.remember_destination("E:\\Again");
    // "=" and newline in a value are escaped as "\\=" and "\\n", so the value cannot add a line of
    // its own. Storing C%%App again replaces its entry and puts it after the others.
    EXPECT_EQ(read_file(key), "%opt%other=/home/me/other\\=x\\nInjected\\=1\nC%%App=E:\\\\Again\n");

    char path[kNameCap] = "C:\\App";
    EXPECT_TRUE(actions_.recall_destination(path, kNameCap));
    EXPECT_STREQ(path, "E:\\Again");
    std::snprintf(path, sizeof path, "%s", "/opt/other");
    EXPECT_TRUE(actions_.recall_destination(path, kNameCap));
    EXPECT_STREQ(path, "/home/me/other=x\nInjected=1");
    std::snprintf(path, sizeof path, "%s", "Injected");
    // The escaped text was never a key of its own, so looking it up fails and the buffer is left
    // as it was.
    EXPECT_FALSE(actions_.recall_destination(path, kNameCap));
    EXPECT_STREQ(path, "Injected");
    std::snprintf(path, sizeof path, "%s", "C:\\App");
    char small[4] = "C:\\";
    EXPECT_FALSE(actions_.recall_destination(small, sizeof small));  // "C%%" is not stored
    // The key comes from the whole "C:\\App" while the answer is cut to 3 characters and a NUL.
    EXPECT_TRUE(actions_.recall_destination(path, 4));
    EXPECT_STREQ(path, "E:\\");  // cut to the buffer

    settings_.save_path = false;
    std::snprintf(path, sizeof path, "%s", "C:\\App");
    // Without SavePath nothing is recalled and the buffer is left as it was.
    EXPECT_FALSE(actions_.recall_destination(path, kNameCap));
    EXPECT_STREQ(path, "C:\\App");
}

TEST_F(SetupActionsTest, NothingIsRememberedWithoutSavePathOrScriptPath) {
    fs::path key = home_ / "config" / "vok-sfx" / "destinations";
    std::snprintf(settings_.script_path, sizeof settings_.script_path, "%s", "C:\\App");
    actions_.remember_destination("D:\\Chosen");  // no SavePath
    settings_.save_path = true;
    settings_.script_path[0] = 0;
    actions_.remember_destination("D:\\Chosen");  // no Path
    EXPECT_FALSE(fs::exists(key));
    // A key file that cannot be written leaves everything as it was.
    write_file(home_ / "config" / "vok-sfx", "a file in the way");
    std::snprintf(settings_.script_path, sizeof settings_.script_path, "%s", "C:\\App");
    actions_.remember_destination("D:\\Chosen");
    EXPECT_EQ(read_file(home_ / "config" / "vok-sfx"), "a file in the way");
}

TEST_F(SetupActionsTest, ProgramFolder) {
    char out[kNameCap];
    env_.set("VOK_SFX_PROGRAM_DIR", "/srv/programs");
    ASSERT_TRUE(actions_.program_folder(out, kNameCap));
    // A missing trailing "/" is added once, and one already present is not doubled.
    EXPECT_STREQ(out, "/srv/programs/");
    env_.set("VOK_SFX_PROGRAM_DIR", "/srv/programs/");
    ASSERT_TRUE(actions_.program_folder(out, kNameCap));
    EXPECT_STREQ(out, "/srv/programs/");
    env_.unset("VOK_SFX_PROGRAM_DIR");
    ASSERT_TRUE(actions_.program_folder(out, kNameCap));
    // With the variable unset the folder is /opt/ for root (effective uid 0), otherwise
    // $HOME/.local/opt/.
    EXPECT_EQ(std::string(out), geteuid() == 0 ? std::string("/opt/") : home_.string() + "/.local/opt/");
}

}  // namespace
}  // namespace vok
