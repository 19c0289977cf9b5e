// RunContext: one run of the module (or of an archiver command) as one
// object. The front end builds it with its information pane and prompts and
// passes it down by reference; it holds everything the run used to share
// process-wide: the setup settings, the exit status, the password, the open
// files, the cancel state and the yield stamp. Below app/ the run is seen
// only as a Reporter. Two contexts never share anything, so two runs can live
// side by side in one process.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "app/exit_status.h"
#include "app/run_observer.h"
#include "archive/reporter.h"
#include "crypt/password.h"
#include "fsys/disk_file.h"
#include "script/setup_settings.h"
#include "ui/front_end.h"

namespace vok {

// The start dialog's run state as the run sequence and the prompts see it.
struct UiState {
    CancelState cancel_state = CancelState::Running;
    bool pane_used = false;   // the information pane has received a line
    int error_count = 0;      // error lines shown
    bool finished = false;    // the main button has become "Close"
    bool extracting = false;  // the Install step is running
    bool fatal_stop = false;  // finish_run waits for the dialog to close
};

class RunContext final : public Reporter {
public:
    using Clock = uint32_t (*)();

    RunContext(InfoPane& pane, Prompts& prompts, const BlockAllocator& blocks);
    ~RunContext() = default;
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    SetupSettings settings;
    ExitStatus status;
    UiState ui;
    // Milliseconds for the yield stamp; tests give their own clock.
    Clock clock;
    // The front end's start dialog; null when it has none.
    StartWindow* window = nullptr;
    // The entries are tested, not extracted: their lines say "Testing".
    bool testing = false;

    // ---- observers (machine-readable progress, the log file) ----
    // False when kMaxObservers are there already.
    bool add_observer(RunObserver& o);
    void remove_observer(RunObserver& o);
    // Tells every observer about an entry (a listed one, too): its name in
    // the ANSI code page, and its Unicode name when it has one (null: none).
    void notify_file(const char* name, const char16_t* wide, uint64_t size);
    void notify_start(const char* mode, const char* module);
    void notify_end(int exit_code);

    // ---- the information pane ----
    // One normal line. `format` is printf-like; an empty format writes nothing.
    void show_info(const char* format, ...);
    // One error line, counted, shown even after a stop was asked for. A null
    // format only counts an error.
    void append_error_line(const char* format, ...);
    // The error report routine: silent once a stop was requested or for an
    // empty format; otherwise formats (at most 4096 bytes) and appends an
    // error line.
    void show_error(const char* format, ...);
    // The user's Cancel (the dialog's handler, a closed prompt).
    void request_stop();

    // ---- the password ----
    void set_password(const char* password) { password_.set(password); }
    void forget_password() { password_.clear(); }

    FileRegistry& files() { return files_; }
    Prompts& prompts() { return prompts_; }

    // A fatal event ended the run; its code is the run's exit code.
    bool fatal() const { return fatal_; }
    // The top of the run: after a fatal event closes what is still open
    // (deleting unfinished output), lets the front end finish and returns the
    // fatal code; otherwise returns the accumulated code.
    int finish();

    // ---- Reporter ----
    void report(Event e, const char* name = nullptr) override;
    bool stopped() const override { return fatal_; }
    bool keep_going() override;
    bool file_progress(const char* name, const char16_t* wide, bool skipped, uint64_t size) override;
    void progress(uint64_t total, uint64_t done) override;
    bool password_for(const char* name, char* out) override;
    ExistingFile settle_existing(char* name, const FileFacts& incoming) override;
    bool ask_next_volume(char* name) override;
    const BlockAllocator& blocks() const override { return blocks_; }
    void file_opened(DiskFile& f) override { files_.enter(&f); }
    void file_closed(DiskFile& f) override { files_.leave(&f); }
    bool file_failed(FileFailure what, const char* name) override;

private:
    void vline(bool error, const char* format, va_list ap);
    bool ask_retry_write(const char* name);

    InfoPane& pane_;
    Prompts& prompts_;
    const BlockAllocator& blocks_;
    PasswordBuffer password_;
    FileRegistry files_;
    bool fatal_ = false;
    bool finished_ = false;
    int fatal_code_ = 0;
    bool stamped_ = false;
    uint32_t stamp_ = 0;
    RunObserver* observers_[kMaxObservers] = {};
    // What the next pane line is to its observers.
    LineKind line_kind_ = LineKind::info;
    int line_code_ = 0;
};

// The percentage the progress bar shows for two 64-bit values (only their low
// 32 bits count).
unsigned progress_percent(uint64_t total, uint64_t done);

}  // namespace vok
