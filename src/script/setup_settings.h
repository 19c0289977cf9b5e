// SetupSettings: the settings of one run, set by the command line and the
// setup script and read by the run sequence, the extraction's questions, the
// prompts and the setup actions. The run's context owns them.
#pragma once
#include "fsys/byte_buffer.h"

namespace vok {

constexpr int kScriptPathCap = 1024;

struct SetupSettings {
    int silent_mode = 0;            // 0 dialog, 1 hidden unless errors, 2 shown without questions, 3..9 as 2
    bool command_line_silent = false;
    bool overwrite_all = false;     // replace existing files without a question
    bool skip_existing = false;     // keep existing files without a question
    bool temp_mode = false;         // the destination is a temporary folder, removed at the end
    bool temp_declined = false;     // the TempMode question was answered No
    bool save_path = false;         // the chosen destination is remembered
    ByteBuffer info_text;           // Text: HTML for the start dialog's text pane (empty: none)
    ByteBuffer license_text;        // License: the licence text (empty: none)
    char license_title[4096] = {};  // License's value: the licence dialog's title (empty: its own)
    char script_path[kScriptPathCap] = {};  // Path, resolved
};

}  // namespace vok
