// Fuzz target: the name field decoder (encoded Unicode form and UTF-8 form).
#include <cstdint>
#include <vector>

#include "archive/unicode_name.h"
#include "fsys/disk_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4095) size = 4095;
    // Exactly the field's bytes, so that any read past it is caught.
    std::vector<uint8_t> field(data, data + size);
    char plain[vok::kNameCap];
    char16_t wide[vok::kNameCap];
    vok::decode_name_field(field.data(), field.size(), plain, wide);
    return 0;
}
