// The extraction command: walks the archive's blocks and, for every file
// block, decides whether and how the entry is extracted below the current
// directory; moves its data through the pipe into the decoder or the stored
// copy, checks the CRC32 and restores time and attributes.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "extract/data_pipe.h"
#include "fsys/disk_file.h"

namespace vok {

class Decompressor;

struct ExtractOptions {
    char command = 'X';          // 'X' with paths, 'E' without, 'T' test only
    const char* mask = "*";
    char destination[kNameCap] = {};   // put before every output name ("" = current directory)
    char password[128] = {};
    int overwrite_mode = 0;      // 0 ask; the setup settings act inside the question
    bool restore_security = true;
    bool keep_broken = false;
    bool mtime_mode = true;
    bool list_only = false;
};

// Counters of one extraction, for callers that report a summary.
struct ExtractSummary {
    uint64_t files_extracted = 0;
    uint64_t files_processed = 0;
    uint64_t matched_count = 0;
    bool password_cancelled = false;
};

// The whole command over one archive file (the module's own file in the module).
ExtractSummary run_extraction(const char* archive_name, ExtractOptions& options);

// create_output: settles an existing file under the output name (question,
// rename, skip) and creates the file with its missing folders. Without a file
// object it deletes a file that stands where a folder is to be made.
bool create_output(const ExtractOptions& options, DiskFile* file, char* name, char16_t* wide,
                   uint32_t modified_dos, uint64_t full_size, bool& user_skipped);

}  // namespace vok
