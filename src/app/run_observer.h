// RunObserver: a follower of the run beside its front end. The run hands it
// every pane line (with the exit code its event carries), every entry it
// starts with its size, and the progress figure; the run sequence adds the
// start and the end with the exit code. The machine-readable progress and
// the log file are observers; a run has at most kMaxObservers.
#pragma once
#include <cstdint>

namespace vok {

enum class LineKind : uint8_t {
    info,    // a normal pane line
    file,    // the "Extracting" / "Skipping" line of an entry (on_file came first)
    error,   // an error line
};

class RunObserver {
public:
    // `mode`: "install", "list", "test" or "plan"; `module`: the module's path.
    virtual void on_start(const char* mode, const char* module) = 0;
    // `code`: the exit code the line's event sets (0 for lines without one).
    virtual void on_line(const char* text, LineKind kind, int code) = 0;
    // `utf8_name`: the entry's whole name in UTF-8, with the system's separators.
    virtual void on_file(const char* utf8_name, uint64_t size) = 0;
    virtual void on_percent(unsigned percent) = 0;
    virtual void on_end(int exit_code) = 0;

protected:
    ~RunObserver() = default;
};

constexpr int kMaxObservers = 2;

}  // namespace vok
