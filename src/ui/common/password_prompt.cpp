/*
 * Keeps the run's password in a function-local static buffer, asks the front end only while that
 * buffer is empty, and copies the password out, bounded to kPasswordMaxBytes plus a terminator.
 */
#include "ui/common/password_prompt.h"

#include "crypt/password.h"
#include "crypt/secure_zero.h"
#include "ui/common/info_pane.h"

namespace vok {
namespace {

PasswordBuffer& stored() {
    static PasswordBuffer p;
    return p;
}

void copy_out(char* out) {
    const char* s = stored().c_str();
    size_t i = 0;
    for (; i < kPasswordMaxBytes && s[i]; i++) out[i] = s[i];
    out[i] = 0;
}

}  // namespace

bool ask_password(const char* file_name, char* out) {
    if (stored().empty()) {
        Prompts* p = prompts();
        char typed[kPasswordCapacity] = {};
        bool ok = p && p->ask_password(file_name, typed, static_cast<int>(sizeof typed));
        if (!ok) {
            // The typed text is wiped on both paths so it does not stay on the stack.
            secure_zero(typed, sizeof typed);
            out[0] = 0;
            // Only a running state becomes StopRequested; any later state is left as it is.
            if (ui_state().cancel_state == CancelState::Running) ui_state().cancel_state = CancelState::StopRequested;
            return false;
        }
        stored().set(typed);
        secure_zero(typed, sizeof typed);
    }
    copy_out(out);
    return out[0] != 0;
}

void set_run_password(const char* password) { stored().set(password); }
void forget_run_password() { stored().clear(); }

}  // namespace vok
