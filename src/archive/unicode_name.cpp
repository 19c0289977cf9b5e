/*
 * Turns a stored name field into a plain name and a wide name. A field with no zero byte is
 * decoded as UTF-8, and the plain name is derived from the wide one. Otherwise the bytes before
 * the first zero are the plain name and the rest is a compact encoding of the wide name.
 * decode_packed_name expands that encoding, and decode_name_field picks the form and trims both
 * outputs.
 */
#include "archive/unicode_name.h"

#include "fsys/disk_file.h"
#include "fsys/text_encoding.h"

namespace vok {

void decode_packed_name(const uint8_t* plain, size_t plain_readable, const uint8_t* encoded, size_t encoded_size,
                        char16_t* out, size_t capacity) {
    // Operand bytes past the end of the encoded data read as 0.
    auto byte_at = [&](size_t i) -> uint32_t { return i < encoded_size ? encoded[i] : 0; };
    auto plain_at = [&](size_t j) -> uint32_t { return j < plain_readable ? plain[j] : 0; };
    size_t j = 0;
    // With no encoded bytes, only the terminator is written; with zero capacity, nothing is
    // written.
    if (encoded_size > 0 && capacity > 0) {
        // The first encoded byte is the high byte that ops 1 and 3 share.
        uint32_t high = encoded[0];
        size_t pos = 1;
        uint32_t flags = 0;
        int flag_bits = 0;
        while (pos < encoded_size && j < capacity) {
            // Each flag byte holds four 2-bit ops, taken from its top bits down; the shift after
            // the switch brings up the next one.
            if (flag_bits == 0) {
                flags = encoded[pos++];
                flag_bits = 8;
            }
            switch (flags >> 6) {
                case 0:
                    out[j++] = static_cast<char16_t>(byte_at(pos++));
                    break;
                case 1:
                    out[j++] = static_cast<char16_t>((high << 8) + byte_at(pos++));
                    break;
                case 2:
                    out[j++] = static_cast<char16_t>(byte_at(pos) + (byte_at(pos + 1) << 8));
                    pos += 2;
                    break;
                default: {
                    uint32_t n = byte_at(pos++);
                    // A run reuses the plain byte at the same output index. With bit 7 set, it
                    // writes (n & 0x7F) + 2 units of (high << 8) + ((plain + c) & 0xFF); for
                    // example, n = 0x81 gives 3 units. Otherwise it writes n + 2 plain bytes,
                    // widened.
                    if (n & 0x80) {
                        uint32_t c = byte_at(pos++);
                        for (uint32_t k = 0; k < (n & 0x7F) + 2 && j < capacity; k++, j++)
                            out[j] = static_cast<char16_t>((high << 8) + ((plain_at(j) + c) & 0xFF));
                    } else {
                        for (uint32_t k = 0; k < n + 2 && j < capacity; k++, j++)
                            out[j] = static_cast<char16_t>(plain_at(j));
                    }
                    break;
                }
            }
            flags = (flags << 2) & 0xFF;
            flag_bits -= 2;
        }
    }
    if (capacity == 0) return;
    // A full buffer loses its last unit to the terminator, so the caller's one-unit-larger buffer
    // is what reveals a cut name.
    if (j >= capacity) j = capacity - 1;
    out[j] = 0;
}

bool decode_name_field(const uint8_t* field, size_t size, char* plain_out, char16_t* wide_out, bool* too_long) {
    // One unit more than is kept tells a cut name from one that fits exactly.
    char16_t wide[kNameCap + 1] = {};
    size_t len = 0;
    while (len < size && field[len] != 0) len++;
    // If no zero byte occurs, len equals size and the field is UTF-8; otherwise the encoded part
    // starts after the first zero.
    bool utf8 = len == size;
    if (utf8)
        utf8_to_wide(reinterpret_cast<const char*>(field), static_cast<int>(size), wide, kNameCap + 1);
    else
        decode_packed_name(field, size, field + len + 1, size - len - 1, wide, kNameCap + 1);
    size_t units = 0;
    while (wide[units]) units++;
    // With kNameCap + 1 units, at most kNameCap characters survive termination, so any count above
    // kNameCap - 1 marks a cut name.
    if (too_long) *too_long = units > kNameCap - 1;
    // Units after an early zero are copied too, as the decoder wrote them.
    for (size_t i = 0; i < kNameCap - 1; i++) wide_out[i] = wide[i];
    wide_out[kNameCap - 1] = 0;
    if (utf8) {
        // UTF-8 form: the plain name is made from the wide one.
        wide_to_ansi(wide_out, plain_out, kNameCap);
        ansi_to_oem_inplace(plain_out);
    } else {
        size_t n = len < kNameCap - 1 ? len : kNameCap - 1;
        for (size_t i = 0; i < n; i++) plain_out[i] = static_cast<char>(field[i]);
        plain_out[n] = 0;
    }
    return wide_out[0] != 0;
}

}  // namespace vok
