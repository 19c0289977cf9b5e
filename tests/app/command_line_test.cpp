// The module's command line: the tail handed on and the silent switch.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace vok {
namespace {

// One command line, the tail that parse_command_line should hand on for it and whether it should
// find the silent switch.
struct Case {
    const char* line;
    const char* tail;
    bool silent;
};

// The cases show the rules: the tail follows the program's name, quoted or not; /s or -s in either
// case counts only as its own word or right after another switch (/x/s), never inside quotes,
// after a letter or with letters following; an unclosed quote gives an empty tail.
TEST(CommandLine, TailAndSilentSwitch) {
    const Case cases[] = {
        {"setup.exe /s", " /s", true},
        {"\"C:\\a b\\setup.exe\" /S", " /S", true},
        {"setup.exe -s", " -s", true},
        {"setup.exe /x -s", " /x -s", true},
        {"setup.exe /x a-s", " /x a-s", false},
        {"setup.exe /x/s", " /x/s", true},
        {"setup.exe /sa", " /sa", false},
        {"setup.exe /d \"-s\"", " /d \"-s\"", false},
        {"setup.exe /d \"/s\"", " /d \"/s\"", false},
        {"\"C:\\setup.exe /s", "", false},
        {"setup.exe -s /x", " -s /x", true},
        {"C:/tools/setup.exe /s", "/tools/setup.exe /s", true},
        {"setup.exe    ", "", false},
        {"setup.exe", "", false},
        {"setup.exe -S", " -S", true},
        {"setup.exe x-s", " x-s", false},
        {"\"setup.exe\"", "", false},
        {"\"setup.exe\" \"a b\" /s", " \"a b\" /s", true},
    };
    for (const Case& c : cases) {
        CommandLine r = parse_command_line(c.line);
        EXPECT_STREQ(r.tail, c.tail) << c.line;
        EXPECT_EQ(r.silent, c.silent) << c.line;
    }
}

// The tail is cut to kTailCap - 1 characters, so the trailing " /s" is lost.
TEST(CommandLine, LongTailIsCutNotOverflowed) {
    std::string line = "setup.exe " + std::string(5000, 'x') + " /s";
    CommandLine r = parse_command_line(line.c_str());
    EXPECT_EQ(std::string(r.tail).size(), static_cast<size_t>(kTailCap - 1));
    EXPECT_FALSE(r.silent);  // the switch was cut off with the tail
}

}  // namespace
}  // namespace vok
