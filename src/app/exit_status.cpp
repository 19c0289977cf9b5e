#include "app/exit_status.h"

#include <cstdio>

#include "fsys/disk_file.h"
#include "os/os_file.h"
#include "os/os_process.h"
#include "ui/common/info_pane.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

ExitStatus g_status;
FinishHook g_finish = nullptr;

}  // namespace

ExitStatus& exit_status() { return g_status; }
void set_finish_hook(FinishHook hook) { g_finish = hook; }

void ExitStatus::set_code(int c) {
    if (c == 1 || c == 255) {
        if (code_ == 0) code_ = c;
    } else if (c == 2) {
        if (code_ == 0 || code_ == 1) code_ = c;
    } else {
        code_ = c;
    }
}

void ExitStatus::fatal_exit(int c) {
    set_code(c);
    DiskFile::close_all();
    if (g_finish) g_finish();
    // The fatal path exits with its own code, not the recorded one.
    os::exit_process(c);
}

void ExitStatus::memory_error() {
    // Shown even after a stop was requested.
    append_error_line("%s", load_text(107));
    fatal_exit(8);
}

void ExitStatus::open_error(const char* name) { show_error(load_text(109), name); }
void ExitStatus::create_error(const char* name) { show_error(load_text(110), name); }

void ExitStatus::read_error(const char* name) {
    show_error(load_text(117), name);
    fatal_exit(2);
}

void ExitStatus::write_error(const char* name) {
    show_error(load_text(116), name);
    fatal_exit(5);
}

void ExitStatus::close_error(const char*) {
    show_error(load_text(118));
    fatal_exit(2);
}

void ExitStatus::seek_error(const char* name) {
    show_error(load_text(516), name);  // id without text: no line
    fatal_exit(2);
}

bool ExitStatus::ask_retry_write(const char* name) {
    char text[1280];
    snprintf(text, sizeof text, load_text(116), name);
    uint32_t saved = os::last_error();
    Prompts* p = prompts();
    bool retry = p && p->message_box(text, load_text(126), BoxKind::RetryCancel, BoxIcon::Warning) == BoxResult::Retry;
    os::set_last_error(saved);
    return retry;
}

}  // namespace vok
