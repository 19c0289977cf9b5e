#include "app/yield.h"

#include "app/exit_status.h"
#include "os/os_process.h"
#include "ui/common/info_pane.h"

namespace vok {
namespace {
bool g_stamped = false;
uint32_t g_stamp = 0;
}  // namespace

void reset_yield_stamp() { g_stamped = false; }

void yield_to_ui() {
    uint32_t now = os::tick_count();
    if (!g_stamped) {
        g_stamped = true;
        g_stamp = now;
    }
    // The stamp is never renewed: after the first 100 ms every call checks.
    if (static_cast<int32_t>(now - g_stamp) <= 100) return;
    if (ui_state().cancel_state != CancelState::Running) {
        exit_status().set_code(ExitCode::user_break);
        exit_status().fatal_exit(255);
    }
    if (InfoPane* pane = info_pane()) pane->pump_one_message();
}

}  // namespace vok
