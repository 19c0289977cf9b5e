// Names stored in the encoded Unicode form: a plain 8-bit name followed by a
// compact encoding of the UTF-16 name that reuses the plain bytes where it
// can; or, when the field holds no zero byte, the whole field as UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

// Decodes the encoded part behind the plain name. `plain` must be readable
// for as many bytes as the name field has (runs may index past the plain
// name into the field itself). Writes at most `capacity` units, terminated.
void decode_packed_name(const uint8_t* plain, size_t plain_readable, const uint8_t* encoded, size_t encoded_size,
                        char16_t* out, size_t capacity);

// Chooses the form of a name field of `size` bytes and fills the plain name
// (OEM code page, 1024 bytes) and the wide name (1024 units). Returns false
// when the wide name came out empty (the Unicode flag is then cleared).
// `too_long`, when given, is set when the wide name has more units than the
// 1023 kept.
bool decode_name_field(const uint8_t* field, size_t size, char* plain_out, char16_t* wide_out,
                       bool* too_long = nullptr);

}  // namespace vok
