#include "extract/ntfs_streams.h"

#include "extract/comment_reader.h"
#include "fsys/dir_scan.h"
#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"
#include "os/os_security.h"

namespace vok {
namespace {

// The largest self-relative descriptor there can be: the 20-byte header, an
// owner and a group SID of at most 8 + 4 * 15 bytes each and two ACLs of at
// most 65535 bytes (their size field has 16 bits) make 131226 bytes. A
// block that claims more is not read into memory.
constexpr uint64_t kMaxSecurityDescriptor = 20 + 2 * 68 + 2 * 65535;

// The descriptor's control bits that say an ACL is present, and the one that
// marks the self-relative form (offsets instead of pointers).
constexpr uint16_t kSaclPresent = 0x0010;
constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kSelfRelative = 0x8000;
constexpr size_t kDescriptorHeader = 20;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A SID at `offset`: revision, sub-authority count, 6 bytes of authority,
// then 4 bytes per sub-authority (at most 15).
bool sid_fits(const uint8_t* sd, size_t size, uint32_t offset) {
    if (offset == 0) return true;
    if (offset < kDescriptorHeader || offset > size || size - offset < 8) return false;
    unsigned count = sd[offset + 1];
    return count <= 15 && size - offset >= 8 + 4 * count;
}

// An ACL at `offset`: revision, padding, a 16-bit size that covers its header
// (8 bytes) and its entries.
bool acl_fits(const uint8_t* sd, size_t size, uint32_t offset, bool present) {
    if (!present || offset == 0) return true;
    if (offset < kDescriptorHeader || offset > size || size - offset < 8) return false;
    unsigned acl_size = sd[offset + 2] | sd[offset + 3] << 8;
    return acl_size >= 8 && size - offset >= acl_size;
}

void apply_security(ArchiveReader& reader, const char* name, const char16_t* wide) {
    Reporter& run = reader.run();
    if (reader.service_block.full_size > kMaxSecurityDescriptor) {
        run.report(Event::security_refused, name);
        return;
    }
    ByteBuffer sd;
    if (!read_service_data(reader, &sd, nullptr)) return;  // the reader has reported a damaged block
    bool with_sacl = os::enable_security_privileges();
    if (!security_descriptor_fits(sd.data(), sd.size()) ||
        !os::set_file_security(name, wide, sd.data(), sd.size(), with_sacl))
        run.report(Event::security_refused, name);
}

void apply_stream(ArchiveReader& reader, const char* name, const char16_t* wide) {
    Reporter& run = reader.run();
    char16_t base[kNameCap];
    if (wide && wide[0])
        wide_copy_cut(base, wide, kNameCap);
    else if (!ansi_to_wide(name, base, kNameCap))
        base[0] = 0;
    const ByteBuffer& stored = reader.service_block.service_data;
    char16_t path[kStreamPathCap];
    if (make_stream_path(base, stored.data(), stored.size(), path) != StreamPath::ok) {
        run.report(Event::stream_refused, name);
        return;
    }
    // The stream is written into a read-only file by lifting the attribute
    // for the time; the file's times are given back afterwards.
    FoundFile found;
    bool was_found = find_one(name, wide, &found);
    bool lifted = was_found && (found.attributes & kAttrReadOnly);
    if (lifted) set_attributes(name, wide, found.attributes & ~kAttrReadOnly);
    char ansi_path[kNameCap];
    if (!wide_to_ansi(path, ansi_path, kNameCap)) ansi_path[0] = 0;
    {
        // Destroyed unfinished (data damaged or cut short), it is deleted.
        DiskFile stream(&run);
        if (stream.create_or_report(ansi_path, path) && read_service_data(reader, nullptr, &stream)) {
            stream.keep();
            stream.close();
        }
    }
    if (was_found) {
        DiskFile file(&run);
        file.report_errors = false;
        if (file.open(name, wide, true, true)) file.set_times(&found.raw_mtime, &found.raw_ctime, &found.raw_atime);
    }
    if (lifted) set_attributes(name, wide, found.attributes);
}

}  // namespace

StreamPath make_stream_path(const char16_t* base, const uint8_t* name, size_t bytes, char16_t* path) {
    path[0] = 0;
    size_t n = bytes / 2;
    size_t base_len = static_cast<size_t>(wide_length(base));
    bool dot_prefix = base_len == 1;
    if (base_len == 0 || base_len + (dot_prefix ? 2 : 0) + n >= static_cast<size_t>(kStreamPathCap))
        return StreamPath::too_long;
    auto unit = [name](size_t i) { return static_cast<char16_t>(name[2 * i] | name[2 * i + 1] << 8); };
    if (n < 2 || unit(0) != u':') return StreamPath::bad_name;
    // The name runs up to a second colon, which may only begin ":$DATA".
    size_t end = 1;
    while (end < n && unit(end) != u':') {
        char16_t c = unit(end);
        if (c == 0 || c == u'\\' || c == u'/') return StreamPath::bad_name;
        end++;
    }
    if (end == 1 || unit(end - 1) == u'.' || unit(end - 1) == u' ') return StreamPath::bad_name;
    if (end < n) {
        static const char16_t kData[] = u":$DATA";
        if (n - end != 6) return StreamPath::bad_name;
        for (size_t i = 0; i < 6; i++) {
            char16_t c = unit(end + i);
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            if (c != kData[i]) return StreamPath::bad_name;
        }
    }
    char16_t* p = path;
    if (dot_prefix) {
        *p++ = u'.';
        *p++ = u'\\';
    }
    p = wide_copy(p, base) + base_len;
    for (size_t i = 0; i < n; i++) *p++ = unit(i);
    *p = 0;
    return StreamPath::ok;
}

bool security_descriptor_fits(const uint8_t* sd, size_t size) {
    if (!sd || size < kDescriptorHeader) return false;
    uint16_t control = static_cast<uint16_t>(sd[2] | sd[3] << 8);
    if (!(control & kSelfRelative)) return false;
    return sid_fits(sd, size, le32(sd + 4)) && sid_fits(sd, size, le32(sd + 8)) &&
           acl_fits(sd, size, le32(sd + 12), (control & kSaclPresent) != 0) &&
           acl_fits(sd, size, le32(sd + 16), (control & kDaclPresent) != 0);
}

void apply_service_block(ArchiveReader& reader, const char* name, const char16_t* wide, bool restore_security,
                         ServiceBlockCounts& counts) {
    // The kind is the block's name, compared exactly: "acl" or "Stm" are other blocks.
    const char* kind = reader.service_block.name;
    bool security = kind[0] == 'A' && kind[1] == 'C' && kind[2] == 'L' && kind[3] == 0;
    bool stream = kind[0] == 'S' && kind[1] == 'T' && kind[2] == 'M' && kind[3] == 0;
    if (nt_major_version() == 0) {
        // No descriptors and no streams here: descriptors go silently.
        if (stream) counts.streams_not_restored++;
        return;
    }
    if (security && restore_security) apply_security(reader, name, wide);
    if (stream && !os::volume_has_streams(name, wide))
        counts.streams_not_restored++;  // "file:stream" would be another file there
    else if (stream)
        apply_stream(reader, name, wide);
}

}  // namespace vok
