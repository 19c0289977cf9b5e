#include "app/run_sequence.h"

#include "app/command_line.h"
#include "app/exit_status.h"
#include "extract/comment_reader.h"
#include "extract/extractor.h"
#include "fsys/disk_file.h"
#include "fsys/text_encoding.h"
#include "os/os_process.h"
#include "script/setup_settings.h"
#include "ui/common/info_pane.h"

namespace vok {

int run_module() {
    init_dbcs_table();
    CommandLine cl = parse_command_line(os::command_line());
    SetupSettings& settings = setup_settings();
    if (cl.silent) {
        settings.silent_mode = 1;
        settings.command_line_silent = true;
    }
    char module_path[kNameCap];
    if (!os::module_path(module_path, kNameCap)) return static_cast<int>(ExitCode::open_failed);
    os::set_env("sfxname", module_path);

    // The comment is the setup script. A module without a readable archive
    // shows why here; the extraction then finds nothing.
    SetupScript script = read_setup_script(module_path);
    (void)script;

    ExtractOptions options;
    run_extraction(module_path, options);

    UiState& ui = ui_state();
    if (exit_status().code() == 0 && ui.cancel_state != CancelState::Running)
        exit_status().set_code(ExitCode::user_break);
    ui.cancel_state = CancelState::Closed;
    return exit_status().code();
}

}  // namespace vok
