/*
 * Gives the process one SetupSettings, created at the first call.
 */
#include "script/setup_settings.h"

namespace vok {

SetupSettings& setup_settings() {
    static SetupSettings s;
    return s;
}

}  // namespace vok
