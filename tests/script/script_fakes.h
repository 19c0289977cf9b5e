// Fakes for the script tests: a start window and setup actions that record
// what a pass asked of them, and a harness that runs passes over a script
// with the settings of a scripted front end's run.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "script/script_commands.h"
#include "support/scripted_front_end.h"

namespace vok::test {

class FakeWindow : public StartWindow {
public:
    std::vector<std::string> titles;
    std::vector<std::string> destinations;  // set_destination, in order
    std::vector<std::string> choices;       // add_destination_choice, in order
    std::vector<std::string> texts;
    int ended = 0;

    void set_title(const char* t) override { titles.push_back(t); }
    void set_destination(const char* t) override { destinations.push_back(t); }
    void add_destination_choice(const char* t) override { choices.push_back(t); }
    void get_destination(char* out, int cap) override {
        std::string d = destinations.empty() ? "" : destinations.back();
        d.resize(std::min<size_t>(d.size(), static_cast<size_t>(cap - 1)));
        std::memcpy(out, d.c_str(), d.size() + 1);
    }
    void show_text(const char* html) override { texts.push_back(html); }
    bool hide_for_wait() override { return false; }
    void show_after_wait() override {}
    void end_dialog() override { ended++; }
};

// Records every action as one line: "presetup:<cmd>", "setup:<cmd>",
// "delete:<mask>", "shortcut:<f1>|<f2>|...|<f6>", "temp:<value>",
// "recall:<path>". Touches no file.
class RecordingActions : public ScriptActions {
public:
    std::vector<std::string> calls;
    std::optional<std::string> folder;      // the program folder; none: the lookup fails
    std::optional<std::string> remembered;  // what recall_destination finds; none: nothing stored
    int folder_lookups = 0;

    void run_program(const char* command, bool presetup) override {
        calls.push_back(std::string(presetup ? "presetup:" : "setup:") + command);
    }
    void delete_matches(const char* value) override { calls.push_back(std::string("delete:") + value); }
    void make_shortcut_command(const char* const fields[kScriptFields]) override {
        std::string s = "shortcut:";
        for (int i = 0; i < kScriptFields; i++) {
            if (i) s += '|';
            s += fields[i];
        }
        calls.push_back(s);
    }
    void prepare_temp_destination(const char* value) override { calls.push_back(std::string("temp:") + value); }
    bool program_folder(char* out, int cap) override {
        folder_lookups++;
        if (!folder) return false;
        copy(*folder, out, cap);
        return true;
    }
    bool recall_destination(char* path, int cap) override {
        calls.push_back(std::string("recall:") + path);
        if (!remembered) return false;
        copy(*remembered, path, cap);
        return true;
    }

private:
    static void copy(const std::string& s, char* out, int cap) {
        size_t n = std::min(s.size(), static_cast<size_t>(cap - 1));
        std::memcpy(out, s.data(), n);
        out[n] = 0;
    }
};

// One run's script passes: the settings, prompts and cancel state of a
// scripted front end's run, a fake window and recording actions.
struct ScriptHarness {
    ScriptedFrontEnd fe;
    FakeWindow window;
    RecordingActions actions;
    char tail[kCommandTailCap] = "";
    bool with_window = true;

    SetupSettings& settings() { return fe.run.settings; }

    void pass(const std::string& script, ScriptPass p) {
        ScriptContext ctx{fe.run.settings, with_window ? &window : nullptr, fe, actions, tail,
                          &fe.run.ui.cancel_state};
        run_script_pass(ctx, script.c_str(), p);
    }

    std::string info() const { return text_of(fe.run.settings.info_text); }
    std::string license() const { return text_of(fe.run.settings.license_text); }

    // The text a settings buffer holds; it must be NUL-terminated at its end.
    static std::string text_of(const ByteBuffer& b) {
        if (b.size() == 0) return {};
        const char* p = reinterpret_cast<const char*>(b.data());
        EXPECT_EQ(p[b.size() - 1], 0) << "text not terminated at its end";
        EXPECT_EQ(std::strlen(p), b.size() - 1) << "a NUL inside the text";
        return std::string(p, std::strlen(p));
    }
};

constexpr ScriptPass kAllPasses[] = {
    ScriptPass::ScanPass,     ScriptPass::DialogPass, ScriptPass::LicensePass,  ScriptPass::TempPass,
    ScriptPass::PresetupPass, ScriptPass::DeletePass, ScriptPass::ShortcutPass, ScriptPass::SetupPass,
};

inline const char* pass_name(ScriptPass p) {
    switch (p) {
        case ScriptPass::ScanPass: return "ScanPass";
        case ScriptPass::DialogPass: return "DialogPass";
        case ScriptPass::LicensePass: return "LicensePass";
        case ScriptPass::TempPass: return "TempPass";
        case ScriptPass::PresetupPass: return "PresetupPass";
        case ScriptPass::DeletePass: return "DeletePass";
        case ScriptPass::ShortcutPass: return "ShortcutPass";
        case ScriptPass::SetupPass: return "SetupPass";
    }
    return "?";
}

}  // namespace vok::test
