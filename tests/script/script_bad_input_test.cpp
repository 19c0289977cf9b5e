// Scripts that are not what a script should be: random bytes, overlong lines,
// values and blocks, unbalanced quotes, undefined variables. Every pass must
// get through them and leave its outputs within their buffers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "script_fakes.h"

namespace vok::test {
namespace {

// Joins texts (a literal followed by a temporary string trips a false
// warning of the compiler's string inlining).
template <typename... T>
std::string cat(const T&... parts) {
    std::string r;
    (r += ... += parts);
    return r;
}

// Runs every pass over `script` (held in a buffer of exactly its size) and
// checks that every output is terminated and within its buffer.
void run_all_passes(ScriptHarness& h, const std::string& script) {
    std::vector<char> text(script.c_str(), script.c_str() + script.size() + 1);
    for (ScriptPass p : kAllPasses) {
        ScriptContext ctx{h.settings(), p == ScriptPass::SetupPass ? nullptr : &h.window, h.fe, h.actions, h.tail,
                          &h.fe.run.ui.cancel_state};
        run_script_pass(ctx, text.data(), p);
    }
    const SetupSettings& s = h.settings();
    EXPECT_GE(s.silent_mode, 0);
    EXPECT_LE(s.silent_mode, 9);
    EXPECT_LT(strnlen(s.script_path, sizeof s.script_path), sizeof s.script_path);
    EXPECT_LT(strnlen(s.license_title, sizeof s.license_title), sizeof s.license_title);
    EXPECT_LE(s.info_text.size(), static_cast<size_t>(kInfoTextCap));
    EXPECT_LE(s.license_text.size(), static_cast<size_t>(kScriptBlockCap));
    h.info();  // both checked for their terminator
    h.license();
    // No value reaches an action or the window longer than a value buffer.
    const size_t longest = kScriptValueCap - 1;
    for (const auto& c : h.actions.calls) {
        std::string args = c.substr(c.find(':') + 1);
        if (c.rfind("shortcut:", 0) == 0) {
            size_t start = 0;
            for (int i = 0; i < kScriptFields; i++) {
                size_t bar = args.find('|', start);
                // A field can hold "|" itself; a field longer than its buffer
                // would still show as a too long piece.
                std::string piece = args.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                EXPECT_LE(piece.size(), static_cast<size_t>(kScriptFieldCap - 1));
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        } else {
            EXPECT_LE(args.size(), longest) << c.substr(0, 20);
        }
    }
    for (const auto& t : h.window.titles) EXPECT_LE(t.size(), longest);
    for (const auto& d : h.window.destinations) EXPECT_LT(d.size(), static_cast<size_t>(kScriptPathCap));
    for (const auto& d : h.window.choices) EXPECT_LT(d.size(), static_cast<size_t>(kScriptPathCap));
}

TEST(ScriptBadInput, RandomBytesThroughAllPasses) {
    std::mt19937 rng(20240611);
    // Plain noise (NUL excluded, so the whole MiB is script).
    std::string noise(1 << 20, ' ');
    for (char& c : noise) c = static_cast<char>(1 + rng() % 255);
    ScriptHarness a;
    a.actions.folder = "C:\\Programs\\";
    a.actions.remembered = "D:\\Kept";
    a.settings().save_path = true;
    run_all_passes(a, noise);

    // Noise made of the script's own pieces, so that commands, blocks,
    // quotes and variables do occur.
    static const char* const pieces[] = {
        "Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup", "TempMode", "License", "Presetup",
        "ExtSign", "Shortcut", "SavePath", "=", "=", "\"", "\"\"", ",", ", ", "%", "%sfxname%", "%UNDEFINED%",
        "{", "}", "\n", "\n", "\r", "\r\n", " ", "\t", ".\\", "\\", "C:", "x", "0", "1", "2", "9", "<br>",
    };
    std::string made;
    while (made.size() < (1u << 20)) {
        made += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        if (rng() % 8 == 0) made += static_cast<char>(1 + rng() % 255);
    }
    ScriptHarness b;
    b.actions.folder = "C:\\Programs\\";
    run_all_passes(b, made);
    EXPECT_FALSE(b.actions.calls.empty());  // the pieces did make commands
}

TEST(ScriptBadInput, LongLinesValuesAndFields) {
    const std::string x(100000, 'x');
    const std::string cut_value(kScriptValueCap - 1, 'x');
    struct Case {
        std::string script;
        std::vector<std::string> calls;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        // An overlong keyword matches nothing; the line after it is read.
        {x + "\nTitle=ok", {}, {"ok"}},
        {x + "=" + x + "\r\nTitle=ok", {}, {"ok"}},
        {"Title=" + x + "\nTitle=ok", {}, {cut_value, "ok"}},
        {"Delete=" + x, {"delete:" + cut_value}, {}},
        {"Setup=" + x, {"setup:" + cut_value}, {}},
        {"Shortcut=" + x, {"shortcut:" + cut_value + "|||||"}, {}},
        {"Shortcut=a," + x, {cat("shortcut:a|", cut_value.substr(2), "||||")}, {}},
        {"Text" + x + "\nTitle=ok", {}, {"ok"}},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        run_all_passes(h, c.script);
        EXPECT_EQ(h.actions.calls, c.calls) << c.script.substr(0, 20);
        EXPECT_EQ(h.window.titles, c.titles) << c.script.substr(0, 20);
    }
}

TEST(ScriptBadInput, PathFromALongValueIsCut) {
    ScriptHarness h;
    h.actions.folder = "C:\\Programs\\";
    run_all_passes(h, "Path=" + std::string(100000, 'p'));
    EXPECT_EQ(std::string(h.settings().script_path), cat("C:\\Programs\\", std::string(kScriptPathCap - 13, 'p')));
}

TEST(ScriptBadInput, BlocksBeyondTheirBufferAreCut) {
    std::string body;
    for (int i = 0; i < 2000; i++) body += std::string(99, 'b') + "\n";
    std::string expected;
    for (int i = 0; i < 2000; i++) expected += std::string(99, 'b') + "\r\n";
    expected.resize(kScriptBlockCap - 1);

    ScriptHarness h;
    run_all_passes(h, "Text\n{\n" + body + "}\nLicense\n{\n" + body + "}\n");
    EXPECT_EQ(h.info(), expected);
    EXPECT_EQ(h.license(), expected);
}

TEST(ScriptBadInput, ManyTextsStopAtTheTextLimit) {
    // Each block runs to the end of the script: without a limit the text
    // would grow by a whole block per line.
    std::string script;
    for (int i = 0; i < 40000; i++) script += "Text\n";
    ScriptHarness h;
    h.pass(script, ScriptPass::DialogPass);
    std::string info = h.info();
    EXPECT_EQ(info.size(), static_cast<size_t>(kInfoTextCap - 1));
    EXPECT_EQ(info.substr(0, 12), "Text\r\nText\r\n");

    // The value form stops there too.
    std::string values;
    const std::string v(4000, 'v');
    for (int i = 0; i < 400; i++) values += "Text=" + v + "\n";
    ScriptHarness g;
    g.pass(values, ScriptPass::DialogPass);
    EXPECT_EQ(g.info().size(), static_cast<size_t>(kInfoTextCap - 1));
    EXPECT_EQ(g.info().substr(0, 4004), v + "<br>");
}

TEST(ScriptBadInput, UnbalancedQuotesAndUndefinedVariables) {
    unsetenv("UNDEFINED");
    setenv("VOK_SCRIPT_BIG", std::string(3000, 'e').c_str(), 1);
    struct Case {
        const char* script;
        ScriptPass pass;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"Shortcut=\"a, \"b\"\", \"", ScriptPass::ShortcutPass, {"shortcut:a, b\"|\"||||"}},
        {"Shortcut=\"", ScriptPass::ShortcutPass, {"shortcut:\"|||||"}},
        {"Shortcut=,\",\",\"", ScriptPass::ShortcutPass, {"shortcut:|,|\"|||"}},
        {"Delete=%UNDEFINED%", ScriptPass::DeletePass, {"delete:%UNDEFINED%"}},
        {"Delete=%", ScriptPass::DeletePass, {"delete:%"}},
        {"Delete=%%%", ScriptPass::DeletePass, {"delete:%%%"}},
        {"Delete=%UNDEFINED", ScriptPass::DeletePass, {"delete:%UNDEFINED"}},
        {"Setup=%VOK_SCRIPT_BIG%%VOK_SCRIPT_BIG%", ScriptPass::SetupPass,
         {cat("setup:", std::string(kScriptValueCap - 1, 'e'))}},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        h.pass(c.script, c.pass);
        EXPECT_EQ(h.actions.calls, c.calls) << c.script;
    }
    unsetenv("VOK_SCRIPT_BIG");
}

TEST(ScriptBadInput, ACarriageReturnAtTheEndEndsTheScript) {
    // Scripts in buffers of exactly their size: nothing reads past the NUL.
    for (const char* s : {"\r", "Title=a\r", "Text\r", "License=t\r", "Text\n{\r", "Path=\r"}) {
        ScriptHarness h;
        run_all_passes(h, s);
    }
    ScriptHarness h;
    run_all_passes(h, "Title=a\r");
    EXPECT_EQ(h.window.titles, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vok::test
