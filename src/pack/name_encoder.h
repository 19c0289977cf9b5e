// Writing names: the encoded Unicode form (a plain OEM name, a zero byte and
// a compact encoding of the UTF-16 name that reuses the plain bytes), and the
// UTF-8 form.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vok {

// Encodes `wide` against `plain` (the bytes the name field starts with).
// Returns the encoded part that follows the zero byte.
std::vector<uint8_t> encode_packed_name(const std::string& plain, const std::u16string& wide);

enum class NameForm { Plain, Encoded, Utf8 };

// The whole name field for a name given in UTF-8, and the flag it needs:
// pure ASCII names are stored plain; others in `form` (Encoded or Utf8).
// `unicode_flag` tells whether the block needs the Unicode-name flag.
std::vector<uint8_t> make_name_field(const std::string& utf8_name, NameForm form, bool& unicode_flag);

}  // namespace vok
