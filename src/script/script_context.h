// What a pass of the setup script works with: the run's settings, the dialog
// the pass works on, the prompts, the command tail and the machine-side
// actions. The run sequence fills it; the passes never reach anything else.
#pragma once
#include "script/setup_settings.h"
#include "ui/front_end.h"

namespace vok {

// The passes, in the order in which they run; the values are the
// identifiers the passes have always had.
enum class ScriptPass : int {
    ScanPass = 7,
    DialogPass = 0,
    LicensePass = 3,
    TempPass = 1,
    PresetupPass = 5,
    DeletePass = 2,
    ShortcutPass = 6,
    SetupPass = 4,
};

// Buffers of one pass. Longer input is cut, never written beyond them.
constexpr int kScriptLineCap = 4096;    // the keyword part of a line
constexpr int kScriptValueCap = 4096;   // the value after environment expansion
constexpr int kScriptFieldCap = 4096;   // each of the six fields
constexpr int kScriptBlockCap = 65536;  // a block (Text, License)
constexpr int kScriptFields = 6;
constexpr int kCommandTailCap = 1024;

// The actions that change the machine (programs, files, shortcuts, the
// remembered destination). Failures are silent.
class ScriptActions {
public:
    // Presetup (waited for; skipped when the program is missing) and Setup.
    virtual void run_program(const char* command, bool presetup) = 0;
    // Delete: the matches of the value below the current folder.
    virtual void delete_matches(const char* value) = 0;
    // Shortcut: the six fields of the command.
    virtual void make_shortcut_command(const char* const fields[kScriptFields]) = 0;
    // TempMode in TempPass: the temporary destination and its question.
    virtual void prepare_temp_destination(const char* value) = 0;
    // Path: the machine's program folder, ending with a separator; false
    // when there is none.
    virtual bool program_folder(char* out, int cap) = 0;
    // SavePath: the destination remembered for `path` replaces it (`cap`
    // bytes); false when none is stored.
    virtual bool recall_destination(char* path, int cap) = 0;

protected:
    ~ScriptActions() = default;
};

struct ScriptContext {
    SetupSettings& settings;
    StartWindow* window;           // the start dialog; null when the pass has no window
    Prompts& prompts;
    ScriptActions& actions;
    const char* command_tail;      // passed on to Setup and Presetup programs
    CancelState* cancel_state;     // a No to the TempMode question requests a stop here
};

}  // namespace vok
