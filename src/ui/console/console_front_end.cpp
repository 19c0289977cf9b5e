/*
 * Implements the console front end on top of stdio: pane lines go to normal_out or standard error,
 * and questions are read from the terminal through os::read_console_line. The progress bar is
 * redrawn in place with carriage returns, so each method that prints a line or a prompt first
 * calls end_progress to wipe it; progress_shown_ and last_percent_ carry that state between calls.
 * Each question has a fixed answer when standard input is no terminal, and assume_yes, quiet and
 * preset_password answer some questions without asking. The start dialog is kept as title_,
 * destination_ and text_, and only wait_for_install prints it.
 */
#include "ui/console/console_front_end.h"

#include <cstdio>
#include <cstring>

#include "os/os_console.h"
#include "ui/common/html_text.h"
#include "ui/common/texts.h"

namespace vok {

namespace {

// Characters between the brackets. A full bar line is kBarWidth + 7 = 37 columns: two brackets, a
// space and a four-character figure such as " 30%".
constexpr int kBarWidth = 30;

}  // namespace

void ConsoleFrontEnd::end_progress() {
    if (progress_shown_) {
        // The bar, its brackets and " 100%".
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 7, "");
        progress_shown_ = false;
        // With this reset, the next pane_progress draws even when its figure equals the one last
        // shown.
        last_percent_ = -1;
    }
}

void ConsoleFrontEnd::pane_line(const char* text, bool error) {
    // Error lines are printed even in quiet mode. Normal lines are flushed so that they stay in
    // order with standard error.
    end_progress();
    if (error) {
        std::fprintf(stderr, "%s\n", text);
    } else if (!quiet) {
        std::fprintf(normal_out, "%s\n", text);
        std::fflush(normal_out);
    }
}

void ConsoleFrontEnd::pane_progress(unsigned percent) {
    // A bar only on a terminal, and only when its figure changes:
    // "[#########.....................]  30%", redrawn in place.
    if (quiet || !progress_bar || !os::stdout_is_terminal() || static_cast<int>(percent) == last_percent_) return;
    // The repeat check above uses the unclamped figure, so a value over 100 is still drawn as
    // 100%.
    if (percent > 100) percent = 100;
    last_percent_ = static_cast<int>(percent);
    progress_shown_ = true;
    char bar[kBarWidth + 1];
    // Example: 30 gives 30 * 30 / 100 = 9, so nine '#' and twenty-one '.'; 100 fills all thirty.
    int filled = static_cast<int>(percent) * kBarWidth / 100;
    for (int i = 0; i < kBarWidth; i++) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = 0;
    std::fprintf(stderr, "\r[%s] %3u%%", bar, percent);
    std::fflush(stderr);
}

bool ConsoleFrontEnd::ask_password(const char* file_name, char* password, int capacity) {
    // An empty preset counts as absent. The last byte is always zeroed, so a 128-byte buffer holds
    // at most 127 characters, however long the preset is.
    if (preset_password && preset_password[0]) {
        std::strncpy(password, preset_password, static_cast<size_t>(capacity - 1));
        password[capacity - 1] = 0;
        return true;
    }
    if (!os::stdin_is_terminal()) return false;
    end_progress();
    std::fprintf(stderr, "Enter password for %s: ", file_name);
    std::fflush(stderr);
    // An empty line is an empty password, not a cancel (end of input is one).
    return os::read_console_line(password, capacity, false);
}

void ConsoleFrontEnd::describe(const FileFacts& f, char* out, int cap) {
    // snprintf returns the length it would have written, so when n >= cap the size part was cut
    // short and no date is added. A zero mtime also adds no date.
    int n = std::snprintf(out, static_cast<size_t>(cap), "%llu %s", static_cast<unsigned long long>(f.size),
                          load_text(TextId::bytes));
    if (f.mtime && n > 0 && n < cap) {
        CalendarTime t = from_filetime(f.mtime);
        std::snprintf(out + n, static_cast<size_t>(cap - n), ", %s %04d-%02d-%02d %02d:%02d:%02d",
                      load_text(TextId::modified_on), t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
}

ReplaceAnswer ConsoleFrontEnd::ask_replace(const char* file_name, const FileFacts& existing,
                                           const FileFacts& incoming, char* new_name) {
    if (assume_yes) return ReplaceAnswer::Yes;
    if (!os::stdin_is_terminal()) {
        // Nobody to ask: the existing file stays.
        if (no_terminal_note && !note_shown_) {
            end_progress();
            std::fprintf(stderr, "%s\n", no_terminal_note);
            note_shown_ = true;
        }
        return ReplaceAnswer::No;
    }
    end_progress();
    char was[300], would[300];
    describe(existing, was, sizeof was);
    describe(incoming, would, sizeof would);
    std::fprintf(stderr, "%s already exists (%s).\nReplace it with the archive's file (%s)?\n", file_name, was,
                 would);
    // Repeats until a known answer. y, n, A and N are case-sensitive ('N' is None, 'n' is No),
    // while c and r take either case. End of input counts as No.
    for (;;) {
        std::fprintf(stderr, "[y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel: ");
        std::fflush(stderr);
        char line[64];
        if (!os::read_console_line(line, sizeof line, true)) return ReplaceAnswer::No;
        switch (line[0]) {
            case 'y': return ReplaceAnswer::Yes;
            case 'n': return ReplaceAnswer::No;
            case 'A': return ReplaceAnswer::YesToAll;
            case 'N': return ReplaceAnswer::NoToAll;
            case 'c': case 'C': return ReplaceAnswer::Cancel;
            case 'r': case 'R':
                std::fprintf(stderr, "New name: ");
                // The name goes straight into the caller's 1024-byte buffer. An empty name or end
                // of input shows the menu again.
                if (os::read_console_line(new_name, 1024, true) && new_name[0]) return ReplaceAnswer::Rename;
                break;
            default: break;
        }
    }
}

bool ConsoleFrontEnd::ask_next_volume(char* volume_name) {
    if (!os::stdin_is_terminal()) return false;
    // The next-volume dialog as a question: Enter tries the name again, a
    // typed name replaces it, end of input (Ctrl-D) is Cancel.
    std::fprintf(stderr, "Next volume is required: %s\nPress Enter to try again, type another name, or Ctrl-D to cancel: ",
                 volume_name);
    char line[1024];
    if (!os::read_console_line(line, sizeof line, true)) return false;
    // An empty line leaves volume_name as it is, so the same name is tried again.
    if (line[0]) std::strcpy(volume_name, line);
    return true;
}

void ConsoleFrontEnd::print_text(FILE* to, const char* text) {
    ByteBuffer plain;
    // What the Windows module's text pane shows when it has no HTML view.
    if (plain_form(text, plain)) text = reinterpret_cast<const char*>(plain.data());
    std::fprintf(to, "%s\n", text);
}

void ConsoleFrontEnd::set_title(const char* title) { std::snprintf(title_, sizeof title_, "%s", title); }
void ConsoleFrontEnd::set_destination(const char* text) {
    std::snprintf(destination_, sizeof destination_, "%s", text);
}
void ConsoleFrontEnd::get_destination(char* out, int cap) {
    std::snprintf(out, static_cast<size_t>(cap), "%s", destination_);
}
void ConsoleFrontEnd::show_text(const char* html) {
    size_t n = std::strlen(html);
    // Copies the terminator too. If the buffer cannot grow, the previous text stays.
    if (text_.resize(n + 1)) std::memcpy(text_.data(), html, n + 1);
}

bool ConsoleFrontEnd::wait_for_install() {
    if (quiet) return true;
    if (title_[0]) std::fprintf(normal_out, "%s\n\n", title_);
    if (!text_.empty()) print_text(normal_out, reinterpret_cast<const char*>(text_.data()));
    std::fflush(normal_out);
    // With assume_yes or no terminal, the default destination stands and the install goes ahead.
    if (assume_yes || !os::stdin_is_terminal()) return true;
    std::fprintf(stderr, "Destination folder [%s]: ", destination_);
    std::fflush(stderr);
    char line[1024];
    if (!os::read_console_line(line, sizeof line, true)) return false;  // end of input: Cancel
    if (line[0]) set_destination(line);
    return true;
}

bool ConsoleFrontEnd::accept_license(const char* title, const char* html) {
    end_progress();
    if (title && *title) std::fprintf(stderr, "%s\n", title);
    print_text(stderr, html);
    // Without a terminal the licence is still printed, but it counts as declined.
    if (!os::stdin_is_terminal()) return false;
    std::fprintf(stderr, "Accept the licence? [y/N]: ");
    std::fflush(stderr);
    char line[64];
    if (!os::read_console_line(line, sizeof line, true)) return false;
    return line[0] == 'y' || line[0] == 'Y';
}

BoxResult ConsoleFrontEnd::message_box(const char* text, const char* caption, BoxKind kind, BoxIcon) {
    end_progress();
    // caption is read here, so it must not be null. An empty caption drops the ": ".
    std::fprintf(stderr, "%s%s%s\n", caption, caption[0] ? ": " : "", text);
    if (kind == BoxKind::Ok) return BoxResult::Ok;
    // A question is asked on a terminal; without one the answer is the safe one.
    const BoxResult yes = kind == BoxKind::YesNo ? BoxResult::Yes : kind == BoxKind::OkCancel ? BoxResult::Ok
                                                                                           : BoxResult::Retry;
    const BoxResult no = kind == BoxKind::YesNo ? BoxResult::No : BoxResult::Cancel;
    // assume_yes answers only yes/no questions. In each choice string the capital letter marks the
    // answer an empty line gives.
    if (assume_yes && kind == BoxKind::YesNo) return yes;
    if (!os::stdin_is_terminal()) return no;
    const char* choices = kind == BoxKind::YesNo ? "[y]es [N]o" : kind == BoxKind::OkCancel ? "[o]k [C]ancel"
                                                                                          : "[r]etry [C]ancel";
    std::fprintf(stderr, "%s: ", choices);
    std::fflush(stderr);
    char line[64];
    if (!os::read_console_line(line, sizeof line, true)) return no;
    char c = line[0];
    // Only the first letter counts, in either case. Example: RetryCancel with "r" returns Retry,
    // and with "x" or an empty line it returns Cancel.
    bool first = kind == BoxKind::YesNo ? (c == 'y' || c == 'Y') : kind == BoxKind::OkCancel ? (c == 'o' || c == 'O')
                                                                                            : (c == 'r' || c == 'R');
    return first ? yes : no;
}

}  // namespace vok
