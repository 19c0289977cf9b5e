/*
 * Writes one timestamped text line per run event into a file. begin() clears the shared line
 * buffer and stamps it with the clock's UTC time, then each on_* handler appends its words and
 * write() ends the line and writes it out. Without an open file every handler still builds its
 * line, but write() drops it.
 */
#include "app/run_log.h"

#include "fsys/file_time.h"

namespace vok {

void put_iso_time(LineBuilder& line, uint64_t utc_filetime) {
    CalendarTime t = filetime_to_fields(utc_filetime);
    struct Field {
        int32_t value;
        int width;
        char after;
    };
    // The separators give the ISO layout: the day is followed by 'T' and the seconds by 'Z', in
    // the order of the header's example.
    const Field fields[] = {{t.year, 4, '-'},  {t.month, 2, '-'},  {t.day, 2, 'T'},
                            {t.hour, 2, ':'},  {t.minute, 2, ':'}, {t.second, 2, 'Z'}};
    for (const Field& f : fields) {
        line.put_padded(static_cast<uint64_t>(f.value), f.width);
        line.put(f.after);
    }
}

RunLog::RunLog(Clock clock) : clock_(clock) {}

RunLog::~RunLog() {
    if (is_open()) os::close_file(file_);
}

bool RunLog::open(const char* name) {
    // Opening again closes the earlier file first, so a second open does not leave a handle
    // behind.
    if (is_open()) os::close_file(file_);
    file_ = os::create_file(name, nullptr);
    return is_open();
}

void RunLog::begin() {
    line_.clear();
    put_iso_time(line_, clock_());
    line_.put(' ');
}

void RunLog::write() {
    if (!is_open()) return;
    line_.end_line();
    int64_t written = 0;
    // A log that stops taking lines (a full disk) does not stop the run.
    if (!os::write_file(file_, line_.data(), line_.size(), &written)) {
        os::close_file(file_);
        // Marking the handle invalid makes is_open() false, so later write() calls return at once
        // and the destructor does not close it again.
        file_ = os::kInvalidHandle;
    }
}

void RunLog::on_start(const char* mode, const char* module) {
    begin();
    line_.put("start ");
    line_.put(mode);
    line_.put(' ');
    line_.put(module);
    write();
}

void RunLog::on_line(const char* text, LineKind kind, int code) {
    begin();
    // Only error lines carry their exit code; file lines are logged with the info label.
    if (kind == LineKind::error) {
        line_.put("error [");
        line_.put_number(static_cast<uint64_t>(code));
        line_.put("] ");
    } else {
        line_.put("info  ");
    }
    // One line in the log for one pane line.
    for (const char* p = text; *p; p++) line_.put(*p == '\n' || *p == '\r' ? ' ' : *p);
    write();
}

void RunLog::on_end(int exit_code) {
    begin();
    line_.put("end exit code ");
    line_.put_number(static_cast<uint64_t>(exit_code));
    write();
}

}  // namespace vok
