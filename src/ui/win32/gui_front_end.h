// The Windows front end: the start dialog (a modeless dialog the run sequence
// drives through StartWindow, with its information pane and progress bar
// behind InfoPane) and the prompt dialogs behind Prompts, all owned by the
// start dialog while it exists. Text goes to the controls as ANSI, the code
// page the run's names are in.
#pragma once
#include <windows.h>

#include "ui/front_end.h"
#include "ui/win32/html_view.h"

namespace vok {

class RunContext;

class GuiFrontEnd final : public InfoPane, public Prompts, public StartWindow {
public:
    explicit GuiFrontEnd(HINSTANCE instance) : instance_(instance) {}

    // Pane lines are copied to the standard handles the caller gave; normal
    // lines not when standard output carries the machine-readable progress.
    bool normal_lines_to_stdout = true;
    ~GuiFrontEnd();
    GuiFrontEnd(const GuiFrontEnd&) = delete;
    GuiFrontEnd& operator=(const GuiFrontEnd&) = delete;

    // Creates the start dialog, hidden, for this run. False when it cannot be
    // created: the run then goes on without a window.
    bool create(RunContext& run);

    // ---- InfoPane ----
    void pane_line(const char* text, bool error) override;
    void pane_progress(unsigned percent) override;
    void pump_one_message() override;
    void finish_run() override;

    // ---- Prompts (prompt_dialogs.cpp) ----
    bool ask_password(const char* file_name, char* password, int capacity) override;
    ReplaceAnswer ask_replace(const char* file_name, const FileFacts& existing, const FileFacts& incoming,
                              char* new_name) override;
    bool ask_next_volume(char* volume_name) override;
    BoxResult message_box(const char* text, const char* caption, BoxKind kind, BoxIcon icon) override;
    bool accept_license(const char* title, const char* html) override;

    // ---- StartWindow ----
    void set_title(const char* title) override;
    void set_destination(const char* text) override;
    void add_destination_choice(const char* text) override;
    void get_destination(char* out, int cap) override;
    void show_text(const char* html) override;
    bool hide_for_wait() override;
    void show_after_wait() override;
    void end_dialog() override;
    bool wait_for_install() override;
    bool wait_for_posted_install() override;
    void install_started() override;
    void show_finished() override;
    void wait_for_close() override;

private:
    static INT_PTR CALLBACK start_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
    void init_dialog(HWND dlg);
    void on_command(int id);
    void on_cancel();
    void browse();
    void make_pane(HWND dlg);
    void clear_pane();
    void show_window();
    void disable_for_settings();
    bool wait_for_answer();
    // Takes and handles one message, waiting for it when `wait` is set.
    // False when the message queue has ended (WM_QUIT).
    bool handle_message(bool wait);
    HWND owner() const { return dialog_; }
    // The text view goes; the pane below it shows again.
    void close_text_view();

    HINSTANCE instance_;
    RunContext* run_ = nullptr;
    HWND dialog_ = nullptr;
    HWND pane_ = nullptr;
    HICON icon_ = nullptr;
    HBITMAP picture_ = nullptr;
    HtmlView text_view_;     // over the pane while it shows an HTML text
    HtmlView license_view_;  // over the licence dialog's text
    bool lines_started_ = false;  // the pane holds the run's lines, not a text
    int answer_ = -1;             // while waiting for Install: 1 Install, 0 Cancel
    bool waiting_ = false;
};

}  // namespace vok
