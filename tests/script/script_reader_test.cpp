// The script's line reader, field splitter and block reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "script/script_reader.h"

namespace {

using vok::kScriptFieldCap;
using vok::kScriptFields;
using vok::kScriptLineCap;
using vok::kScriptValueCap;

// The script in a buffer of exactly its size (with the NUL), so that a read
// past its end is caught by the sanitizer build.
std::vector<char> exact(const std::string& s) { return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1); }

struct ReadLine {
    std::string line;
    std::string value;
    bool has_value;
    bool operator==(const ReadLine&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ReadLine& l) {
    return os << "{line '" << l.line << "' value '" << l.value << "' " << (l.has_value ? "=" : "no =") << "}";
}

// All lines of a script; `with_value` gives the reader a value buffer.
std::vector<ReadLine> read_all(const std::string& script, bool with_value) {
    std::vector<char> text = exact(script);
    std::vector<ReadLine> lines;
    const char* cursor = text.data();
    for (;;) {
        char line[kScriptLineCap];
        char value[kScriptValueCap];
        bool has_value = true;
        const char* next = vok::read_script_line(cursor, line, with_value ? value : nullptr,
                                                 with_value ? &has_value : nullptr);
        if (!next) {
            if (with_value) {
                EXPECT_FALSE(has_value);
            }
            break;
        }
        EXPECT_GT(next, cursor) << "no progress";
        EXPECT_LE(next, text.data() + script.size()) << "beyond the terminator";
        lines.push_back({line, with_value ? value : "", with_value ? has_value : false});
        cursor = next;
    }
    return lines;
}

TEST(ScriptLineReader, EndsLinesAndSplitsAtTheFirstEquals) {
    struct Case {
        std::string script;
        bool with_value;
        std::vector<ReadLine> lines;
    };
    const Case cases[] = {
        {"", true, {}},
        {"a\nb", true, {{"a", "", false}, {"b", "", false}}},
        {"a\nb\n", true, {{"a", "", false}, {"b", "", false}}},
        {"a\r\nb\r\n", true, {{"a", "", false}, {"b", "", false}}},
        {"a\n\nb", true, {{"a", "", false}, {"", "", false}, {"b", "", false}}},
        {"\r\n", true, {{"", "", false}}},
        // A lone CR takes the next character with it.
        {"a\rXb\nc", true, {{"a", "", false}, {"b", "", false}, {"c", "", false}}},
        {"a\r\r\nb", true, {{"a", "", false}, {"", "", false}, {"b", "", false}}},
        // A CR at the very end ends the script.
        {"a\r", true, {{"a", "", false}}},
        {"a=1\r", true, {{"a", "1", true}}},
        // First "=" only; nothing trimmed.
        {"k=v=w", true, {{"k", "v=w", true}}},
        {"k=", true, {{"k", "", true}}},
        {"=v", true, {{"", "v", true}}},
        {"k", true, {{"k", "", false}}},
        {" Path = C:\\X ", true, {{" Path ", " C:\\X ", true}}},
        {"\tTitle=\tT\t", true, {{"\tTitle", "\tT\t", true}}},
        // Without a value buffer "=" is an ordinary character.
        {"k=v=w\nx", false, {{"k=v=w", "", false}, {"x", "", false}}},
        {"a\rXb", false, {{"a", "", false}, {"b", "", false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(c.script, c.with_value), c.lines) << "script '" << c.script << "'";
}

TEST(ScriptLineReader, NoCursorOrAtTheEndGivesNothing) {
    char line[kScriptLineCap] = "old";
    char value[kScriptValueCap] = "old";
    bool has_value = true;
    EXPECT_EQ(vok::read_script_line(nullptr, line, value, &has_value), nullptr);
    EXPECT_FALSE(has_value);
    has_value = true;
    EXPECT_EQ(vok::read_script_line("", line, value, &has_value), nullptr);
    EXPECT_FALSE(has_value);
    EXPECT_STREQ(line, "");
    EXPECT_STREQ(value, "");
}

TEST(ScriptLineReader, ExpandsTheValueOnly) {
    setenv("VOK_SCRIPT_R", "R1", 1);
    EXPECT_EQ(read_all("%VOK_SCRIPT_R%=%VOK_SCRIPT_R%\\x", true),
              (std::vector<ReadLine>{{"%VOK_SCRIPT_R%", "R1\\x", true}}));
    EXPECT_EQ(read_all("k=%VOK_SCRIPT_R%", false), (std::vector<ReadLine>{{"k=%VOK_SCRIPT_R%", "", false}}));
    unsetenv("VOK_SCRIPT_R");
}

TEST(ScriptLineReader, LongLinesAreCutAndTheNextLineStillFollows) {
    const std::string key(100000, 'k');
    const std::string val(100000, 'v');
    struct Case {
        std::string script;
        bool with_value;
        std::vector<ReadLine> lines;
    };
    const Case cases[] = {
        {key + "\nnext=1", true, {{key.substr(0, kScriptLineCap - 1), "", false}, {"next", "1", true}}},
        {key + "\nnext", false, {{key.substr(0, kScriptLineCap - 1), "", false}, {"next", "", false}}},
        {"k=" + val + "\r\nnext", true, {{"k", val.substr(0, kScriptValueCap - 1), true}, {"next", "", false}}},
        {key + "=" + val, true, {{key.substr(0, kScriptLineCap - 1), val.substr(0, kScriptValueCap - 1), true}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(c.script, c.with_value), c.lines);
}

// The six fields of a value.
std::vector<std::string> split_all(const std::string& value) {
    std::vector<char> text = exact(value);
    std::vector<std::string> fields;
    const char* cursor = text.data();
    for (int i = 0; i < kScriptFields; i++) {
        char field[kScriptFieldCap];
        cursor = vok::split_field(cursor, field);
        fields.push_back(field);
    }
    return fields;
}

TEST(ScriptFieldSplitter, FollowsTheQuotingRules) {
    using F = std::vector<std::string>;
    struct Case {
        std::string value;
        F fields;
    };
    const Case cases[] = {
        {"", {"", "", "", "", "", ""}},
        {"a", {"a", "", "", "", "", ""}},
        {"a,b,c,d,e,f,g", {"a", "b", "c", "d", "e", "f"}},  // a seventh field is not taken
        {"a,,b", {"a", "", "b", "", "", ""}},
        {"a,", {"a", "", "", "", "", ""}},
        // Spaces and tabs after a comma are skipped; before the first field and
        // at a field's end they are kept.
        {"  a, \t b ,c", {"  a", "b ", "c", "", "", ""}},
        {"D, \"\"C:\\A B\\x.exe\"\" /s, Sub", {"D", "\"C:\\A B\\x.exe\" /s", "Sub", "", "", ""}},
        {"\"a,b\"", {"a,b", "", "", "", "", ""}},
        {"x\"y,z\"w,q", {"xy,zw", "q", "", "", "", ""}},
        {"\"a\"\"b\"", {"a\"b", "", "", "", "", ""}},  // "" inside quoting
        // A quote without a partner later in the value is a character.
        {"a\"b", {"a\"b", "", "", "", "", ""}},
        {"\"abc", {"\"abc", "", "", "", "", ""}},
        {"a\",b", {"a\"", "b", "", "", "", ""}},
        {"\"a\",\"b", {"a", "\"b", "", "", "", ""}},
        // Its partner may lie in a later field.
        {"a\"b,c\"d,e", {"ab,cd", "e", "", "", "", ""}},
        // "" at the start of a field: an empty quoted text before a comma or
        // the end, a literal quote otherwise.
        {"\"\",x", {"", "x", "", "", "", ""}},
        {"\"\"", {"", "", "", "", "", ""}},
        {"a,\"\",b", {"a", "", "b", "", "", ""}},
        {"a, \"\"", {"a", "", "", "", "", ""}},
        {"\"\"x", {"\"x", "", "", "", "", ""}},
        {" \"\",x", {" \"", "x", "", "", "", ""}},  // not at the start: a literal quote
        {"a\"\"", {"a\"", "", "", "", "", ""}},
        // Unbalanced and runs of quotes.
        {"\"\"\"", {"\"\"", "", "", "", "", ""}},  // a pair, then a lone quote
        {"\"\"\"\"", {"\"\"", "", "", "", "", ""}},
        {"\",\"", {",", "", "", "", "", ""}},
        {"\"a,b", {"\"a", "b", "", "", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_all(c.value), c.fields) << "value '" << c.value << "'";
}

TEST(ScriptFieldSplitter, ReturnsTheNextFieldOrNothing) {
    char field[kScriptFieldCap] = "old";
    EXPECT_EQ(vok::split_field(nullptr, field), nullptr);
    EXPECT_STREQ(field, "");
    const char* value = "ab, cd";
    const char* next = vok::split_field(value, field);
    EXPECT_EQ(next, value + 4);
    EXPECT_STREQ(field, "ab");
    EXPECT_EQ(vok::split_field(next, field), nullptr);
    EXPECT_STREQ(field, "cd");
}

TEST(ScriptFieldSplitter, LongFieldsAreCutAndTheNextFieldStillFollows) {
    const std::string longf(100000, 'f');
    EXPECT_EQ(split_all(longf + ",b"), (std::vector<std::string>{longf.substr(0, kScriptFieldCap - 1), "b", "", "", "", ""}));
    EXPECT_EQ(split_all("\"" + longf + ",x\",b"),
              (std::vector<std::string>{longf.substr(0, kScriptFieldCap - 1), "b", "", "", "", ""}));
    // Many lone and paired quotes.
    std::string quotes(100001, '"');
    std::vector<std::string> f = split_all(quotes);
    EXPECT_EQ(f[0].size(), static_cast<size_t>(kScriptFieldCap - 1));
    EXPECT_EQ(f[0].find_first_not_of('"'), std::string::npos);
}

std::string block_of(const std::string& rest) {
    std::vector<char> text = exact(rest);
    vok::ByteBuffer b = vok::read_script_block(text.data());
    EXPECT_GT(b.size(), 0u);
    if (b.size() == 0) return "<none>";
    const char* p = reinterpret_cast<const char*>(b.data());
    EXPECT_EQ(p[b.size() - 1], 0);
    EXPECT_EQ(std::strlen(p), b.size() - 1);
    return p;
}

TEST(ScriptBlockReader, CollectsLinesUpToTheClosingBrace) {
    struct Case {
        std::string rest;  // the script after the keyword line
        std::string block;
    };
    const Case cases[] = {
        {"", ""},
        {"}", ""},
        {"{\n}", ""},
        {"{\nline 1\nline 2\n}\nrest", "line 1\r\nline 2\r\n"},
        {"{\r\nline 1\r\nline 2\r\n}\r\nrest", "line 1\r\nline 2\r\n"},
        {"a\nb", "a\r\nb\r\n"},                 // no closing brace: to the end
        {"a\n}x\nb", "a\r\n"},                  // a line beginning with "}"
        {"a\n  }\n}", "a\r\n  }\r\n"},          // not beginning with it
        {"{\n{\nx\n}", "x\r\n"},                // "{" lines skipped while nothing is collected
        {"x\n{\n}", "x\r\n{\r\n"},
        {"\n{\nx\n}", "\r\n{\r\nx\r\n"},        // an empty line is collected
        {"a  \n b \n}", "a\r\n b\r\n"},          // trailing spaces removed
        {"   \n}", "\r\n"},
        {"a\t\n}", "a\t\r\n"},                  // only spaces
        {"k=v\n%PATH%\n}", "k=v\r\n%PATH%\r\n"},  // taken whole, not expanded
        {"a\rXb\n}", "a\r\nb\r\n"},              // lone CR
    };
    for (const Case& c : cases) EXPECT_EQ(block_of(c.rest), c.block) << "rest '" << c.rest << "'";
}

TEST(ScriptBlockReader, StopsAtItsBuffer) {
    std::string rest = "{\n";
    std::string expected;
    const std::string line(99, 'x');
    for (int i = 0; i < 2000; i++) {
        rest += line + "\n";
        expected += line + "\r\n";
    }
    rest += "}\n";
    std::string got = block_of(rest);
    EXPECT_EQ(got.size(), static_cast<size_t>(vok::kScriptBlockCap - 1));
    EXPECT_EQ(got, expected.substr(0, vok::kScriptBlockCap - 1));

    // One line longer than a line buffer is cut there.
    std::string one = block_of(std::string(100000, 'y') + "\n}");
    EXPECT_EQ(one, std::string(kScriptLineCap - 1, 'y') + "\r\n");
}

}  // namespace
