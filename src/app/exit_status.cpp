/*
 * Applies the priority rule. For example, with 1 held a later 2 replaces it, and a later 1 or 255
 * then leaves 2.
 */
#include "app/exit_status.h"

namespace vok {

void ExitStatus::set_code(int c) {
    if (c == code_of(ExitCode::warning) || c == code_of(ExitCode::user_break)) {
        if (code_ == 0) code_ = c;
    } else if (c == code_of(ExitCode::fatal)) {
        if (code_ == 0 || code_ == code_of(ExitCode::warning)) code_ = c;
    } else {
        code_ = c;
    }
}

}  // namespace vok
