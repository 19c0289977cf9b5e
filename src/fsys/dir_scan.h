// Directory scan: the entries of a folder that match a mask, one FoundFile at
// a time, and find_one for a single named file or folder.
#pragma once
#include <cstdint>

#include "fsys/disk_file.h"
#include "fsys/file_time.h"
#include "os/os_fs.h"

namespace vok {

struct FoundFile {
    char name[kNameCap];           // the mask's folder part + the entry's name
    char16_t wide_name[kNameCap];  // the same; empty when it is plain ASCII
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint32_t dos_mtime = 0;
    bool is_dir = false;
    CalendarTime mtime, ctime, atime;  // local time
    char short_name[14];               // the 8.3 name, where the system has one
    uint64_t raw_ctime = 0, raw_atime = 0, raw_mtime = 0;  // UTC file times as found
};

class DirScanner {
public:
    DirScanner();
    DirScanner(const DirScanner&) = delete;
    DirScanner& operator=(const DirScanner&) = delete;
    ~DirScanner();

    // A folder part and a name with wildcards ("dir\*"). The wide mask is
    // made from the ANSI one unless given. Starts a new search.
    void set_mask(const char* mask, const char16_t* wide_mask = nullptr);
    // The next entry, never "." or ".."; false at the end.
    bool next(FoundFile* out);

private:
    void close_search();

    char mask_[kNameCap];
    char16_t wide_mask_[kNameCap];
    bool first_ = true;
    os::SearchHandle search_ = os::kInvalidSearch;
};

// Information about one named file or folder; false when the name holds a
// wildcard or nothing was found.
bool find_one(const char* name, const char16_t* wide, FoundFile* out);

// Deletes a folder with everything in it (files lose their read-only
// attribute first). True when the folder is gone; false when it stays,
// also when memory for a level of the walk could not be had.
bool delete_tree(const char* name, const char16_t* wide);

}  // namespace vok
