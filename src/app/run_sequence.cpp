#include "app/run_sequence.h"

#include "app/command_line.h"
#include "app/run_context.h"
#include "extract/comment_reader.h"
#include "extract/extractor.h"
#include "fsys/text_encoding.h"
#include "os/os_process.h"

namespace vok {

int run_module(RunContext& run) {
    init_dbcs_table();
    char module_path[kNameCap];
    if (!os::module_path(module_path, kNameCap)) return code_of(ExitCode::open_failed);
    return run_sequence(run, os::command_line(), module_path);
}

int run_sequence(RunContext& run, const char* command_line, const char* module_path) {
    CommandLine cl = parse_command_line(command_line);
    if (cl.silent) {
        run.settings.silent_mode = 1;
        run.settings.command_line_silent = true;
    }
    os::set_env("sfxname", module_path);

    // The comment is the setup script. A module without a readable archive
    // shows why here; the extraction then finds nothing.
    run.status.reset();
    SetupScript script = read_setup_script(run, module_path);
    (void)script;

    if (!run.stopped()) {
        ExtractOptions options;
        run.status.reset();
        run_extraction(run, module_path, options);
    }
    if (run.stopped()) return run.finish();

    if (run.status.code() == 0 && run.ui.cancel_state != CancelState::Running)
        run.status.set_code(ExitCode::user_break);
    run.ui.cancel_state = CancelState::Closed;
    return run.finish();
}

}  // namespace vok
