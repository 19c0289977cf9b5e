// SetupSettings: the settings of one run, set by the command line and the
// setup script and read by the run sequence, the extraction's questions and
// the prompts. The run's context owns them.
#pragma once

namespace vok {

struct SetupSettings {
    int silent_mode = 0;            // 0 dialog, 1 hidden unless errors, 2 shown without questions
    bool command_line_silent = false;
    bool overwrite_all = false;     // replace existing files without a question
    bool skip_existing = false;     // keep existing files without a question
    bool temp_mode = false;
};

}  // namespace vok
