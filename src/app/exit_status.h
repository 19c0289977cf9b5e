// ExitStatus: the process-wide exit code and the report operations that show
// a message from the string table and record a code or end the run.
#pragma once
#include <cstdint>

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

class ExitStatus {
public:
    int code() const { return code_; }
    void reset() { code_ = 0; }

    // The priority rule: 1 and 255 only over 0; 2 only over 0 and 1; every
    // other code unconditionally (the most recent wins).
    void set_code(int c);
    void set_code(ExitCode c) { set_code(static_cast<int>(c)); }

    // Closes every open file (deleting unfinished output), lets the front end
    // finish, and ends the process with `c`. Never returns.
    [[noreturn]] void fatal_exit(int c);

    [[noreturn]] void memory_error();
    void open_error(const char* name);
    void create_error(const char* name);
    [[noreturn]] void read_error(const char* name);
    [[noreturn]] void write_error(const char* name);
    [[noreturn]] void close_error(const char* name);
    [[noreturn]] void seek_error(const char* name);
    bool ask_retry_write(const char* name);

private:
    int code_ = 0;
};

ExitStatus& exit_status();

// Installed by the front end: runs before the process ends on the fatal path
// (brings the start dialog to its end). The default does nothing.
using FinishHook = void (*)();
void set_finish_hook(FinishHook hook);

}  // namespace vok
