// The console front end: information-pane lines to the terminal, prompts read
// from it. Used by the Linux module and by the archiver.
#pragma once
#include <cstdio>

#include "fsys/byte_buffer.h"
#include "ui/front_end.h"

namespace vok {

class ConsoleFrontEnd : public InfoPane, public Prompts, public StartWindow {
public:
    // assume_yes: replace existing files without asking; quiet: no normal lines.
    bool assume_yes = false;
    bool quiet = false;
    // A password given on the command line (asked for only when empty).
    const char* preset_password = nullptr;
    // Said once, on standard error, when an existing file is kept because
    // there is no terminal to ask (null: nothing is said).
    const char* no_terminal_note = nullptr;
    // Where normal lines go (standard error when standard output carries the
    // machine-readable progress).
    FILE* normal_out = stdout;
    // The progress bar on a terminal (off in silent runs and with JSON progress).
    bool progress_bar = true;

    void pane_line(const char* text, bool error) override;
    void pane_progress(unsigned percent) override;
    void pump_one_message() override {}

    bool ask_password(const char* file_name, char* password, int capacity) override;
    ReplaceAnswer ask_replace(const char* file_name, const FileFacts& existing, const FileFacts& incoming,
                              char* new_name) override;
    bool ask_next_volume(char* volume_name) override;
    BoxResult message_box(const char* text, const char* caption, BoxKind kind, BoxIcon icon) override;
    bool accept_license(const char* title, const char* html) override;

    // The start "dialog": the title and the text are printed when the user is
    // asked for the destination (Enter keeps the default).
    void set_title(const char* title) override;
    void set_destination(const char* text) override;
    void add_destination_choice(const char*) override {}
    void get_destination(char* out, int cap) override;
    void show_text(const char* html) override;
    bool hide_for_wait() override { return false; }
    void show_after_wait() override {}
    void end_dialog() override {}
    bool wait_for_install() override;

    // Clears the progress bar from the terminal line (before a line, at the end).
    void end_progress();

private:
    // Prints HTML or plain text as plain text.
    static void print_text(FILE* to, const char* text);
    // "N bytes, modified on YYYY-MM-DD hh:mm:ss" (local time).
    static void describe(const FileFacts& f, char* out, int cap);
    char title_[4096] = {};
    char destination_[1024] = {};
    ByteBuffer text_;
    int last_percent_ = -1;
    bool progress_shown_ = false;
    bool note_shown_ = false;
};

}  // namespace vok
