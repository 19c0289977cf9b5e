// The seam between the run and its user. The run sequence, the extraction and
// the setup script talk to the user only through these two interfaces; the
// Win32 dialogs, the console and the scripted test front end implement them.
#pragma once
#include <cstdint>

#include "fsys/file_time.h"

namespace vok {

enum class CancelState { Running, StopRequested, Closed };

// Answers of the replace prompt.
enum class ReplaceAnswer { Yes, YesToAll, No, NoToAll, Rename, Cancel };

// Buttons of a message box.
enum class BoxKind { Ok, OkCancel, RetryCancel, YesNo };
enum class BoxIcon { None, Info, Warning, Error, Question };
enum class BoxResult { Ok, Cancel, Retry, Yes, No };

// The information pane: progress lines, error lines and the progress bar.
class InfoPane {
public:
    // One finished line of the pane; `error` lines are shown red and bold.
    virtual void pane_line(const char* text, bool error) = 0;
    // The progress bar, 0..100.
    virtual void pane_progress(unsigned percent) = 0;
    // Processes at most one pending user-interface event (may run the Cancel
    // handler, which changes the cancel state).
    virtual void pump_one_message() = 0;
    // A run that ended early has unwound to its top: the front end brings its
    // window to an end (the start dialog waits until the user closes it).
    virtual void finish_run() {}

protected:
    ~InfoPane() = default;
};

// Modal questions. Buffers are fixed: `password` holds 128 bytes.
class Prompts {
public:
    // Fills `password` (zero-terminated, at most 127 characters). Returns
    // false when the user cancelled.
    virtual bool ask_password(const char* file_name, char* password, int capacity) = 0;
    // An existing file is about to be replaced. `new_name` (1024 bytes) receives
    // the new name when the answer is Rename.
    virtual ReplaceAnswer ask_replace(const char* file_name, const FileFacts& existing, const FileFacts& incoming,
                                      char* new_name) = 0;
    // The next volume `volume_name` (1024 bytes, may be changed) is missing.
    virtual bool ask_next_volume(char* volume_name) = 0;
    virtual BoxResult message_box(const char* text, const char* caption, BoxKind kind, BoxIcon icon) = 0;
    // The licence dialog: `title` (empty: the dialog's own) and the licence as
    // HTML. True when the user accepts.
    virtual bool accept_license(const char* title, const char* html) = 0;

protected:
    ~Prompts() = default;
};

// The start dialog as the run sequence and the setup script drive it. A
// console build implements it with lines and questions on the terminal.
class StartWindow {
public:
    virtual void set_title(const char* title) = 0;
    // The destination field: its text and the entries of its drop-down list.
    virtual void set_destination(const char* text) = 0;
    virtual void add_destination_choice(const char* text) = 0;
    // The destination as the user left it (at most `cap` - 1 bytes).
    virtual void get_destination(char* out, int cap) = 0;
    // The text pane shows `html`.
    virtual void show_text(const char* html) = 0;
    // While the script waits for a program the dialog is hidden; hide_for_wait
    // returns whether it was visible (and so is to be shown again).
    virtual bool hide_for_wait() = 0;
    virtual void show_after_wait() = 0;
    // Ends the dialog (the TempMode question answered No, a declined licence).
    virtual void end_dialog() = 0;
    // The dialog is shown and waits for the user: true for Install, false
    // for Cancel. Front ends whose dialog calls the steps itself never get here.
    virtual bool wait_for_install() { return true; }
    // Silent modes 2 to 9: the dialog is shown and Install is pressed for the
    // user through its message queue, so a Cancel already waiting there comes
    // first. True for Install, false for Cancel.
    virtual bool wait_for_posted_install() { return true; }
    // Install has begun: the destination, Browse and Install are disabled.
    virtual void install_started() {}
    // Install ended with error lines: the main button becomes "Close" and the
    // dialog is shown (the summary box follows); wait_for_close then keeps it
    // until the user closes it.
    virtual void show_finished() {}
    virtual void wait_for_close() {}

protected:
    ~StartWindow() = default;
};

}  // namespace vok
