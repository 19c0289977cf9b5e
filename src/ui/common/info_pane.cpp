/*
 * Keeps the run's UI state and the installed front end in file-level globals and routes formatted
 * lines to the pane. Every line marks the pane as used even when no pane is installed; error lines
 * also count toward error_count. File and progress updates pump one message, so a cancel can reach
 * cancel_state between files.
 */
#include "ui/common/info_pane.h"

#include <cstdarg>
#include <cstdio>

#include "os/os_file.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

UiState g_state;
InfoPane* g_pane = nullptr;
Prompts* g_prompts = nullptr;

void write_line(bool error, const char* format, va_list ap) {
    char line[4096];
    // Lines longer than 4095 bytes are cut.
    vsnprintf(line, sizeof line, format, ap);
    g_state.pane_used = true;
    if (g_pane) g_pane->pane_line(line, error);
}

}  // namespace

UiState& ui_state() { return g_state; }

void set_front_end(InfoPane* pane, Prompts* prompts) {
    g_pane = pane;
    g_prompts = prompts;
}
InfoPane* info_pane() { return g_pane; }
Prompts* prompts() { return g_prompts; }

void show_info(const char* format, ...) {
    if (!format || !*format) return;
    va_list ap;
    va_start(ap, format);
    write_line(false, format, ap);
    va_end(ap);
}

void append_error_line(const char* format, ...) {
    // Counts the error without writing a line.
    if (!format) {
        g_state.error_count++;
        return;
    }
    if (!*format) return;
    g_state.error_count++;
    va_list ap;
    va_start(ap, format);
    write_line(true, format, ap);
    va_end(ap);
}

void show_error(const char* format, ...) {
    if (g_state.cancel_state != CancelState::Running || !format || !*format) return;
    // The caller's last error is restored after the line is written, so a later check of it still
    // sees the original failure; zero is not restored.
    uint32_t saved = os::last_error();
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Passed as an argument to "%s", so percent signs in the already formatted text are not read
    // as a format again.
    append_error_line("%s", text);
    if (saved != 0) os::set_last_error(saved);
}

bool show_file_progress(const char* name, bool skipped) {
    show_info(load_text(skipped ? 102 : 101), name);
    if (g_pane) g_pane->pump_one_message();
    return g_state.cancel_state == CancelState::Running;
}

unsigned progress_percent(uint64_t total64, uint64_t done64) {
    uint32_t total = static_cast<uint32_t>(total64);
    uint32_t done = static_cast<uint32_t>(done64);
    // Both values are shifted so that done * 100 fits in 32 bits: done 2000000 and total 4000000
    // become 7812 and 15625, giving 781200 / 15625 = 49.
    if (done > 1000000) {
        done >>= 8;
        total >>= 8;
    }
    if (total == 0) return 0;
    // Progress beyond the total shows 100.
    if (done > total) return 100;
    return static_cast<uint32_t>(done * 100u) / total;
}

void set_progress(uint64_t total, uint64_t done) {
    if (!g_pane) return;
    g_pane->pane_progress(progress_percent(total, done));
    g_pane->pump_one_message();
}

}  // namespace vok
