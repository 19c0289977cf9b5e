/*
 * Checks name selection: wildcard_match on plain texts, match_name with its folder modes and
 * reserved names, and NameList, which stores narrow names each with an optional wide twin. It also
 * checks select_file, which weighs a FileMasks' masks, exclusions and inclusions against one name.
 * The lists are filled with add, read from rewind onward through next, next_text or next_copy, and
 * emptied with clear.
 */
#include <gtest/gtest.h>

#include <string>

#include "fsys/masks.h"
#include "fsys/name_list.h"

namespace vok {
namespace {

// Matching here follows DOS habits. "*." takes names without an extension (readme and readme. both
// match, a.b does not), and "*.*" or "readme.*" also take a name with no dot. An empty mask
// matches only an empty name, and ? needs exactly one character.
TEST(WildcardMatch, IgnoringCase) {
    const struct {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.TXT", "a.txt", true},      {"*.txt", "a.txt.bak", false}, {"*.txt", "a.b.txt", true},
        {"*.", "readme", true},        {"*.", "readme.", true},       {"*.", "a.b", false},
        {"?", "", false},              {"a*", "a", true},             {"*.*", "readme", true},
        {"readme.*", "readme", true},  {"readme.txt", "readme", false}, {"*", "", true},
        {"", "", true},                {"", "a", false},              {"a?c", "ABC", true},
        {"a?c", "ac", false},          {"*b*", "abc", true},          {"*x*", "abc", false},
        {"*.t?t", "a.TXT", true},      {"*.txt", "txt", false},       {"*.txt", ".txt", true},
        {"*a", "bba", true},           {"**", "x", true},             {"a.b.*", "a.b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.mask, c.name, false), c.match) << c.mask << " ~ " << c.name;
}

// The third argument true makes letters compare by case.
TEST(WildcardMatch, CaseSensitive) {
    EXPECT_FALSE(wildcard_match("*.TXT", "a.txt", true));
    EXPECT_TRUE(wildcard_match("*.txt", "a.txt", true));
    EXPECT_FALSE(wildcard_match("A?", "ab", true));
    EXPECT_TRUE(wildcard_match("A?", "Ab", true));
}

// The two separators count alike ("dir/file" matches the folder mask "dir"). The prefix rule needs
// a separator after the folder, so "dir" does not reach "dir2\file".
TEST(MatchName, ModesAndFolderRules) {
    const uint32_t cs = kMatchCaseSensitive;
    const struct {
        const char* mask;
        const char* name;
        uint32_t mode;
        bool match;
    } cases[] = {
        // names_only: folders are not looked at.
        {"*.txt", "dir\\a.txt", names_only, true},
        {"x\\*.txt", "y\\a.txt", names_only, true},
        // The prefix rule: a mask naming a folder matches everything below it.
        {"dir", "DIR\\sub\\file", path_prefix, true},
        {"dir", "dir/file", subpaths, true},
        {"dir", "dir\\file", exact_path, false},
        {"dir", "dir2\\file", path_prefix, false},
        {"dir", "DIR\\file", path_prefix | cs, false},
        // The folder-equals rule.
        {"dir\\", "dir\\file", exact_path, true},
        // Equal folders for path_prefix and exact_path.
        {"dir\\*.txt", "dir\\a.txt", exact_path, true},
        {"dir\\*.txt", "dir\\sub\\a.txt", exact_path, false},
        {"*.txt", "dir\\a.txt", path_prefix, false},
        // subpaths: the name's folder begins with the mask's folder.
        {"dir\\*.txt", "dir\\sub\\a.txt", subpaths, true},
        {"dir\\a.txt", "dir\\sub\\a.txt", subpaths, true},
        {"other\\*.txt", "dir\\a.txt", subpaths, false},
        {"*.txt", "dir\\sub\\a.txt", subpaths, true},
        // A wildcard in the mask's folder: the whole texts are matched.
        {"d*\\a.txt", "dir\\a.txt", subpaths, true},
        {"d*\\a.txt", "xdir\\a.txt", wild_subpaths, false},
        // wild_subpaths: a mask without wildcards needs equal folders.
        {"dir\\a.txt", "dir\\sub\\a.txt", wild_subpaths, false},
        {"dir\\a.txt", "dir\\a.txt", wild_subpaths, true},
        {"dir\\*.txt", "dir\\sub\\a.txt", wild_subpaths, true},
        {"*", "dir\\sub\\file.dat", wild_subpaths, true},
        // Reserved names, whatever the case and mode.
        {"*", "dir\\__VOK_file.tmp", wild_subpaths, false},
        {"*", "__vok_x", names_only | cs, false},
        {"*", "__vo_x", names_only, true},
        {"*", "__vokx", names_only, true},  // the underscore belongs to the prefix
        {"*", "dir\\__vok_", wild_subpaths, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_name(c.mask, c.name, c.mode), c.match)
            << c.mask << " ~ " << c.name << " mode " << std::hex << c.mode;
}

// add answers where the text starts among the narrow texts: each takes its length plus a
// terminator, so "a", "b" and "c" start at 0, 2 and 4, and "dd" at 6. Twins take no room there.
TEST(NameList, TwinsFollowTheirTexts) {
    NameList list;
    EXPECT_EQ(list.add("a", u"A"), 0u);
    EXPECT_EQ(list.add("b"), 2u);
    EXPECT_EQ(list.add("c", u""), 4u);  // an empty twin is no twin
    EXPECT_EQ(list.add("dd", u"DD"), 6u);
    EXPECT_EQ(list.count(), 4u);
    // Both passes give the same results, so rewind restarts reading from the first entry.
    for (int pass = 0; pass < 2; pass++) {
        list.rewind();
        const char* t;
        const char16_t* w;
        ASSERT_TRUE(list.next(&t, &w));
        EXPECT_STREQ(t, "a");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::u16string(w), u"A");
        ASSERT_TRUE(list.next(&t, &w));
        EXPECT_STREQ(t, "b");
        EXPECT_EQ(w, nullptr);
        EXPECT_STREQ(list.next_text(), "c");  // skipping the wide output
        ASSERT_TRUE(list.next(&t, &w));
        EXPECT_STREQ(t, "dd");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::u16string(w), u"DD");
        // Past the last entry, next answers false and sets the text pointer to null.
        EXPECT_FALSE(list.next(&t, &w));
        EXPECT_EQ(t, nullptr);
    }
    // A twin read past without asking for it still keeps the order.
    list.rewind();
    EXPECT_STREQ(list.next_text(), "a");
    char text[8];
    char16_t wide[8];
    // next_copy copies the text and its twin into the buffers; an entry without a twin leaves an
    // empty wide text.
    EXPECT_TRUE(list.next_copy(text, wide, 8));
    EXPECT_STREQ(text, "b");
    EXPECT_EQ(wide[0], 0);
    list.next_text();
    // A capacity of 2 keeps one character and the terminator in each buffer, so "dd" and "DD" come
    // back as "d" and "D".
    EXPECT_TRUE(list.next_copy(text, wide, 2));  // cut to fit
    EXPECT_STREQ(text, "d");
    EXPECT_EQ(std::u16string(wide), u"D");
    EXPECT_FALSE(list.next_copy(text, wide, 8));
    EXPECT_FALSE(list.next_copy(nullptr, wide, 8));

    // After clear the list is empty and reading starts over: the first entry added afterwards is
    // read without a rewind.
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.next_text(), nullptr);
    list.add("again", u"AGAIN");
    const char* t;
    const char16_t* w;
    ASSERT_TRUE(list.next(&t, &w));
    EXPECT_EQ(std::u16string(w), u"AGAIN");
}

// With 3000 entries, every third one without a twin, each entry keeps its place and its own twin
// as the storage grows.
TEST(NameList, GrowsToManyEntries) {
    NameList list;
    for (int i = 0; i < 3000; i++) {
        std::string s = std::to_string(i);
        std::u16string w(s.begin(), s.end());
        list.add(s.c_str(), i % 3 ? w.c_str() : nullptr);
    }
    list.rewind();
    for (int i = 0; i < 3000; i++) {
        const char* t;
        const char16_t* w;
        ASSERT_TRUE(list.next(&t, &w));
        ASSERT_EQ(std::string(t), std::to_string(i));
        ASSERT_EQ(w != nullptr, i % 3 != 0) << i;
        if (w) {
            ASSERT_EQ(std::u16string(w)[0], static_cast<char16_t>(t[0]));
        }
    }
}

// select_file answers 0 for a name not taken, otherwise the number of the matching mask counted
// from 1. exact comes back false when "*" matched the name.
TEST(SelectFile, MasksExclusionsInclusions) {
    FileMasks lists;
    lists.masks.add("*");
    bool exact = true;
    EXPECT_EQ(select_file(lists, "dir\\sub\\file.dat", nullptr, &exact, wild_subpaths), 1);
    EXPECT_FALSE(exact);
    // Reserved names stay out even under the mask "*".
    EXPECT_EQ(select_file(lists, "dir\\__VOK_file.tmp", nullptr, nullptr, wild_subpaths), 0);

    lists.masks.add("docs\\readme.txt");
    lists.exclusions.add("*.bak");
    EXPECT_EQ(select_file(lists, "x.bak", nullptr, nullptr, wild_subpaths), 0);
    EXPECT_EQ(select_file(lists, "..\\..\\x.bak", nullptr, nullptr, wild_subpaths), 0);  // made safe first

    FileMasks second;
    second.masks.add("*.txt");
    second.masks.add("DOCS\\README.TXT");
    // With path_prefix, "*.txt" needs equal folders and fails, so the second mask, compared
    // without case, is the one that matches; having no wildcards, it reports exact.
    EXPECT_EQ(select_file(second, "docs\\readme.txt", nullptr, &exact, path_prefix), 2);
    EXPECT_TRUE(exact);
    EXPECT_EQ(select_file(second, "readme.txt", nullptr, &exact, path_prefix), 1);

    // Once there is an inclusion, a name that matches a mask must also match an inclusion.
    second.inclusions.add("keep\\*");
    EXPECT_EQ(select_file(second, "other\\a.txt", nullptr, nullptr, subpaths), 0);
    EXPECT_EQ(select_file(second, "keep\\a.txt", nullptr, nullptr, subpaths), 1);

    // A narrow name of 1024 characters is refused and one of 1023 is taken; a wide name of 1024
    // characters is refused too.
    std::string longname(1024, 'a');
    EXPECT_EQ(select_file(lists, longname.c_str(), nullptr, nullptr, wild_subpaths), 0);
    EXPECT_EQ(select_file(lists, longname.c_str() + 1, nullptr, nullptr, wild_subpaths), 1);
    std::u16string longwide(1024, u'a');
    EXPECT_EQ(select_file(lists, "a", longwide.c_str(), nullptr, wild_subpaths), 0);
}

}  // namespace
}  // namespace vok
