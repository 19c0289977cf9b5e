// The NTFS extras of a file as the archiver stores them, right after the
// file's own entry: its security descriptor in an "ACL" service block and
// each of its alternate data streams in an "STM" service block whose header
// carries the stream's name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace vok {

// The stream name as an "STM" header carries it: UTF-16 little-endian, with
// its leading colon, without the ":$DATA" type the system lists it with.
std::vector<uint8_t> stream_name_field(const std::u16string& listed);

bool write_stream_block(ArchiveWriter& w, const std::u16string& listed_name, const std::vector<uint8_t>& content,
                        const char* password, unsigned version);
bool write_security_block(ArchiveWriter& w, const std::vector<uint8_t>& descriptor);

struct ExtrasWritten {
    int streams = 0;         // stream blocks written
    bool security = false;   // a descriptor block was written
    int unreadable = 0;      // streams or descriptors the system would not give
    bool write_failed = false;
};

// Reads what the system keeps for the file or folder `path` (UTF-16) and
// writes it behind its entry: its streams with `streams` (their data
// encrypted with a password), its descriptor with `security`. Systems
// without streams and descriptors give nothing.
ExtrasWritten write_file_extras(ArchiveWriter& w, const std::u16string& path, bool streams, bool security,
                                const char* password, unsigned version);

}  // namespace vok
