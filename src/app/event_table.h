// The one table that turns what the core reports into what the user sees: for
// every event its text, its exit code and how it is shown.
#pragma once
#include <cstdint>

#include "app/exit_status.h"
#include "archive/reporter.h"
#include "ui/common/texts.h"

namespace vok {

enum EventShow : uint8_t {
    kShowLine = 0,         // an error line, unless a stop was asked for
    kShowAlways = 1,       // an error line even after a stop was asked for
    kCountBefore = 2,      // one more error counted before the line
    kUnknownName = 4,      // the name shown is "???"
    kFatal = 8,            // the run unwinds; its exit code is the event's code
    kInfoLine = 16,        // a normal line, not an error
};

struct EventRule {
    Event event;
    TextId text;    // TextId::none: no line, only the code
    ExitCode code;  // ExitCode::ok: the code stays
    uint8_t show;   // EventShow bits
};

const EventRule& event_rule(Event e);

}  // namespace vok
