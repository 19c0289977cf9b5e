// The POSIX form of the environment expansion that script values go through.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "os/os_process.h"

namespace {

// Each test gets the variables defined anew and removed afterwards, so the cases depend neither on
// one another nor on the environment the tests start with.
class ExpandEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VOK_T_A", "alpha", 1);
        setenv("VOK_T_B", "b", 1);
        setenv("VOK_T_EMPTY", "", 1);
        setenv("VOK_T_EQ", "x=y", 1);  // the entry reads "VOK_T_EQ=x=y"
        // Unset explicitly so that the undefined-name cases hold even when the environment running
        // the tests defines this name.
        unsetenv("VOK_T_UNDEF");
    }
    void TearDown() override {
        for (const char* n : {"VOK_T_A", "VOK_T_B", "VOK_T_EMPTY", "VOK_T_EQ"}) unsetenv(n);
    }

    // Expands into a buffer of `cap` bytes followed by guard bytes that must
    // stay untouched.
    static std::string expand(const char* src, int cap, bool* whole) {
        // The 16 guard bytes past `cap` start as 0x7f; any write beyond the buffer changes one of
        // them and fails the check below.
        std::vector<char> buf(static_cast<size_t>(cap) + 16, '\x7f');
        *whole = vok::os::expand_environment(src, buf.data(), cap);
        for (size_t i = static_cast<size_t>(cap); i < buf.size(); i++)
            EXPECT_EQ(buf[i], '\x7f') << "written beyond the buffer at " << i << " for " << src;
        // Only the first `cap` bytes are searched for the terminator, so a result that is not
        // terminated inside the buffer fails instead of being read from the guard bytes.
        std::string out(buf.data(), static_cast<size_t>(cap));
        size_t end = out.find('\0');
        EXPECT_NE(end, std::string::npos) << "not terminated: " << src;
        return out.substr(0, end);
    }
};

// Every result fits easily in 256 bytes, so `whole` must be true in each case; only defined names
// between a pair of % signs are replaced.
TEST_F(ExpandEnvironment, ReplacesDefinedNamesAndKeepsTheRest) {
    struct Case {
        const char* src;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"%VOK_T_A%", "alpha"},
        {"x%VOK_T_A%y", "xalphay"},
        {"%VOK_T_A%%VOK_T_B%", "alphab"},               // adjacent
        {"%VOK_T_A%\\%VOK_T_A%", "alpha\\alpha"},
        {"%VOK_T_EMPTY%|", "|"},                         // defined, empty
        {"%VOK_T_UNDEF%", "%VOK_T_UNDEF%"},              // undefined: as written
        {"a%VOK_T_UNDEF%b%VOK_T_B%", "a%VOK_T_UNDEF%bb"},
        {"%VOK_T_UNDEF%VOK_T_B%", "%VOK_T_UNDEF%VOK_T_B%"},  // the closing % is not reused as an opening one
        {"%vok_t_a%", "%vok_t_a%"},                      // names are exact on POSIX
        {"%VOK_T_%", "%VOK_T_%"},                        // a prefix of a name is not the name
        {"%VOK_T_EQ=x%", "%VOK_T_EQ=x%"},                // no name holds "="
        {"%VOK_T_EQ%", "x=y"},
        {"50% off", "50% off"},                          // lone %
        {"%", "%"},
        {"%VOK_T_A", "%VOK_T_A"},
        {"%%", "%%"},                                    // empty name
        {"a%%b", "a%%b"},
        {"%%VOK_T_A%", "%%VOK_T_A%"},                    // "%%" is an (empty) name; then a lone %
        {"%VOK_T_A%%", "alpha%"},
    };
    for (const Case& c : cases) {
        bool whole = false;
        EXPECT_EQ(expand(c.src, 256, &whole), c.expected) << c.src;
        EXPECT_TRUE(whole) << c.src;
    }
}

// The capacity counts the terminator: "alpha" needs 6 bytes, so a cap of 5 gives "alph" and
// reports the cut, and a cap of 1 leaves only the NUL.
TEST_F(ExpandEnvironment, CutsAtTheBufferAndSaysSo) {
    struct Case {
        const char* src;
        int cap;
        const char* expected;
        bool whole;
    };
    const Case cases[] = {
        {"%VOK_T_A%", 6, "alpha", true},  // exactly fits
        {"%VOK_T_A%", 5, "alph", false},
        {"%VOK_T_A%", 1, "", false},
        {"", 1, "", true},
        {"%VOK_T_UNDEF%", 5, "%VOK", false},
        {"abc%", 4, "abc", false},
        {"abc%", 5, "abc%", true},
        {"%VOK_T_A%%VOK_T_A%", 8, "alphaal", false},
        {"xy%VOK_T_B%", 3, "xy", false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected flag proves that the call itself set it.
        bool whole = !c.whole;
        EXPECT_EQ(expand(c.src, c.cap, &whole), c.expected) << c.src << " in " << c.cap;
        EXPECT_EQ(whole, c.whole) << c.src << " in " << c.cap;
    }
}

// A 4096-byte buffer holds "<", then 4094 bytes of the value, then the NUL; the closing ">" never
// fits.
TEST_F(ExpandEnvironment, LongValuesAndLongNamesStayWithinTheBuffer) {
    std::string big(100000, 'v');
    setenv("VOK_T_BIG", big.c_str(), 1);
    bool whole = true;
    std::string expected = "<";
    expected.append(big, 0, 4094);
    EXPECT_EQ(expand("<%VOK_T_BIG%>", 4096, &whole), expected);
    EXPECT_FALSE(whole);
    unsetenv("VOK_T_BIG");

    // The 50000-character name is undefined, so it is copied as written and cut at 4095
    // characters.
    std::string long_name = "%" + std::string(50000, 'N') + "%";
    EXPECT_EQ(expand(long_name.c_str(), 4096, &whole), long_name.substr(0, 4095));
    EXPECT_FALSE(whole);
}

// A capacity of 0 leaves no room even for the terminator, so the call must report a cut and leave
// the one byte untouched.
TEST(ExpandEnvironmentBadArguments, NoRoomMeansNoWrite) {
    char c = 'z';
    EXPECT_FALSE(vok::os::expand_environment("abc", &c, 0));
    EXPECT_EQ(c, 'z');
}

}  // namespace
