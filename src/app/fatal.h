// The one way out for conditions the system never recovers from.
#pragma once

namespace vok {

// A memory request failed: shows "Not enough memory" and ends the run with
// exit code 8. Never returns. Every allocation in the core goes through
// checked_alloc / checked_realloc or reports here itself.
[[noreturn]] void memory_error();

void* checked_alloc(unsigned long long size);
void* checked_realloc(void* p, unsigned long long size);

}  // namespace vok
