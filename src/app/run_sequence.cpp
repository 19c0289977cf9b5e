// The run sequence. The start dialog's events are calls here: its
// initialisation, then Install (pressed by the user through the window's
// wait_for_install, pressed for the user in silent modes 2 to 9 through
// wait_for_posted_install, or at once in silent mode 1), then the end of the
// dialog.
// A stop that unwinds (cancel, out of memory, a fatal error) leaves every step
// at once and ends in finish(), then in the removal of the temporary folder.
#include "app/run_sequence.h"

#include <cstdio>
#include <cstring>

#include "app/archive_inspection.h"
#include "app/command_line.h"
#include "app/json_progress.h"
#include "app/run_log.h"
#include "app/run_context.h"
#include "extract/comment_reader.h"
#include "extract/extractor.h"
#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"
#include "os/os_fs.h"
#include "os/os_process.h"
#include "script/script_commands.h"
#include "script/setup_actions.h"
#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

// A start window that no one sees: a front end without a dialog.
class HiddenWindow final : public StartWindow {
public:
    void set_title(const char*) override {}
    void set_destination(const char* text) override { std::snprintf(dest_, sizeof dest_, "%s", text); }
    void add_destination_choice(const char*) override {}
    void get_destination(char* out, int cap) override { std::snprintf(out, static_cast<size_t>(cap), "%s", dest_); }
    void show_text(const char*) override {}
    bool hide_for_wait() override { return false; }
    void show_after_wait() override {}
    void end_dialog() override {}

private:
    char dest_[kNameCap] = {};
};

const char* text_of(const ByteBuffer& b) {
    return b.empty() ? "" : reinterpret_cast<const char*>(b.data());
}

class Sequence {
public:
    Sequence(RunContext& run, const char* command_line, const char* module_path)
        : run_(run),
          module_path_(module_path),
          cl_(parse_command_line(command_line)),
          window_(run.window ? *run.window : hidden_),
          ctx_{run.settings, &window_, run.prompts(), actions_, cl_.tail, &run.ui.cancel_state},
          no_window_{run.settings, nullptr, run.prompts(), actions_, cl_.tail, &run.ui.cancel_state},
          actions_(run.settings, &window_, run.prompts(), cl_.tail, &run.ui.cancel_state) {}
    // The catalog load_text used before the run is back when the run ends.
    ~Sequence() { set_message_catalog(outer_catalog_); }

    int run();
    // The run has ended with `code`: the observers hear it and are let go.
    void end(int code);

private:
    void start_observers();
    int inspect();
    bool initialise();
    void install();
    void pass(ScriptPass p, bool with_window = true) {
        if (script_ && !run_.stopped()) run_script_pass(with_window ? ctx_ : no_window_, script_, p);
    }
    int unwind();

    RunContext& run_;
    const char* module_path_;
    CommandLine cl_;
    HiddenWindow hidden_;
    StartWindow& window_;
    ScriptContext ctx_;
    ScriptContext no_window_;
    SetupActions actions_;
    SetupScript script_text_;
    const char* script_ = nullptr;
    MessageCatalog catalog_;
    const MessageCatalog* outer_catalog_ = message_catalog();
    StdoutJsonProgress json_;
    RunLog log_{os::utc_now};
};

const char* mode_name(RunMode m) {
    switch (m) {
        case RunMode::list: return "list";
        case RunMode::test: return "test";
        case RunMode::plan: return "plan";
        case RunMode::install: break;
    }
    return "install";
}

// The progress lines and the log follow the run from its start; a log that
// cannot be written costs one line, not the run (nor its exit code).
void Sequence::start_observers() {
    if (cl_.json_progress) run_.add_observer(json_);
    bool log_failed = cl_.log_file[0] && !log_.open(cl_.log_file);
    if (log_.is_open()) run_.add_observer(log_);
    run_.notify_start(mode_name(cl_.mode), module_path_);
    if (log_failed) run_.show_info("Warning: the log file %s cannot be written; the run goes on without it", cl_.log_file);
}

void Sequence::end(int code) {
    run_.notify_end(code);
    run_.remove_observer(json_);
    run_.remove_observer(log_);
}

// --list, --test, --plan: the archive is read, nothing else happens. The
// setup script is not read: no licence is asked for (nothing is installed),
// no setup action runs and no program starts.
int Sequence::inspect() {
    int code = 0;
    switch (cl_.mode) {
        case RunMode::list: code = list_archive(run_, module_path_); break;
        case RunMode::test: code = test_archive(run_, module_path_); break;
        case RunMode::plan: code = plan_install(run_, module_path_, cl_.plan_dir); break;
        case RunMode::install: break;
    }
    run_.forget_password();
    return code;
}

// The start dialog's initialisation; false when the dialog ended in it.
bool Sequence::initialise() {
    char cwd[kNameCap] = {};
    os::current_dir(cwd, kNameCap);
    window_.set_destination(cwd);

    run_.ui.pane_used = false;
    script_text_ = read_setup_script(run_, module_path_);
    if (run_.stopped()) return false;
    if (script_text_.length) script_ = reinterpret_cast<const char*>(script_text_.text.data());
    pass(ScriptPass::ScanPass);

    if (!run_.ui.pane_used) {
        // The default help: the six pieces, each after a space.
        char help[2048];
        int n = 0;
        for (int id = code_of_text(TextId::start_help_first); id <= code_of_text(TextId::start_help_last); id++)
            n += std::snprintf(help + n, sizeof help - static_cast<size_t>(n), " %s", load_text(id));
        if (run_.settings.silent_mode == 0) window_.show_text(help);
    }
    if (!script_) return true;

    pass(ScriptPass::DialogPass);
    SetupSettings& s = run_.settings;
    if (!s.info_text.empty() && s.silent_mode == 0) window_.show_text(text_of(s.info_text));
    s.info_text.clear();
    if (s.silent_mode != 1) {
        // The licence dialog runs its own pass; it closes at once, accepted,
        // when the script has no licence text.
        pass(ScriptPass::LicensePass, false);
        bool accepted = s.license_text.empty() || run_.prompts().accept_license(s.license_title, text_of(s.license_text));
        s.license_text.clear();
        if (!accepted) {
            run_.request_stop();
            window_.end_dialog();
            return false;
        }
    }
    pass(ScriptPass::TempPass);
    return run_.ui.cancel_state == CancelState::Running && !run_.stopped();
}

// Install: the destination, the actions before, the extraction, the shortcuts.
void Sequence::install() {
    char dest[kNameCap] = {};
    window_.get_destination(dest, kNameCap);
    make_path(dest, nullptr, false);
    if (!dest[0] || !os::set_current_dir(dest, nullptr)) {
        char text[kNameCap + 300];
        std::snprintf(text, sizeof text, "\"%s\"\n%s", dest, load_text(TextId::folder_not_accessible));
        run_.prompts().message_box(text, load_text(TextId::error), BoxKind::Ok, BoxIcon::Warning);
        run_.status.set_code(ExitCode::warning);
        run_.ui.error_count++;
        window_.end_dialog();
        return;
    }
    actions_.remember_destination(dest);
    run_.ui.extracting = true;
    window_.install_started();
    pass(ScriptPass::PresetupPass);
    pass(ScriptPass::DeletePass);
    if (run_.stopped()) return;
    ExtractOptions options;
    run_.status.reset();
    run_extraction(run_, module_path_, options);
    if (run_.stopped()) return;
    pass(ScriptPass::ShortcutPass);
    run_.ui.extracting = false;
    if (run_.ui.error_count > 0) {
        run_.ui.finished = true;
        window_.show_finished();
        int code = run_.status.code();
        TextId summary = code == code_of(ExitCode::create_failed)   ? TextId::files_not_created
                         : code == code_of(ExitCode::damaged_data) ? TextId::files_corrupt
                                                                    : TextId::errors_encountered;
        run_.prompts().message_box(load_text(summary), load_text(TextId::error), BoxKind::Ok, BoxIcon::Warning);
        window_.wait_for_close();
    }
    window_.end_dialog();
}

int Sequence::unwind() {
    int code = run_.finish();
    if (run_.settings.temp_mode) actions_.remove_temp_folder();
    run_.forget_password();
    return code;
}

int Sequence::run() {
    if (cl_.silent) {
        run_.settings.silent_mode = 1;
        run_.settings.command_line_silent = true;
    }
    os::set_env("sfxname", module_path_);
    run_.status.reset();
    // The translation block in front of the archive, read once before any
    // text is shown.
    catalog_.load(module_path_);
    set_message_catalog(&catalog_);
    start_observers();
    if (cl_.missing_value) {
        run_.append_error_line("%s needs a value", cl_.missing_value);
        run_.status.set_code(ExitCode::fatal);
        return run_.finish();
    }
    if (cl_.mode != RunMode::install) return inspect();

    if (initialise()) {
        // Silent mode 1 installs at once, before the dialog is ever seen.
        int silent = run_.settings.silent_mode;
        bool install_now = silent == 1 || (silent == 0 ? window_.wait_for_install() : window_.wait_for_posted_install());
        if (install_now) {
            install();
        } else {
            // Cancel while nothing runs ends the dialog.
            run_.ui.cancel_state = CancelState::Closed;
        }
    }
    if (run_.stopped()) return unwind();

    // The dialog has ended.
    actions_.set_window(nullptr);
    if (run_.ui.cancel_state == CancelState::Running && run_.ui.error_count == 0) pass(ScriptPass::SetupPass, false);
    if (run_.stopped()) return unwind();
    if (run_.settings.temp_mode) actions_.remove_temp_folder();
    run_.forget_password();
    if (run_.status.code() == 0 && run_.ui.cancel_state != CancelState::Running)
        run_.status.set_code(ExitCode::user_break);
    run_.ui.cancel_state = CancelState::Closed;
    return run_.finish();
}

}  // namespace

int run_module(RunContext& run) {
    init_dbcs_table();
    char module_path[kNameCap];
    if (!os::module_path(module_path, kNameCap)) return code_of(ExitCode::open_failed);
    return run_sequence(run, os::command_line(), module_path);
}

int run_sequence(RunContext& run, const char* command_line, const char* module_path) {
    Sequence s(run, command_line, module_path);
    int code = s.run();
    // A stop request that came after the run's own last check still ends it
    // as cancelled, and the observers hear that code; one that comes later
    // still is held back until the process has ended.
    if (os::last_stop_check() && code == 0) code = code_of(ExitCode::user_break);
    s.end(code);
    return code;
}

}  // namespace vok
