// File-system helpers: folders, attributes, deletion, times.
#pragma once
#include <cstdint>

namespace vok {

bool delete_file(const char* name, const char16_t* wide);

}  // namespace vok
