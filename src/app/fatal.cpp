// Checked allocation: a failed memory request is always fatal (exit code 8).
#include "app/fatal.h"

#include <cstdlib>

#include "app/exit_status.h"

namespace vok {

void memory_error() { exit_status().memory_error(); }

void* checked_alloc(unsigned long long size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) memory_error();
    return p;
}

void* checked_realloc(void* p, unsigned long long size) {
    void* q = std::realloc(p, size ? size : 1);
    if (!q) memory_error();
    return q;
}

}  // namespace vok
