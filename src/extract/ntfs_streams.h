// The NTFS extras of an extracted file or folder: the service blocks that
// follow its entry in the archive and carry its security descriptor ("ACL")
// or one of its alternate data streams ("STM"). They are restored only on
// the Windows NT family; elsewhere a descriptor is passed over silently and a
// stream is counted, so that the run can say how many were not restored.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/archive_reader.h"

namespace vok {

// A stream path has room for the file's name, the stream name and a
// terminator in the file object's name buffers.
constexpr int kStreamPathCap = kNameCap;

enum class StreamPath : uint8_t {
    ok,
    too_long,   // the file's name and the stream name do not fit together
    bad_name,   // the name would address something other than a named stream of the file
};

// Joins the file's name (`base`, UTF-16) and a stream name as stored (UTF-16
// little-endian, `bytes` bytes, no terminator) into `path` (kStreamPathCap
// units). A one-letter base becomes ".\x" so that "x:name" is not read as a
// drive. The stream name must be ":name" or ":name:$DATA": a leading colon, a
// non-empty name without separators, colons or zero units that does not end
// in a dot or a space (the system strips those, which could leave the file's
// own data as the target), and no stream type other than $DATA.
StreamPath make_stream_path(const char16_t* base, const uint8_t* name, size_t bytes, char16_t* path);

// True when `sd` (`size` bytes) holds a whole self-relative security
// descriptor: its header, and every owner, group and ACL it points to within
// the `size` bytes.
bool security_descriptor_fits(const uint8_t* sd, size_t size);

struct ServiceBlockCounts {
    uint64_t streams_not_restored = 0;   // streams this system has no place for
};

// The service block the reader has just read belongs to the entry extracted
// last, written as `name` / `wide` (wide null or empty when it has none).
// Restores it when it is a descriptor (with `restore_security`) or a stream.
void apply_service_block(ArchiveReader& reader, const char* name, const char16_t* wide, bool restore_security,
                         ServiceBlockCounts& counts);

}  // namespace vok
