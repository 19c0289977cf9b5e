// The archive comment — the module's setup script — and the reading of a
// service block's data into memory or into a file (also used for security
// descriptors and streams).
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "fsys/byte_buffer.h"
#include "fsys/disk_file.h"

namespace vok {

// The setup script: the comment's bytes with a zero byte appended.
struct SetupScript {
    ByteBuffer text;      // length + 1 bytes (zero-terminated), empty when there is none
    uint32_t length = 0;
};

// Opens `module_path` as an archive and reads its comment. Failures to open
// or recognise the archive are reported to `run`; the result is then empty.
SetupScript read_setup_script(Reporter& run, const char* module_path);

// The comment of an opened archive; true when a non-empty comment was read.
// `wide`, when given, receives the UTF-16 form.
bool read_comment(ArchiveReader& reader, ByteBuffer& text, WideBuffer* wide);
// The text of the service block just read; returns its length.
uint32_t read_service_text(ArchiveReader& reader, ByteBuffer& text, WideBuffer* wide);
// The data of the service block just read, unpacked into `buffer` (memory
// output) or into `file`.
bool read_service_data(ArchiveReader& reader, ByteBuffer* buffer, DiskFile* file);

}  // namespace vok
