// OS seam: cryptographically secure random bytes (salts for encryption).
#pragma once
#include <cstddef>

namespace vok::os {

// Fills n bytes at buf from the system's secure generator. False when the
// generator is not available or fails; buf is then unspecified.
bool secure_random(void* buf, size_t n);

}  // namespace vok::os
