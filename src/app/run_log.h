// RunLog: every pane line of the run, with the time it was shown (ISO 8601,
// UTC), in a file — what a silent install leaves behind for its user:
//   2026-12-15T18:40:00Z start install /path/to/setup
//   2026-12-15T18:40:00Z info  Extracting docs/a.txt
//   2026-12-15T18:40:01Z error [3] CRC failed in docs/a.txt
//   2026-12-15T18:40:01Z end exit code 3
#pragma once
#include <cstdint>

#include "app/line_builder.h"
#include "app/run_observer.h"
#include "os/os_file.h"

namespace vok {

// "YYYY-MM-DDThh:mm:ssZ" for a UTC file time.
void put_iso_time(LineBuilder& line, uint64_t utc_filetime);

class RunLog final : public RunObserver {
public:
    using Clock = uint64_t (*)();
    explicit RunLog(Clock clock);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Creates (or empties) the log file; false when it cannot be written.
    bool open(const char* name);
    bool is_open() const { return file_ != os::kInvalidHandle; }

    void on_start(const char* mode, const char* module) override;
    void on_line(const char* text, LineKind kind, int code) override;
    void on_file(const char*, uint64_t) override {}
    void on_percent(unsigned) override {}
    void on_end(int exit_code) override;

private:
    void begin();
    void write();
    Clock clock_;
    os::Handle file_ = os::kInvalidHandle;
    LineBuilder line_;
};

}  // namespace vok
