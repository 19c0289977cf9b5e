// Installs the system's large-block memory as the source of context-model
// heaps (done once at start-up by the module and the archiver).
#pragma once

namespace vok {

void install_large_heap();

}  // namespace vok
