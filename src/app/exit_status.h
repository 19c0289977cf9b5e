// The exit codes of the module and the archiver, and ExitStatus, the run's
// exit-code accumulator with its priority rule.
#pragma once

namespace vok {

enum class ExitCode : int {
    ok = 0,
    warning = 1,
    fatal = 2,
    damaged_data = 3,
    write_failed = 5,
    open_failed = 6,
    out_of_memory = 8,
    create_failed = 9,
    user_break = 255,
};

constexpr int code_of(ExitCode c) { return static_cast<int>(c); }

class ExitStatus {
public:
    int code() const { return code_; }
    void reset() { code_ = 0; }

    // The priority rule: 1 and 255 only over 0; 2 only over 0 and 1; every
    // other code unconditionally (the most recent wins).
    void set_code(int c);
    void set_code(ExitCode c) { set_code(code_of(c)); }

private:
    int code_ = 0;
};

}  // namespace vok
