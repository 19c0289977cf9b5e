// The passes of the setup script: which pass carries out which command, the
// settings they leave, and the calls into the window and the actions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "os/os_process.h"
#include "script_fakes.h"

namespace vok::test {
namespace {

// Everything a pass changed from a fresh run, as "; "-joined facts in a
// fixed order, so that a test states the whole effect and nothing else may
// happen.
std::string effects(ScriptHarness& h) {
    // Action calls come first, then the window's records, then the settings in a fixed order; a
    // setting left at its fresh value (empty, zero, false) adds no fact, so an untouched harness
    // gives "".
    std::vector<std::string> facts;
    for (const auto& c : h.actions.calls) facts.push_back(c);
    for (const auto& t : h.window.titles) facts.push_back("title=" + t);
    for (const auto& d : h.window.destinations) facts.push_back("destination=" + d);
    for (const auto& c : h.window.choices) facts.push_back("choice=" + c);
    const SetupSettings& s = h.settings();
    if (s.script_path[0]) facts.push_back(std::string("script_path=") + s.script_path);
    if (s.info_text.size()) facts.push_back("info=" + h.info());
    if (s.license_text.size()) facts.push_back("license=" + h.license());
    if (s.license_title[0]) facts.push_back(std::string("license_title=") + s.license_title);
    if (s.silent_mode) facts.push_back("silent=" + std::to_string(s.silent_mode));
    if (s.overwrite_all) facts.push_back("overwrite_all");
    if (s.skip_existing) facts.push_back("skip_existing");
    if (s.temp_mode) facts.push_back("temp_mode");
    if (s.save_path) facts.push_back("save_path");
    if (s.temp_declined) facts.push_back("temp_declined");
    std::string r;
    // The "; " separator goes only between facts, so a single fact stands alone.
    for (const auto& f : facts) r += (r.empty() ? "" : "; ") + f;
    return r;
}

// Only the recorded calls and window lists are emptied; the settings stay, so a later pass still
// sees what the earlier ones set.
void clear_records(ScriptHarness& h) {
    h.actions.calls.clear();
    h.window.titles.clear();
    h.window.destinations.clear();
    h.window.choices.clear();
}

// Each script runs through every pass on a fresh harness; `acts` names the passes where it has an
// effect, and every other pass must leave `effects` empty.
TEST(ScriptPass, EachCommandActsInItsOwnPassOnly) {
    struct Case {
        std::string script;
        std::vector<std::pair<ScriptPass, std::string>> acts;  // every other pass: no effect
    };
    auto in_every_pass = [](const std::string& e) {
        std::vector<std::pair<ScriptPass, std::string>> v;
        for (ScriptPass p : kAllPasses) v.push_back({p, e});
        return v;
    };
    // TempMode acts twice: ScanPass sets silent mode 2 and temp_mode, TempPass makes the call.
    // Silent and Overwrite act in every pass; ExtSign and an unknown keyword act in none.
    const Case cases[] = {
        {"Delete=*.tmp", {{ScriptPass::DeletePass, "delete:*.tmp"}}},
        {"Text=Hi", {{ScriptPass::DialogPass, "info=Hi"}}},
        {"Title=Hello", {{ScriptPass::DialogPass, "title=Hello"}}},
        {"Path=C:\\D", {{ScriptPass::DialogPass, "destination=C:\\D; choice=C:\\D; script_path=C:\\D"}}},
        {"Setup=s.exe /q", {{ScriptPass::SetupPass, "setup:s.exe /q"}}},
        {"TempMode=Go on?@Temp",
         {{ScriptPass::ScanPass, "silent=2; temp_mode"}, {ScriptPass::TempPass, "temp:Go on?@Temp"}}},
        {"License=Terms\n{\nBe nice.\n}", {{ScriptPass::LicensePass, "license=Be nice.\r\n; license_title=Terms"}}},
        {"Presetup=p.exe", {{ScriptPass::PresetupPass, "presetup:p.exe"}}},
        {"Shortcut=D, app.exe, Sub", {{ScriptPass::ShortcutPass, "shortcut:D|app.exe|Sub|||"}}},
        {"SavePath", {{ScriptPass::ScanPass, "save_path"}}},
        {"ExtSign=0123456789abcdef", {}},
        {"Nothing=1", {}},
        {"Silent=3", in_every_pass("silent=3")},
        {"Overwrite=2", in_every_pass("skip_existing")},
    };
    for (const Case& c : cases) {
        for (ScriptPass p : kAllPasses) {
            ScriptHarness h;
            h.actions.folder = "C:\\Programs\\";
            h.pass(c.script, p);
            std::string expected;
            // Without an entry for this pass `expected` stays "", the no-effect case.
            for (const auto& a : c.acts)
                if (a.first == p) expected = a.second;
            EXPECT_EQ(effects(h), expected) << c.script << " in " << pass_name(p);
        }
    }
}

// The keyword must be exactly the text before "=", in any case; a space, a tab, an extra or a
// missing letter makes the line no Path line, so script_path stays empty.
TEST(ScriptPass, KeywordsCompareIgnoringCaseButWhole) {
    struct Case {
        const char* line;
        bool is_path;
    };
    const Case cases[] = {
        {"Path=C:\\X", true},   {"path=C:\\X", true},   {"PATH=C:\\X", true},   {"pAtH=C:\\X", true},
        {"Path = C:\\X", false}, {" Path=C:\\X", false}, {"Path\t=C:\\X", false}, {"Paths=C:\\X", false},
        {"Pat=C:\\X", false},   {"=C:\\X", false},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.pass(c.line, ScriptPass::DialogPass);
        EXPECT_EQ(std::string(h.settings().script_path), c.is_path ? "C:\\X" : "") << c.line;
    }
}

// Per the cases: no digit after "Silent" gives 2, otherwise the first character's digit; a mode of
// 1 is kept against any later line, other modes take the last line.
TEST(ScriptPass, SilentRules) {
    struct Case {
        int before;  // silent_mode from the command line
        const char* script;
        ScriptPass pass;
        int after;
    };
    const Case cases[] = {
        {0, "Silent", ScriptPass::DialogPass, 2},
        {0, "Silent=", ScriptPass::DialogPass, 2},
        {0, "Silent=x", ScriptPass::DialogPass, 2},
        {0, "Silent= 1", ScriptPass::DialogPass, 2},  // the first character counts
        {0, "Silent=0", ScriptPass::DialogPass, 0},
        {0, "Silent=7abc", ScriptPass::SetupPass, 7},
        {0, "Silent=9", ScriptPass::ScanPass, 9},
        {0, "Silent=1\nSilent=0", ScriptPass::DialogPass, 1},  // 1 is never changed again
        {0, "Silent=4\nSilent=3", ScriptPass::DialogPass, 3},  // the last line wins
        {1, "Silent=0", ScriptPass::DialogPass, 1},            // the command line wins
        {1, "TempMode", ScriptPass::ScanPass, 1},
        {3, "TempMode", ScriptPass::ScanPass, 3},
        {0, "Silent=0\nTempMode", ScriptPass::ScanPass, 2},
        {2, "Silent=0\nTempMode", ScriptPass::DialogPass, 0},  // Silent applies again, TempMode does not
        {0, "silent=5", ScriptPass::DeletePass, 5},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.settings().silent_mode = c.before;
        h.pass(c.script, c.pass);
        EXPECT_EQ(h.settings().silent_mode, c.after) << c.script << " from " << c.before << " in " << pass_name(c.pass);
    }
}

// All cases run in PresetupPass. A value of 1 or none sets overwrite_all and clears skip_existing,
// 2 does the reverse, 0 clears both, and any other first digit leaves both as they were.
TEST(ScriptPass, OverwriteRules) {
    struct Case {
        bool all_before, skip_before;
        const char* script;
        bool all, skip;
    };
    const Case cases[] = {
        {false, false, "Overwrite", true, false},
        {false, true, "Overwrite=", true, false},
        {false, true, "Overwrite=1", true, false},
        {true, false, "Overwrite=2", false, true},
        {true, false, "Overwrite=0", false, false},
        {false, true, "Overwrite=0", false, false},
        {false, true, "Overwrite=3", false, true},  // changes nothing
        {true, false, "Overwrite=x", true, false},
        {false, false, "Overwrite=2\nOverwrite=1", true, false},
        {false, false, "Overwrite=1\nOverwrite=2", false, true},
        {false, false, "OVERWRITE=21", false, true},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.settings().overwrite_all = c.all_before;
        h.settings().skip_existing = c.skip_before;
        h.pass(c.script, ScriptPass::PresetupPass);
        EXPECT_EQ(h.settings().overwrite_all, c.all) << c.script;
        EXPECT_EQ(h.settings().skip_existing, c.skip) << c.script;
    }
}

// `folder_lookups` counts calls to program_folder, which only a relative value makes. For example
// "App" with "C:\\Program Files" becomes "C:\\Program Files\\App" with a separator added, while
// ".\\x" only loses its prefix and asks for no folder.
TEST(ScriptPath, ResolvesTheDestination) {
    struct Case {
        std::string value;
        const char* folder;  // null: the program folder cannot be read
        const char* resolved;
        bool asks_folder;
    };
    const Case cases[] = {
        {".\\x", "P\\", "x", false},
        {".\\", "P\\", "", false},
        {"\\x", "P\\", "\\x", false},
        {"\\\\server\\share", "P\\", "\\\\server\\share", false},
        {"C:x", "P\\", "C:x", false},
        {"C:\\A B", "P\\", "C:\\A B", false},
        {"D:", "P\\", "D:", false},
        {"App", "C:\\Program Files\\", "C:\\Program Files\\App", true},
        {"App", "C:\\Program Files", "C:\\Program Files\\App", true},  // a separator is added
        {"App", "/opt/", "/opt/App", true},
        {"App", nullptr, "App", true},
        {"Sub\\App", "P\\", "P\\Sub\\App", true},
        // "/" counts as "\\" does (the system takes both; POSIX roots begin with it).
        {"./x", "P\\", "x", false},
        {"/opt/x", "P\\", "/opt/x", false},
        {"C", "P\\", "P\\C", true},
        {"", "P\\", "P\\", true},
        {"", nullptr, "", true},
        {"C:\\A,B", "P\\", "C:\\A,B", false},  // the whole value, not its first field
        // Quotes: a leading one is dropped, a last one only when it ends the result.
        {"\"C:\\A B\"", "P\\", "C:\\A B", false},
        {"\"App\"", "P\\", "P\\App", true},
        {"\".\\x\"", "P\\", "x", false},
        {"\"x", "P\\", "P\\x", true},
        {"x\"", "P\\", "P\\x", true},
        {"a\"b", "P\\", "P\\a\"b", true},
        {"a\"\"", "P\\", "P\\a\"", true},
        {"\"", "P\\", "P\\", true},
        {"\"\"", nullptr, "", true},
    };
    // The resolved path must reach the setting, set_destination and add_destination_choice alike,
    // once each.
    for (const Case& c : cases) {
        ScriptHarness h;
        if (c.folder) h.actions.folder = c.folder;
        h.pass("Path=" + c.value, ScriptPass::DialogPass);
        EXPECT_EQ(std::string(h.settings().script_path), c.resolved) << c.value;
        EXPECT_EQ(h.window.destinations, std::vector<std::string>{c.resolved}) << c.value;
        EXPECT_EQ(h.window.choices, std::vector<std::string>{c.resolved}) << c.value;
        EXPECT_EQ(h.actions.folder_lookups, c.asks_folder ? 1 : 0) << c.value;
        EXPECT_TRUE(h.actions.calls.empty()) << c.value;  // no recall without SavePath
    }
}

// ScanPass runs first so that save_path is set when DialogPass reads Path. A remembered
// destination that differs from the script's is shown and added as a second choice; an equal one
// adds nothing, and the comparison is exact, so "c:\\new" differs.
TEST(ScriptPath, ShowsTheRememberedDestinationWithSavePath) {
    struct Case {
        bool save_path;
        const char* remembered;  // null: none stored
        std::vector<std::string> calls, destinations, choices;
    };
    const Case cases[] = {
        {false, "D:\\Old", {}, {"C:\\New"}, {"C:\\New"}},
        {true, nullptr, {"recall:C:\\New"}, {"C:\\New"}, {"C:\\New"}},
        {true, "D:\\Old", {"recall:C:\\New"}, {"D:\\Old"}, {"C:\\New", "D:\\Old"}},
        {true, "C:\\New", {"recall:C:\\New"}, {"C:\\New"}, {"C:\\New"}},
        {true, "c:\\new", {"recall:C:\\New"}, {"c:\\new"}, {"C:\\New", "c:\\new"}},  // exact comparison
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        if (c.remembered) h.actions.remembered = c.remembered;
        std::string script = std::string(c.save_path ? "SavePath\n" : "") + "Path=C:\\New";
        h.pass(script, ScriptPass::ScanPass);
        EXPECT_EQ(h.settings().save_path, c.save_path);
        h.pass(script, ScriptPass::DialogPass);
        EXPECT_STREQ(h.settings().script_path, "C:\\New");  // always the script's own
        const char* r = c.remembered ? c.remembered : "(none)";
        EXPECT_EQ(h.actions.calls, c.calls) << r;
        EXPECT_EQ(h.window.destinations, c.destinations) << r;
        EXPECT_EQ(h.window.choices, c.choices) << r;
    }
}

// The program folder alone fills the path buffer, so script_path holds only 'f' characters cut to
// kScriptPathCap - 1; the remembered path is cut to the same length.
TEST(ScriptPath, LongDestinationsAreCut) {
    ScriptHarness h;
    h.settings().save_path = true;
    h.actions.remembered = std::string(5000, 'r');
    h.actions.folder = std::string(5000, 'f');
    h.pass("Path=" + std::string(3000, 'p'), ScriptPass::DialogPass);
    const std::string cut_path = std::string(kScriptPathCap - 1, 'f');
    EXPECT_EQ(std::string(h.settings().script_path), cut_path);
    EXPECT_EQ(h.window.destinations, std::vector<std::string>{std::string(kScriptPathCap - 1, 'r')});
}

// With no window, the title and destination have no receiver, but script_path and the info text
// are still set.
TEST(ScriptPath, WithoutAWindowOnlyTheSettingIsMade) {
    ScriptHarness h;
    h.with_window = false;
    h.actions.folder = "P\\";
    h.pass("Path=App\nTitle=T\nText=x", ScriptPass::DialogPass);
    EXPECT_STREQ(h.settings().script_path, "P\\App");
    EXPECT_EQ(h.info(), "x");
    EXPECT_TRUE(h.window.destinations.empty());
    EXPECT_TRUE(h.window.titles.empty());
}

// Values are joined with "<br>"; block lines end in "\r\n" with trailing spaces dropped; values
// are expanded, block lines are not.
TEST(ScriptText, JoinsTextsWithBreaks) {
    setenv("VOK_SCRIPT_T", "from env", 1);
    struct Case {
        std::string script;
        std::string info;
    };
    const Case cases[] = {
        {"Text=A\nText=B", "A<br>B"},
        {"Text=A\ntext=B\nTEXT=C", "A<br>B<br>C"},
        {"Text\n{\nline 1\nline 2  \n}", "line 1\r\nline 2\r\n"},
        {"Text=A\nText\n{\nB\n}\nText=C", "A<br>B\r\n<br>C"},
        {"Text=a=b", "a=b"},
        {"Text= spaced ", " spaced "},
        {"Text=%VOK_SCRIPT_T%", "from env"},                      // a value is expanded
        {"Text\n{\n%VOK_SCRIPT_T%\n}", "%VOK_SCRIPT_T%\r\n"},     // a block is not
        {"Text=", ""},
        {"Text=\nText=B", "B"},  // an empty text is no text to join to
        {"Text", ""},            // a block at the end of the script
        {"Text\n{\nA\n", "A\r\n"},
        {"Text=a,b,\"c\"", "a,b,\"c\""},  // the whole value
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.pass(c.script, ScriptPass::DialogPass);
        EXPECT_EQ(h.info(), c.info) << c.script;
        // The buffer must hold exactly the text and one terminator.
        EXPECT_EQ(h.settings().info_text.size(), c.info.size() + 1) << c.script;
    }
    unsetenv("VOK_SCRIPT_T");
}

// Lines inside a block become text and are also read as commands, so Title, Path and Silent still
// act.
TEST(ScriptText, BlockLinesAreCommandsToo) {
    ScriptHarness h;
    h.actions.folder = "P\\";
    const std::string script = "Text\n{\nTitle=New\nPath=Inner\nSilent=4\n}\nTitle=Later";
    h.pass(script, ScriptPass::DialogPass);
    EXPECT_EQ(h.info(), "Title=New\r\nPath=Inner\r\nSilent=4\r\n");
    EXPECT_EQ(h.window.titles, (std::vector<std::string>{"New", "Later"}));
    EXPECT_STREQ(h.settings().script_path, "P\\Inner");
    EXPECT_EQ(h.settings().silent_mode, 4);

    // A Text block inside a Text block is read twice: once as a part of the
    // outer block and once for itself.
    ScriptHarness n;
    // The outer block gives "Text\r\nX\r\n"; the inner "Text" line then opens a block of its own
    // that runs to the end of the script, adding "<br>X\r\n".
    n.pass("Text\n{\nText\nX\n}", ScriptPass::DialogPass);
    EXPECT_EQ(n.info(), "Text\r\nX\r\n<br>X\r\n");
}

// Each case starts from an old licence text, so the expected text shows that any License line
// replaces it, even one with no block.
TEST(ScriptLicense, TitleAndText) {
    struct Case {
        std::string script;
        std::string title, text;
    };
    const Case cases[] = {
        {"License=My Title\n{\nAgree?\n}", "My Title", "Agree?\r\n"},
        {"License\n{\nA\n}", "", "A\r\n"},
        {"License\n{\nA\n}\nLicense\n{\nB\n}", "", "B\r\n"},  // the last one replaces
        {"License=T1\n{\nA\n}\nLicense=\n{\nB\n}", "T1", "B\r\n"},  // an empty value keeps the title
        {"License=T1\nLicense=T2\n{\nB\n}", "T2", "B\r\n"},
        {"License=Only a title", "Only a title", ""},
        {"License=%%\n{\n%PATH%\n}", "%%", "%PATH%\r\n"},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        const char old[] = "old licence";
        ASSERT_TRUE(h.settings().license_text.append(reinterpret_cast<const uint8_t*>(old), sizeof old));
        h.pass(c.script, ScriptPass::LicensePass);
        EXPECT_STREQ(h.settings().license_title, c.title.c_str()) << c.script;
        EXPECT_EQ(h.license(), c.text) << c.script;
    }
    // No License line: the text stays.
    ScriptHarness h;
    const char old[] = "old licence";
    ASSERT_TRUE(h.settings().license_text.append(reinterpret_cast<const uint8_t*>(old), sizeof old));
    h.pass("Title=x\nText\n{\nLicense text?\n}", ScriptPass::LicensePass);
    EXPECT_EQ(h.license(), "old licence");
}

// Expansion comes before splitting: the commas and quotes inside VOK_SCRIPT_LIST make separate
// fields, and undefined names stay as written.
TEST(ScriptValues, AreExpandedBeforeTheyAreSplit) {
    setenv("VOK_SCRIPT_LIST", "a, \"b,c\"", 1);
    os::set_env("sfxname", "/opt/setup/module.bin");
    unsetenv("VOK_SCRIPT_UNDEF");
    struct Case {
        const char* script;
        ScriptPass pass;
        const char* call;
    };
    const Case cases[] = {
        {"Shortcut=%VOK_SCRIPT_LIST%, d", ScriptPass::ShortcutPass, "shortcut:a|b,c|d|||"},
        {"Delete=%VOK_SCRIPT_UNDEF%\\*.log", ScriptPass::DeletePass, "delete:%VOK_SCRIPT_UNDEF%\\*.log"},
        {"Setup=\"%sfxname%\" /x", ScriptPass::SetupPass, "setup:\"/opt/setup/module.bin\" /x"},
        {"Presetup=%sfxname%%sfxname%", ScriptPass::PresetupPass,
         "presetup:/opt/setup/module.bin/opt/setup/module.bin"},
        {"TempMode=%UNDEFINED%", ScriptPass::TempPass, "temp:%UNDEFINED%"},
        {"Shortcut=D, \"%sfxname%\" -x, %UNDEFINED%", ScriptPass::ShortcutPass,
         "shortcut:D|/opt/setup/module.bin -x|%UNDEFINED%|||"},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.pass(c.script, c.pass);
        EXPECT_EQ(h.actions.calls, std::vector<std::string>{c.call}) << c.script;
    }
    unsetenv("VOK_SCRIPT_LIST");
}

// Fields are split at commas. A doubled quote gives a literal quote; quotes around a field let it
// hold commas and are dropped. Fields past the sixth are dropped, and missing ones stay empty.
TEST(ScriptValues, ShortcutFields) {
    struct Case {
        const char* script;
        const char* call;
    };
    const Case cases[] = {
        {"Shortcut=D, \"\"C:\\A B\\x.exe\"\" /s, Sub", "shortcut:D|\"C:\\A B\\x.exe\" /s|Sub|||"},
        {"Shortcut=P,\"C:\\A B\\x.exe\",,Desc,Name,icon.ico,extra", "shortcut:P|C:\\A B\\x.exe||Desc|Name|icon.ico"},
        {"Shortcut", "shortcut:|||||"},
        {"Shortcut=\"\", app.exe", "shortcut:|app.exe||||"},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.pass(c.script, ScriptPass::ShortcutPass);
        EXPECT_EQ(h.actions.calls, std::vector<std::string>{c.call}) << c.script;
    }
}

// Commands run in the order of their lines; "\r\n" ends a line too, the keyword's case does not
// matter, and Delete does nothing in this pass.
TEST(ScriptPass, ActionsRunInScriptOrder) {
    ScriptHarness h;
    h.pass("Presetup=one\nDelete=x\nPresetup=two\r\nPRESETUP=three", ScriptPass::PresetupPass);
    EXPECT_EQ(h.actions.calls, (std::vector<std::string>{"presetup:one", "presetup:two", "presetup:three"}));
}

// A null script and an empty one both go through every pass without any effect.
TEST(ScriptPass, NoScriptDoesNothing) {
    ScriptHarness h;
    ScriptContext ctx{h.settings(), &h.window, h.fe, h.actions, h.tail, &h.fe.run.ui.cancel_state};
    for (ScriptPass p : kAllPasses) run_script_pass(ctx, nullptr, p);
    for (ScriptPass p : kAllPasses) run_script_pass(ctx, "", p);
    EXPECT_EQ(effects(h), "");
}

// A whole script through the passes in the order of a run, with the settings
// (cumulative) and the calls of each pass.
TEST(ScriptPass, CompleteScriptPassByPass) {
    // The expected title and the unexpanded block text both depend on this value.
    os::set_env("sfxname", "/tmp/setup.run");
    // The leading ";" line and ExtSign have no effect in any pass, as the expected facts show.
    const std::string script =
        "; Installer of the demo\r\n"
        "SavePath\r\n"
        "Silent=0\r\n"
        "Overwrite=1\r\n"
        "Title=Demo %sfxname%\r\n"
        "Path=Demo\r\n"
        "Text\r\n"
        "{\r\n"
        "<b>Welcome</b>  \r\n"
        "to %sfxname%\r\n"
        "}\r\n"
        "License=Terms\r\n"
        "{\r\n"
        "Be nice.\r\n"
        "}\r\n"
        "TempMode=Install now?@Question\r\n"
        "Presetup=prep.exe /q\r\n"
        "Delete=*.old\r\n"
        "Shortcut=D, \"app.exe\", , App\r\n"
        "Setup=app.exe /init\r\n"
        "ExtSign=12345\r\n";
    // After ScanPass, TempMode raises the script's Silent=0 to 2.
    const std::string settings_after_scan = "silent=2; overwrite_all; temp_mode; save_path";
    // DialogPass applies Silent=0 again and TempMode does not, so silent mode is back to 0 and
    // missing from this pass on.
    const std::string dialog_settings =
        "script_path=C:\\Programs\\Demo; info=<b>Welcome</b>\r\nto %sfxname%\r\n; overwrite_all; temp_mode; save_path";
    const std::string license_settings =
        "script_path=C:\\Programs\\Demo; info=<b>Welcome</b>\r\nto %sfxname%\r\n; license=Be nice.\r\n; "
        "license_title=Terms; overwrite_all; temp_mode; save_path";
    // With SavePath the remembered "D:\\Kept" becomes the shown destination and a second choice
    // after the script's own path.
    const std::pair<ScriptPass, std::string> expected[] = {
        {ScriptPass::ScanPass, settings_after_scan},
        {ScriptPass::DialogPass,
         "recall:C:\\Programs\\Demo; title=Demo /tmp/setup.run; destination=D:\\Kept; choice=C:\\Programs\\Demo; "
         "choice=D:\\Kept; " + dialog_settings},
        {ScriptPass::LicensePass, license_settings},
        {ScriptPass::TempPass, "temp:Install now?@Question; " + license_settings},
        {ScriptPass::PresetupPass, "presetup:prep.exe /q; " + license_settings},
        {ScriptPass::DeletePass, "delete:*.old; " + license_settings},
        {ScriptPass::ShortcutPass, "shortcut:D|app.exe||App||; " + license_settings},
        {ScriptPass::SetupPass, "setup:app.exe /init; " + license_settings},
    };
    // One harness runs every pass, so the settings build up as in a run; the records are cleared
    // before each pass so that each pass shows only its own calls.
    ScriptHarness h;
    h.actions.folder = "C:\\Programs\\";
    h.actions.remembered = "D:\\Kept";
    for (const auto& [pass, effect] : expected) {
        // SetupPass gets no window, as in run_all_passes.
        h.with_window = pass != ScriptPass::SetupPass;
        clear_records(h);
        h.pass(script, pass);
        EXPECT_EQ(effects(h), effect) << pass_name(pass);
    }
}

}  // namespace
}  // namespace vok::test
