// Wiping of secrets (passwords, keys, key schedules) in a way the optimiser
// may not drop as a dead store.
#pragma once
#include <cstddef>

namespace vok {

// Fills n bytes at p with zeros; always performed, even when p is about to
// go out of scope or be freed.
void secure_zero(void* p, size_t n);

}  // namespace vok
