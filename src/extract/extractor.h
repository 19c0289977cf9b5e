// The extraction command: walks the archive's blocks and, for every file
// block, decides whether and how the entry is extracted below the current
// directory; moves its data through the pipe into the decoder or the stored
// copy, checks the CRC32 and restores time and attributes.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/reporter.h"
#include "extract/data_pipe.h"
#include "fsys/disk_file.h"

namespace vok {

class Decompressor;

struct ExtractOptions {
    char command = 'X';          // 'X' with paths, 'E' without, 'T' test only
    const char* mask = "*";
    char destination[kNameCap] = {};   // put before every output name ("" = current directory)
    char password[128] = {};
    bool mtime_mode = true;      // restore modification times
};

// Counters of one extraction, for callers that report a summary.
struct ExtractSummary {
    uint64_t files_extracted = 0;
    uint64_t files_processed = 0;
    uint64_t matched_count = 0;
    bool password_cancelled = false;
    // The file was opened and recognised as an archive.
    bool archive_read = false;
    // What became of the entries the command was meant to extract or test
    // (folders only with 'X': 'E' and 'T' pass them over). An entry the run
    // stopped in is in none of them.
    uint64_t entries_done = 0;     // written, or with 'T' tested, and its check passed
    uint64_t entries_failed = 0;   // its CRC, its method, its output or its password failed
    uint64_t entries_kept = 0;     // an existing file was kept (the replace question)
};

// The whole command over one archive file (the module's own file in the
// module). Everything it finds wrong goes to `run`; when the run stops it
// returns at once, and a file it was writing is deleted.
ExtractSummary run_extraction(Reporter& run, const char* archive_name, ExtractOptions& options);

// create_output: settles an existing file under the output name (the run
// decides: replace, keep, rename or cancel) and creates the file with its
// missing folders. Without a file object it deletes a file that stands where
// a folder is to be made. A renamed path is taken from `destination`.
bool create_output(Reporter& run, DiskFile* file, char* name, char16_t* wide, const FileFacts& incoming,
                   bool& user_skipped, const char* destination = "");

}  // namespace vok
