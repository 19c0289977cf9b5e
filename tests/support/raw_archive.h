// Hand-built archive bytes for tests: blocks are laid out field by field here,
// independently of the archive writer, with zlib's CRC32 for the checksums.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vok::test {

using Bytes = std::vector<uint8_t>;

inline void le16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
inline void append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
inline void append(Bytes& b, const std::string& x) { b.insert(b.end(), x.begin(), x.end()); }

inline Bytes marker() { return {'V', 'o', 'k', '!', 0x1A, 0x07, 0x00}; }

// A block: the 7 common bytes, then `body`. The size field covers the header
// (or `size_override`), the checksum the bytes from offset 2 to `crc_end`
// (default: the whole header).
inline Bytes block(uint8_t type, uint16_t flags, const Bytes& body, int size_override = -1, int crc_end = -1,
                   int crc_xor = 0) {
    Bytes b = {0, 0, type};
    le16(b, flags);
    le16(b, static_cast<uint32_t>(size_override >= 0 ? size_override : 7 + static_cast<int>(body.size())));
    append(b, body);
    size_t end = crc_end >= 0 ? static_cast<size_t>(crc_end) : b.size();
    uint32_t crc = static_cast<uint32_t>(::crc32(0L, b.data() + 2, static_cast<uInt>(end - 2))) ^ crc_xor;
    b[0] = static_cast<uint8_t>(crc);
    b[1] = static_cast<uint8_t>(crc >> 8);
    return b;
}

inline Bytes archive_block(uint16_t flags = 0) {
    Bytes body;
    le16(body, 0);
    le32(body, 0);
    return block(0x73, flags, body);
}

struct RawEntry {
    uint8_t type = 0x74;
    uint16_t flags = 0;
    uint32_t pack_size = 0xFFFFFFFFu;  // default: data.size()
    uint32_t unp_size = 0xFFFFFFFEu;   // default: data.size()
    uint8_t host_os = 2;
    uint32_t crc = 0;                  // default: CRC32 of data
    bool crc_given = false;
    uint32_t ftime = 0x5A8C6000;       // 2025-04-12 12:00:00
    uint8_t unp_ver = 29;
    uint8_t method = 0x30;
    uint32_t attr = 0x20;
    uint32_t high_pack = 0, high_unp = 0;
    Bytes name;
    int name_length = -1;              // default: name.size()
    Bytes tail;                        // salt, time extension, service data
    Bytes data;
    int crc_xor = 0;
};

inline Bytes entry(const RawEntry& e) {
    Bytes body;
    le32(body, e.pack_size == 0xFFFFFFFFu ? static_cast<uint32_t>(e.data.size()) : e.pack_size);
    le32(body, e.unp_size == 0xFFFFFFFEu ? static_cast<uint32_t>(e.data.size()) : e.unp_size);
    body.push_back(e.host_os);
    le32(body, e.crc_given ? e.crc : static_cast<uint32_t>(::crc32(0L, e.data.data(), static_cast<uInt>(e.data.size()))));
    le32(body, e.ftime);
    body.push_back(e.unp_ver);
    body.push_back(e.method);
    le16(body, static_cast<uint32_t>(e.name_length >= 0 ? e.name_length : static_cast<int>(e.name.size())));
    le32(body, e.attr);
    if (e.flags & 0x0100) {
        le32(body, e.high_pack);
        le32(body, e.high_unp);
    }
    append(body, e.name);
    append(body, e.tail);
    Bytes b = block(e.type, e.flags, body, -1, -1, e.crc_xor);
    append(b, e.data);
    return b;
}

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes end_block(uint16_t flags = 0) { return block(0x7B, flags, {}); }

// UTF-16 little-endian, no terminator (stream names, Unicode comments).
inline Bytes utf16le(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) le16(b, c);
    return b;
}

}  // namespace vok::test
