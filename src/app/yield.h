// yield_to_ui: called by long operations (every packed read and unpacked
// write, every 128 blocks of a block search). Once 100 ms have passed since
// its first call it ends the run when a stop was requested, and otherwise
// lets the user interface process one pending message.
#pragma once

namespace vok {

void yield_to_ui();
// Forgets the first-call stamp (a new run in the same process, tests).
void reset_yield_stamp();

}  // namespace vok
