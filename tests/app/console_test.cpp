// The console front end's questions, answered through a pseudo-terminal that
// stands in for the user's terminal on standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

}  // namespace
}  // namespace vok
