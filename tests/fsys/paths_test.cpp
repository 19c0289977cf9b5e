/*
 * Tests the fsys path helpers: splitting off names, extensions and roots, cutting archive names
 * down to a part that stays inside its target folder, device-name and invalid-character checks,
 * version suffixes, and the naming of successive volumes. Most tests run a table of inputs and
 * expected outputs through one function and stream the input into the failure message, so a
 * failing row names itself. Where a char16_t overload exists, the ASCII rows are widened byte by
 * byte and must give the same result. The DoubleBytePaths fixture switches the global double-byte
 * table on for its tests and restores it afterwards, so those byte walks must step over trail
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "fsys/paths.h"
#include "fsys/text_encoding.h"

namespace vok {
namespace {

// Wraps the char overload in a std::string so EXPECT_EQ compares text; comparing the returned
// pointers would compare addresses.
std::string name_of(const char* path) { return point_to_name(path); }

// Both separators end a folder, a drive colon also ends the root ("C:file" gives "file"), and a
// trailing separator leaves an empty name.
TEST(Paths, PointToName) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\dir\\file.txt", "file.txt"}, {"dir/sub/file", "file"}, {"C:", ""},   {"C:file", "file"},
        {"dir\\", ""},                     {"file", "file"},         {"", ""},     {"a\\b/c", "c"},
        {"\\\\srv\\share", "share"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_of(c.path), c.name) << c.path;
    // The char16_t overload keeps the same rules; wrapping in std::u16string compares contents,
    // not pointers.
    EXPECT_EQ(std::u16string(point_to_name(u"C:\\dir\\f")), u"f");
    EXPECT_EQ(std::u16string(point_to_name(u"C:f")), u"f");
    EXPECT_EQ(std::u16string(point_to_name(u"d/")), u"");
    EXPECT_EQ(std::u16string(point_to_name(u"plain")), u"plain");
}

TEST(Paths, ExtensionLastCharAndWildcards) {
    // Only the name part is searched, from its last dot, so "a.b.txt" gives ".txt" and a trailing
    // dot gives "." rather than null.
    EXPECT_STREQ(point_to_ext("a.b.txt"), ".txt");
    EXPECT_EQ(point_to_ext("dir.x\\name"), nullptr);  // dots in folders do not count
    EXPECT_STREQ(point_to_ext("dir.x\\name."), ".");
    // The rows show a case-insensitive match against the final extension only; a bare "exe" has no
    // dot and so no extension.
    EXPECT_TRUE(ext_is("Setup.EXE", "exe"));
    EXPECT_FALSE(ext_is("setup.exe.bak", "exe"));
    EXPECT_FALSE(ext_is("exe", "exe"));
    const char t[] = "abc";
    // For "abc" the result is the 'c' at offset 2; for an empty string it is the string itself,
    // never one before it.
    EXPECT_EQ(point_to_last_char(t), t + 2);
    const char e[] = "";
    EXPECT_EQ(point_to_last_char(e), e);
    // The wide name decides only when it is non-null and non-empty; u"" falls back to the narrow
    // name, and two nulls give false.
    EXPECT_TRUE(has_wildcards("a*", nullptr));
    EXPECT_TRUE(has_wildcards("plain", u"wi?d"));
    EXPECT_FALSE(has_wildcards("a*", u"plain"));  // the wide name decides when given
    EXPECT_TRUE(has_wildcards("a?", u""));
    EXPECT_FALSE(has_wildcards(nullptr, nullptr));
}

TEST(Paths, CopyPathPartRemoveNameRoot) {
    char out[kNameCap];
    // The copy keeps everything up to and including the last separator, and nothing when there is
    // none.
    copy_path_part("C:\\a\\b.txt", out);
    EXPECT_STREQ(out, "C:\\a\\");
    copy_path_part("bare", out);
    EXPECT_STREQ(out, "");
    char small[4];
    // A 4-byte buffer holds three characters and the terminator, so "abc\\def\\" is cut to "abc".
    copy_path_part("abc\\def\\x", small, sizeof small);  // cut to the buffer
    EXPECT_STREQ(small, "abc");

    const struct {
        const char* path;
        const char* after;
    } removes[] = {{"C:\\a\\b", "C:\\a"}, {"C:\\a", "C:\\"}, {"\\a", "\\"}, {"a\\b", "a"}, {"a", ""}, {"C:a", "C:"}};
    for (const auto& c : removes) {
        char buf[kNameCap];
        std::strcpy(buf, c.path);
        remove_name(buf);
        EXPECT_STREQ(buf, c.after) << c.path;
    }

    const struct {
        const char* path;
        const char* root;
    } roots[] = {{"c:\\x", "c:\\"},           {"D:rel", "D:\\"},     {"\\\\srv\\share\\dir", "\\\\srv\\share\\"},
                 {"\\\\srv\\share", "\\\\srv\\share"}, {"\\\\srv", ""}, {"\\dir", ""}, {"1:\\x", ""}, {"rel", ""}};
    for (const auto& c : roots) {
        get_path_root(c.path, out);
        EXPECT_STREQ(out, c.root) << c.path;
    }
}

// As the rows show, drive and UNC prefixes and leading separators go, and everything up to and
// including the last parent reference is dropped, not just one level: "a\\..\\..\\b.txt" keeps
// "b.txt".
TEST(SafeRelativeName, Table) {
    const struct {
        const char* name;
        const char* kept;
    } cases[] = {
        {"C:\\dir\\a.txt", "dir\\a.txt"},
        {"\\\\srv\\share\\a.txt", "a.txt"},
        {"a\\..\\..\\b.txt", "b.txt"},
        {"..\\..\\x", "x"},
        {"..\\x", "x"},
        {"/abs/x", "abs/x"},
        {"..", ""},
        {"dir\\..", ""},
        {"a/../../b", "b"},
        {"a\\../..//b", "b"},
        {"C:..\\x", "x"},
        {"C:\\\\srv\\share\\x", "x"},
        {"\\\\srv", "srv"},
        {".name", ".name"},
        {"./name", "name"},
        {"...\\x", "x"},
        {"\\.\\.\\", ""},
        {"./.", "."},
        {"d:/x/./y", "x/./y"},
        {"", ""},
        // Components of dots and spaces with two dots or more name the parent
        // on Windows (trailing dots and spaces are dropped there).
        {"a\\...\\...\\b.txt", "b.txt"},
        {"a\\.. \\.. \\b.txt", "b.txt"},
        {"a/. ./b.txt", "b.txt"},
        {".. \\b.txt", "b.txt"},
        {"C:.. \\b.txt", "b.txt"},
        {"C:\\. . .\\b.txt", "b.txt"},
        {"dir\\...", ""},
        {"dir\\.. ", ""},
        {"dir\\x\\..", ""},
        // One dot, or other characters, keep a component.
        {"a\\ .\\b", "a\\ .\\b"},
        {"a\\.", "a\\."},
        {"a\\..b\\c", "a\\..b\\c"},
        {"a\\b..\\c", "a\\b..\\c"},
        {"trail. \\x.", "trail. \\x."},
    };
    for (const auto& c : cases) {
        char out[kNameCap];
        // The returned pointer must point at the same text written to out.
        const char* kept = safe_relative_name(c.name, out);
        EXPECT_STREQ(out, c.kept) << c.name;
        EXPECT_STREQ(kept, c.kept) << c.name;
        // The UTF-16 variant agrees.
        std::u16string wide(c.name, c.name + std::strlen(c.name));
        char16_t wout[kNameCap];
        safe_relative_name(wide.c_str(), wout);
        EXPECT_EQ(std::u16string(wout), std::u16string(c.kept, c.kept + std::strlen(c.kept))) << c.name;
    }
}

TEST(SafeRelativeName, InPlaceAndLongNames) {
    char buf[kNameCap] = "C:\\dir\\file";
    // Input and output may be the same buffer.
    const char* kept = safe_relative_name(buf, buf);
    EXPECT_STREQ(buf, "dir\\file");
    EXPECT_EQ(kept, buf + 3);
    static char longname[4096];
    std::memset(longname, 'x', 3000);
    longname[3000] = 0;
    char out[kNameCap];
    safe_relative_name(longname, out);
    // A 3000-character name is cut to kNameCap - 1 characters plus the terminator, so out never
    // overflows.
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(kNameCap - 1));
}

// Whatever the archive holds, the kept part never climbs out of the folder
// it is placed in.
TEST(SafeRelativeName, RandomNamesStayInside) {
    // Separators, dot, colon, a letter and a space are enough to form drives, UNC prefixes and dot
    // components; the fixed seed makes every run draw the same names.
    const char alphabet[] = "\\/.:a ";
    std::mt19937 rng(42);
    for (int round = 0; round < 40000; round++) {
        char name[24];
        // Lengths 0 to 15 leave room for the terminator in name[24].
        int len = static_cast<int>(rng() % 16);
        for (int i = 0; i < len; i++) name[i] = alphabet[rng() % 6];
        name[len] = 0;
        char out[kNameCap];
        safe_relative_name(name, out);
        std::string s(out);
        // A result starting with a separator, or holding a drive colon at offset 1, would escape
        // the folder it is placed in.
        ASSERT_FALSE(!s.empty() && is_path_sep(s[0])) << name << " -> " << s;
        ASSERT_FALSE(s.size() >= 2 && s[1] == ':') << name << " -> " << s;
        ASSERT_FALSE(s.size() >= 2 && s[0] == '\\' && s[1] == '\\') << name << " -> " << s;
        // No component, the last one included, is made of dots and spaces
        // with two dots or more: none can name a folder above.
        size_t start = 0;
        // The loop runs to i == s.size() so the last component, which has no separator after it,
        // is checked too.
        for (size_t i = 0; i <= s.size(); i++) {
            if (i < s.size() && !is_path_sep(s[i])) continue;
            std::string part = s.substr(start, i - start);
            // For example ". ." has only dots and spaces with two dots and must not appear, while
            // " ." with one dot is allowed.
            bool dots_spaces = !part.empty() && part.find_first_not_of(". ") == std::string::npos;
            ASSERT_FALSE(dots_spaces && std::count(part.begin(), part.end(), '.') >= 2) << name << " -> " << s;
            start = i + 1;
        }
        // Only separators and dots: nothing that names a folder above.
        if (s.find_first_not_of("\\/.") == std::string::npos) {
            // Such a result may hold no separator: "." passes, "./." would fail.
            ASSERT_EQ(s.find_first_of("\\/"), std::string::npos) << name << " -> " << s;
        }
    }
}

// As the rows show, the part before the first dot of any component is matched case-insensitively,
// trailing spaces ignored ("Aux .txt"); COM and LPT need one digit from 1 to 9, and "x.con" or
// ".nul" do not count.
TEST(NameChecks, DeviceNames) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"CON", true},          {"con", true},         {"nul.txt", true},     {"NUL.tar.gz", true},
        {"COM1", true},         {"lpt9", true},        {"Aux .txt", true},    {"prn.", true},
        {"sub\\aux.txt", true}, {"con/x.txt", true},   {"a\\CONOUT$", true},  {"conin$.log", true},
        {"CONSOLE", false},     {"icon", false},       {"COM0", false},       {"LPT10", false},
        {"COM", false},         {"nul_x", false},      {"x.con", false},      {"a\\bcon\\c", false},
        {"", false},            {"lpt", false},        {"COMA", false},       {".nul", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_device(c.name), c.device) << c.name;
        std::u16string wide(c.name, c.name + std::strlen(c.name));
        EXPECT_EQ(names_device(wide.c_str()), c.device) << c.name;
    }
}

// The rows reject empty names, wildcard, redirect and quote characters and bytes below 0x20, and
// accept a colon only at the first two offsets ("c:x", ":" and "a:" but not "ab:c"); high bytes
// pass.
TEST(NameChecks, IsValidName) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"c:x", true},    {"ab:c", false}, {"file.txt", true}, {"", false},      {"a?b", false},
                 {"a*", false},    {"a<b", false},  {"a>b", false},     {"a|b", false},   {"a\"b", false},
                 {"tab\tx", false}, {"x\x1F", false}, {"\xC3\xA9", true}, {":", true},    {"a:", true},
                 {"dir\\f", true}};
    for (const auto& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
}

// Strict mode turns every listed character into '_'; non-strict only '?', '*' and ':'; a drive
// colon at offset 1 is kept in both.
TEST(NameChecks, FixInvalidChars) {
    const struct {
        const char* name;
        bool strict;
        const char* fixed;
    } cases[] = {
        {"a?b*c<d>e|f\"g\x01h:i", true, "a_b_c_d_e_f_g_h_i"},
        {"a?b*c<d>e|f\"g\x01h:i", false, "a_b_c<d>e|f\"g\x01h_i"},
        {"C:\\dir:x", true, "C:\\dir_x"},
        {"C:", false, "C:"},
    };
    for (const auto& c : cases) {
        char buf[kNameCap];
        std::strcpy(buf, c.name);
        fix_invalid_chars(buf, c.strict);
        EXPECT_STREQ(buf, c.fixed) << c.name << " strict " << c.strict;
    }
}

TEST(NameChecks, SlashesToBackslashes) {
    char name[kNameCap] = "a/b/c";
    char out[kNameCap];
    // With a buffer the result goes there and name is untouched; "a\\b\\c" needs 6 bytes so a
    // 5-byte buffer gives ""; a null buffer converts in place and returns name.
    EXPECT_EQ(slashes_to_backslashes(name, out, kNameCap), out);
    EXPECT_STREQ(out, "a\\b\\c");
    EXPECT_STREQ(name, "a/b/c");
    char tiny[5];
    EXPECT_STREQ(slashes_to_backslashes(name, tiny, 5), "");  // does not fit
    EXPECT_EQ(slashes_to_backslashes(name, nullptr, 0), name);
    EXPECT_STREQ(name, "a\\b\\c");
}

TEST(VersionSuffix, ParseAndCut) {
    char name[kNameCap] = "file.txt;12";
    char16_t wide[kNameCap] = u"file.txt;7";
    // The narrow name's suffix wins over the wide one (12, not 7); passing true also cuts both
    // names at the ';'.
    EXPECT_EQ(parse_version_suffix(name, wide, false), 12u);
    EXPECT_STREQ(name, "file.txt;12");
    EXPECT_EQ(parse_version_suffix(name, wide, true), 12u);
    EXPECT_STREQ(name, "file.txt");
    EXPECT_EQ(std::u16string(wide), u"file.txt");

    char a[kNameCap] = "plain";
    char16_t w[kNameCap] = u"x;3z";
    // With no ';' in the narrow name the wide one is read, digits up to the first non-digit, so
    // "3z" gives 3.
    EXPECT_EQ(parse_version_suffix(a, w, true), 3u);  // from the wide name
    EXPECT_EQ(std::u16string(w), u"x");
    char b[kNameCap] = "a;b;-5";
    // The text after the last ';' has no digits, so the result is 0, yet the name is still cut
    // there.
    EXPECT_EQ(parse_version_suffix(b, nullptr, true), 0u);  // no sign
    EXPECT_STREQ(b, "a;b");
}

// The volume number is counted up with carry, widening past 9 or 99 and keeping zero padding ("09"
// to "10"), and the extension becomes ".vok".
TEST(VolumeNames, NewStyleSequence) {
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"a.part01.vok", "a.part02.vok"}, {"a.part9.exe", "a.part10.vok"},  {"a.part19.vok", "a.part20.vok"},
        {"a.part99.vok", "a.part100.vok"}, {"vol1.part2of3.vok", "vol1.part3of3.vok"},
        {"dir.1\\a.part1.sfx", "dir.1\\a.part2.vok"}, {"setup.part1.exe", "setup.part2.vok"},
        {"setup.part2.vok", "setup.part3.vok"}, {"name.part09.vok", "name.part10.vok"},
        // No digit at all: nothing to count up; only the extension is normalised.
        {"setup.vok", "setup.vok"}, {"setup.exe", "setup.vok"}, {"setup", "setup.vok"},
        // Digits in folder names are never counted up.
        {"tmp/x8y/loop.vok", "tmp/x8y/loop.vok"}, {"v1.2\\set.part1.vok", "v1.2\\set.part2.vok"},
        {"d9/99.vok", "d9/100.vok"},
    };
    for (const auto& c : cases) {
        char buf[kNameCap];
        std::strcpy(buf, c.from);
        next_volume_name(buf, false);
        EXPECT_STREQ(buf, c.to) << c.from;
    }
    char buf[kNameCap] = "x.part1.vok";
    // Eleven steps from part1 reach part12, crossing the change from one digit to two.
    for (int i = 0; i < 11; i++) next_volume_name(buf, false);
    EXPECT_STREQ(buf, "x.part12.vok");
}

// The extension first becomes "v00", then its last two digits count up; the rows show that
// overflow moves the first character on ("v99" to "w00", "999" to "A00").
TEST(VolumeNames, OldStyleSequence) {
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"setup.exe", "setup.v00"}, {"setup.vok", "setup.v00"}, {"setup.v00", "setup.v01"}, {"setup.v09", "setup.v10"},
        {"setup.v99", "setup.w00"}, {"setup.999", "setup.A00"}, {"setup", "setup.v00"},     {"setup.", "setup.v00"},
    };
    for (const auto& c : cases) {
        char buf[kNameCap];
        std::strcpy(buf, c.from);
        next_volume_name(buf, true);
        EXPECT_STREQ(buf, c.to) << c.from;
    }
}

TEST(VolumeNames, NumberPositionAndBufferLimit) {
    char a[] = "a.part07.vok";
    // Each offset is the last digit of the first digit run after the last dot of the name part:
    // '7' at 7, '3' at 10, '2' (not the "of3" digit) at 9, and, with no such dot, '1' at 1 in
    // "x1".
    EXPECT_EQ(volume_number_position(a) - a, 7);
    char b[] = "name2.part3x.vok";
    EXPECT_EQ(volume_number_position(b) - b, 10);
    char c[] = "vol1.part2of3.vok";
    EXPECT_EQ(volume_number_position(c) - c, 9);
    char d[] = "x1.vok";  // no dot before the number in the name part
    EXPECT_EQ(volume_number_position(d) - d, 1);

    // Never beyond the buffer it is given.
    char small[12] = "a.part9.vok";
    // Twelve bytes hold "a.part9.vok" and its terminator exactly; "a.part10.vok" needs 13, so the
    // name is left as it was.
    next_volume_name(small, false, sizeof small);
    EXPECT_STREQ(small, "a.part9.vok");  // part10 needs one byte more: left as it was
    char room[13] = "a.part9.vok";
    next_volume_name(room, false, sizeof room);
    EXPECT_STREQ(room, "a.part10.vok");
}

// Copies the global table before changing it and writes the copy back in TearDown, so the
// double-byte setting does not leak into later tests.
class DoubleBytePaths : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = dbcs_table();
        // Sets the lead flag for two byte ranges and turns double-byte walking on.
        for (int b = 0; b < 256; b++) dbcs_table().lead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        dbcs_table().double_byte = true;
    }
    void TearDown() override { dbcs_table() = saved_; }
    DbcsTable saved_;
};

// 0x95 0x5C is one character whose trail byte is a backslash.
TEST_F(DoubleBytePaths, TrailBytesAreNotSeparators) {
    // The last backslash byte is a trail byte, so the name starts right after "dir\\".
    EXPECT_EQ(name_of("dir\\\x95\\"), "\x95\\");
    EXPECT_EQ(point_to_ext("a\x95."), nullptr);  // 0x95 0x2E is one character
    char buf[kNameCap] = "d\\\x95\\";
    // The two-byte character is the whole name, so removing it and the separator before it leaves
    // "d".
    remove_name(buf);
    EXPECT_STREQ(buf, "d");
    char fix[kNameCap] = "\x95?a?";  // 0x95 0x3F is one character: its trail byte stays
    fix_invalid_chars(fix, false);
    EXPECT_STREQ(fix, "\x95?a_");
    char slashes[kNameCap] = "\x95/a/";
    slashes_to_backslashes(slashes, nullptr, 0);
    EXPECT_STREQ(slashes, "\x95/a\\");
    const char last[] = "ab\x95\\";
    // The last character is the two-byte one starting at offset 2, not its trail byte.
    EXPECT_EQ(point_to_last_char(last), last + 2);
}

}  // namespace
}  // namespace vok
