/*
 * Implements the run's Reporter on top of the information pane, the prompts and up to
 * kMaxObservers observers. report looks up an event's rule and shows its text the way the rule
 * says. It then folds the rule's code into the exit status and, for a fatal rule, sets fatal_.
 * After that, the pane and the prompt methods return early and the reporting calls do nothing.
 * finish then closes what is still open once and returns the fatal code. line_kind_ and line_code_
 * are set around a show call so that vline can tell observers what kind of line they are getting
 * and which code it carries.
 */
#include "app/run_context.h"

#include <cstdarg>
#include <cstdio>

#include "app/event_table.h"
#include "crypt/secure_zero.h"
#include "fsys/text_encoding.h"
#include "os/os_file.h"
#include "os/os_fs.h"
#include "os/os_process.h"
#include "ui/common/texts.h"

namespace vok {

RunContext::RunContext(InfoPane& pane, Prompts& prompts, const BlockAllocator& blocks)
    : clock(os::tick_count), pane_(pane), prompts_(prompts), blocks_(blocks) {}

// ---- the information pane ---------------------------------------------------

void RunContext::vline(bool error, const char* format, va_list ap) {
    // Nothing is shown once the run unwinds: the fatal report was the last line.
    if (fatal_) return;
    char text[4096];
    vsnprintf(text, sizeof text, format, ap);
    ui.pane_used = true;
    pane_.pane_line(text, error);
    LineKind kind = error ? LineKind::error : line_kind_;
    // An error line gets the code its event set in report. When that code is 0, as for
    // password_refused or a plain show_error, the line gets the current exit status instead.
    int code = error && line_code_ == 0 ? status.code() : line_code_;
    for (RunObserver* o : observers_)
        if (o) o->on_line(text, kind, code);
}

bool RunContext::add_observer(RunObserver& o) {
    for (RunObserver*& slot : observers_)
        if (!slot) {
            slot = &o;
            return true;
        }
    return false;
}

void RunContext::remove_observer(RunObserver& o) {
    for (RunObserver*& slot : observers_)
        if (slot == &o) slot = nullptr;
}

void RunContext::notify_file(const char* name, const char16_t* wide, uint64_t size) {
    if (!observers_[0] && !observers_[1]) return;
    // The Unicode name when there is one: the ANSI one may have lost
    // characters its code page lacks.
    char16_t converted[kNameCap];
    if (!wide || !wide[0]) wide = ansi_to_wide(name, converted, kNameCap) ? converted : nullptr;
    char utf8[kNameCap * 3];
    // If there is no wide name, or a conversion fails, the ANSI bytes are passed on unchanged, cut
    // at kNameCap - 1.
    if (!wide || wide_to_utf8(wide, utf8, static_cast<int>(sizeof utf8)) <= 0) {
        int i = 0;
        for (; name[i] && i < kNameCap - 1; i++) utf8[i] = name[i];
        utf8[i] = 0;
    }
    os::show_native_separators(utf8);
    for (RunObserver* o : observers_)
        if (o) o->on_file(utf8, size);
}

void RunContext::notify_start(const char* mode, const char* module) {
    for (RunObserver* o : observers_)
        if (o) o->on_start(mode, module);
}

void RunContext::notify_end(int exit_code) {
    for (RunObserver* o : observers_)
        if (o) o->on_end(exit_code);
}

void RunContext::show_info(const char* format, ...) {
    // A null or empty format writes nothing and counts no error.
    if (!format || !*format) return;
    va_list ap;
    va_start(ap, format);
    vline(false, format, ap);
    va_end(ap);
}

void RunContext::append_error_line(const char* format, ...) {
    if (fatal_) return;
    if (!format) {
        ui.error_count++;
        return;
    }
    // An empty format is neither shown nor counted. This differs from a null format, which counts
    // an error without showing anything.
    if (!*format) return;
    ui.error_count++;
    va_list ap;
    va_start(ap, format);
    vline(true, format, ap);
    va_end(ap);
}

void RunContext::show_error(const char* format, ...) {
    // This routine is silent once a stop is requested. append_error_line is not, which is the
    // difference kShowAlways relies on.
    if (ui.cancel_state != CancelState::Running || !format || !*format) return;
    uint32_t saved = os::last_error();
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    append_error_line("%s", text);
    // The system's last error is restored only when it was nonzero before the line was shown.
    if (saved != 0) os::set_last_error(saved);
}

void RunContext::request_stop() {
    if (ui.cancel_state == CancelState::Running) ui.cancel_state = CancelState::StopRequested;
}

// The arithmetic is done in 32 bits. Above 1,000,000 done, both values are shifted right by 8 so
// that done * 100 cannot overflow. For example, total 4,000,000 and done 2,000,000 become 15625
// and 7812, giving 781200 / 15625 = 49. A zero total gives 0, and done above total gives 100.
unsigned progress_percent(uint64_t total64, uint64_t done64) {
    uint32_t total = static_cast<uint32_t>(total64);
    uint32_t done = static_cast<uint32_t>(done64);
    if (done > 1000000) {
        done >>= 8;
        total >>= 8;
    }
    if (total == 0) return 0;
    if (done > total) return 100;
    return static_cast<uint32_t>(done * 100u) / total;
}

// ---- Reporter ---------------------------------------------------------------

namespace {

// A name as the user reads it: with the system's own separators.
const char* shown_name(const char* name, char* buffer) {
    if (!name) return "";
    int i = 0;
    // At most kNameCap - 1 bytes are copied, so `buffer` must hold kNameCap bytes.
    for (; name[i] && i < kNameCap - 1; i++) buffer[i] = name[i];
    buffer[i] = 0;
    os::show_native_separators(buffer);
    return buffer;
}

}  // namespace

void RunContext::report(Event e, const char* name) {
    if (fatal_) return;
    const EventRule& rule = event_rule(e);
    char native[kNameCap];
    const char* shown = "???";
    if (!(rule.show & kUnknownName)) shown = shown_name(name, native);
    // password_refused also carries kShowAlways, so it counts two errors: this one plus the count
    // for the line itself.
    if (rule.show & kCountBefore) append_error_line(nullptr);
    // line_code_ is set so that vline hands observers this event's code. It is cleared again
    // before any other line can be shown.
    line_code_ = code_of(rule.code);
    if (rule.text != TextId::none) {
        // Info rules give a normal line. kShowAlways rules give an error line even after a stop.
        // All other rules give an error line that is suppressed once a stop has been requested.
        if (rule.show & kInfoLine)
            show_info(load_text(rule.text), shown);
        else if (rule.show & kShowAlways)
            append_error_line(load_text(rule.text), shown);
        else
            show_error(load_text(rule.text), shown);
    }
    line_code_ = 0;
    // A code of ok leaves the status unchanged. Any other code goes through the priority rule.
    if (rule.code != ExitCode::ok) status.set_code(rule.code);
    // The fatal code is kept apart from the status, so finish returns it whatever the status
    // holds. For example, read_failed returns 2 even when 3 was recorded earlier.
    if (rule.show & kFatal) {
        fatal_ = true;
        fatal_code_ = code_of(rule.code);
    }
}

bool RunContext::keep_going() {
    if (fatal_) return false;
    uint32_t now = clock();
    // The first call sets the stamp.
    if (!stamped_) {
        stamped_ = true;
        stamp_ = now;
    }
    // The stamp is never renewed: after the first 100 ms every call checks.
    if (static_cast<int32_t>(now - stamp_) <= 100) return true;
    // A stop requested earlier becomes the fatal cancelled report, with exit code 255.
    if (ui.cancel_state != CancelState::Running) {
        report(Event::cancelled);
        return false;
    }
    pane_.pump_one_message();
    return true;
}

bool RunContext::file_progress(const char* name, const char16_t* wide, bool skipped, uint64_t size) {
    if (fatal_) return false;
    // Skipped entries are not passed to observers.
    if (!skipped) notify_file(name, wide, size);
    char native[kNameCap];
    name = shown_name(name, native);
    // Marking the line as a file line lets observers that report files through on_file ignore it.
    line_kind_ = LineKind::file;
    if (testing && !skipped)
        show_info("Testing %s", name);
    else
        show_info(load_text(skipped ? TextId::skipping : TextId::extracting), name);
    line_kind_ = LineKind::info;
    pane_.pump_one_message();
    if (ui.cancel_state == CancelState::Running) return true;
    // A stop seen at an entry's line ends the run as one seen at a yield does,
    // with 255: returning quietly would let the run go on to its shortcuts and
    // end with "nothing extracted" (1) when the stop came before the first file.
    report(Event::cancelled);
    return false;
}

void RunContext::progress(uint64_t total, uint64_t done) {
    if (fatal_) return;
    unsigned percent = progress_percent(total, done);
    pane_.pane_progress(percent);
    for (RunObserver* o : observers_)
        if (o) o->on_percent(percent);
    pane_.pump_one_message();
}

bool RunContext::ask_next_volume(char* name) { return !fatal_ && prompts_.ask_next_volume(name); }

bool RunContext::password_for(const char* name, char* out) {
    // The prompt appears only while no password is held. The typed password is then kept for later
    // entries.
    if (password_.empty()) {
        char typed[kPasswordCapacity] = {};
        bool ok = !fatal_ && prompts_.ask_password(name, typed, static_cast<int>(sizeof typed));
        if (!ok) {
            secure_zero(typed, sizeof typed);
            out[0] = 0;
            // The user broke off: the caller reads 255, not the warning of
            // "nothing extracted" that follows (1 does not replace 255).
            status.set_code(ExitCode::user_break);
            request_stop();
            return false;
        }
        password_.set(typed);
        secure_zero(typed, sizeof typed);
    }
    const char* s = password_.c_str();
    size_t i = 0;
    // At most kPasswordMaxBytes are copied, so `out` needs room for that many bytes plus the
    // terminator. An empty password returns false.
    for (; i < kPasswordMaxBytes && s[i]; i++) out[i] = s[i];
    out[i] = 0;
    return out[0] != 0;
}

ExistingFile RunContext::settle_existing(char* name, const FileFacts& incoming) {
    if (fatal_) return ExistingFile::cancel;
    // overwrite_all is checked before skip_existing, so it wins when both are set.
    if (settings.overwrite_all) return ExistingFile::replace;
    if (settings.skip_existing) return ExistingFile::keep;
    // The question shows the file that is there and the one that would replace it.
    FileFacts existing;
    os::DirEntry found;
    // When the search finds nothing, the size and time of the existing file stay at FileFacts'
    // defaults.
    os::SearchHandle h = os::find_first(name, nullptr, &found);
    if (h != os::kInvalidSearch) {
        existing.size = found.size;
        existing.mtime = found.mtime;
        os::find_close(h);
    }
    switch (prompts_.ask_replace(name, existing, incoming, name)) {
        case ReplaceAnswer::YesToAll:
            // The "to all" answers set the matching setting, so later calls return before reaching
            // the prompt.
            settings.overwrite_all = true;
            return ExistingFile::replace;
        case ReplaceAnswer::Yes:
            return ExistingFile::replace;
        case ReplaceAnswer::NoToAll:
            settings.skip_existing = true;
            return ExistingFile::keep;
        case ReplaceAnswer::No:
            return ExistingFile::keep;
        case ReplaceAnswer::Rename:
            return ExistingFile::renamed;
        case ReplaceAnswer::Cancel:
            break;
    }
    // A cancel like every other: the stop is recorded, then the run unwinds.
    request_stop();
    report(Event::cancelled);
    return ExistingFile::cancel;
}

bool RunContext::ask_retry_write(const char* name) {
    char text[1280];
    snprintf(text, sizeof text, load_text(TextId::write_error), name);
    // The last error is saved around the message box, so the caller still sees the error from the
    // failed write.
    uint32_t saved = os::last_error();
    bool retry = prompts_.message_box(text, load_text(TextId::error), BoxKind::RetryCancel, BoxIcon::Warning) ==
                 BoxResult::Retry;
    os::set_last_error(saved);
    return retry;
}

bool RunContext::file_failed(FileFailure what, const char* name) {
    if (fatal_) return false;
    switch (what) {
        case FileFailure::open: report(Event::cannot_open, name); break;
        case FileFailure::create: report(Event::cannot_create, name); break;
        case FileFailure::read: report(Event::read_failed, name); break;
        case FileFailure::close: report(Event::close_failed, name); break;
        case FileFailure::seek: report(Event::seek_failed, name); break;
        case FileFailure::write:
            // Retry returns true so the caller can try the write again. Cancel reports
            // write_failed, which is fatal with code 5.
            if (ask_retry_write(name)) return true;
            report(Event::write_failed, name);
            break;
    }
    return false;
}

int RunContext::finish() {
    // finished_ guards the cleanup, so repeated calls after a fatal event close files and finish
    // the pane only once and keep returning the same code.
    if (!fatal_) return status.code();
    if (!finished_) {
        finished_ = true;
        ui.fatal_stop = true;
        files_.close_all();
        pane_.finish_run();
    }
    return fatal_code_;
}

}  // namespace vok
