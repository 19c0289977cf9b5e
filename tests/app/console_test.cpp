// The console front end's questions, answered through a pseudo-terminal that
// stands in for the user's terminal on standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ui/console/console_front_end.h"

namespace vok {
namespace {

// Standard input becomes the terminal side of a new pseudo-terminal while the
// object lives; the test types on the other side.
class FakeTerminal {
public:
    FakeTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        saved_stdin_ = dup(0);
        ok_ = slave_ >= 0 && saved_stdin_ >= 0 && dup2(slave_, 0) == 0;
        clearerr(stdin);
    }
    ~FakeTerminal() {
        if (saved_stdin_ >= 0) dup2(saved_stdin_, 0), close(saved_stdin_);
        clearerr(stdin);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return ok_; }
    // Types `text` now (a question read with echo keeps what was typed ahead).
    void type(const char* text) {
        ssize_t n = write(master_, text, strlen(text));
        (void)n;
    }
    // Types `text` once the program reads with echo off (a password prompt
    // discards what was typed before it).
    void type_when_echo_is_off(const char* text) {
        for (int i = 0; i < 5000; i++) {
            termios t{};
            if (tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ECHO)) break;
            usleep(1000);
        }
        ssize_t n = write(master_, text, strlen(text));
        (void)n;
    }

private:
    int master_ = -1, slave_ = -1, saved_stdin_ = -1;
    bool ok_ = false;
};

// An empty password confirmed with Enter is "no password", not a cancel.
TEST(ConsolePrompts, EmptyPasswordIsNoCancel) {
    {
        FakeTerminal term;
        ASSERT_TRUE(term.ok());
        ConsoleFrontEnd console;
        char password[128] = "stale";
        std::thread user([&] { term.type_when_echo_is_off("\n"); });
        bool given = console.ask_password("a.txt", password, sizeof password);
        user.join();
        EXPECT_TRUE(given);
        EXPECT_STREQ(password, "");
    }
    {
        FakeTerminal term;
        ASSERT_TRUE(term.ok());
        ConsoleFrontEnd console;
        char password[128] = {};
        std::thread user([&] { term.type_when_echo_is_off("secret\n"); });
        EXPECT_TRUE(console.ask_password("a.txt", password, sizeof password));
        user.join();
        EXPECT_STREQ(password, "secret");
    }
}

// The questions of message boxes are asked on a terminal; the first choice
// needs its letter, anything else is the safe answer.
TEST(ConsolePrompts, MessageBoxQuestions) {
    struct Case {
        BoxKind kind;
        const char* typed;
        BoxResult expected;
    };
    const Case cases[] = {
        {BoxKind::YesNo, "y\n", BoxResult::Yes},        {BoxKind::YesNo, "Y\n", BoxResult::Yes},
        {BoxKind::YesNo, "\n", BoxResult::No},          {BoxKind::YesNo, "n\n", BoxResult::No},
        {BoxKind::RetryCancel, "r\n", BoxResult::Retry}, {BoxKind::RetryCancel, "x\n", BoxResult::Cancel},
        {BoxKind::OkCancel, "o\n", BoxResult::Ok},       {BoxKind::OkCancel, "\n", BoxResult::Cancel},
        {BoxKind::Ok, "", BoxResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FakeTerminal term;
        ASSERT_TRUE(term.ok());
        term.type(c.typed);
        ConsoleFrontEnd console;
        EXPECT_EQ(console.message_box("Go on?", "Title", c.kind, BoxIcon::Question), c.expected);
    }
}

// Standard error goes to a file while the object lives; text() reads it.
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        std::snprintf(path_, sizeof path_, "/tmp/vok_console_XXXXXX");
        int fd = mkstemp(path_);
        if (fd >= 0) dup2(fd, 2), close(fd);
    }
    ~CapturedStderr() {
        restore();
        unlink(path_);
    }
    std::string text() {
        restore();
        std::string r;
        if (FILE* f = std::fopen(path_, "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
            std::fclose(f);
        }
        return r;
    }

private:
    void restore() {
        std::fflush(stderr);
        if (saved_ >= 0) dup2(saved_, 2), close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    char path_[64] = {};
};

// The replace question on a terminal: one letter per answer (A and N are the
// answers for all files, so case matters), r asks for the new name, anything
// else (or an empty new name) asks again.
TEST(ConsolePrompts, ReplaceQuestion) {
    struct Case {
        const char* typed;
        ReplaceAnswer expected;
        const char* new_name;
        int questions;
    };
    const Case cases[] = {
        {"y\n", ReplaceAnswer::Yes, "", 1},          {"n\n", ReplaceAnswer::No, "", 1},
        {"A\n", ReplaceAnswer::YesToAll, "", 1},     {"N\n", ReplaceAnswer::NoToAll, "", 1},
        {"c\n", ReplaceAnswer::Cancel, "", 1},       {"r\nnew.txt\n", ReplaceAnswer::Rename, "new.txt", 1},
        {"x\ny\n", ReplaceAnswer::Yes, "", 2},       {"a\nN\n", ReplaceAnswer::NoToAll, "", 2},
        {"r\n\nn\n", ReplaceAnswer::No, "", 2},       {"r\nsub\\b.txt\n", ReplaceAnswer::Rename, "sub\\b.txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FakeTerminal term;
        ASSERT_TRUE(term.ok());
        term.type(c.typed);
        ConsoleFrontEnd console;
        char new_name[1024] = {};
        CapturedStderr err;
        ReplaceAnswer a = console.ask_replace("dir/f.txt", FileFacts{5, 0}, FileFacts{7, 0}, new_name);
        std::string said = err.text();
        EXPECT_EQ(a, c.expected);
        if (a == ReplaceAnswer::Rename) {
            EXPECT_STREQ(new_name, c.new_name);
        }
        EXPECT_NE(said.find("dir/f.txt already exists (5 bytes)."), std::string::npos) << said;
        size_t asked = 0;
        for (size_t at = 0; (at = said.find("[y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel: ", at)) != std::string::npos;
             at++)
            asked++;
        EXPECT_EQ(asked, static_cast<size_t>(c.questions)) << said;
    }
}

}  // namespace
}  // namespace vok
