// File-system helpers: folders (single and whole paths), attributes,
// deletion, folder times, full path names. Names come as a pair: an ANSI name
// and a UTF-16 name that may be null or empty (used when not empty).
// None of these reports errors itself: the result tells the caller.
#pragma once
#include <cstdint>

#include "fsys/disk_file.h"
#include "fsys/file_time.h"

namespace vok {

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrReparsePoint = 0x400;  // links and junctions

// The NT major version; 0 outside the NT family (and on POSIX).
int nt_major_version();

// Creates one folder and gives it `attributes`: 0 on success, 2 when the path
// to it does not exist, 1 for any other failure (for example when it exists).
int make_dir(const char* name, const char16_t* wide, uint32_t attributes);
// Creates every folder of a path from the root outwards, at each separator;
// unless skip_last, also the whole name when it does not end in a separator.
// Failures (existing folders, drive prefixes) are ignored.
void make_path(const char* name, const char16_t* wide, bool skip_last);
// Times of a folder; each time is used when given and set.
void set_dir_times(const char* name, const char16_t* wide, const CalendarTime* mtime, const CalendarTime* ctime,
                   const CalendarTime* atime);

// kInvalidAttributes when the name does not exist.
uint32_t get_attributes(const char* name, const char16_t* wide);
bool file_exists(const char* name, const char16_t* wide);
inline bool is_dir_attr(uint32_t attributes) {
    return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}
bool set_attributes(const char* name, const char16_t* wide, uint32_t attributes);
bool clear_attributes(const char* name, const char16_t* wide);

bool delete_file(const char* name, const char16_t* wide);
// Removes an empty folder.
bool remove_dir(const char* name, const char16_t* wide);
// Fails when the target exists.
bool move_file(const char* from, const char16_t* from_wide, const char* to, const char16_t* to_wide);

// out = the absolute form of name; on failure out = name unchanged. out may
// be name. out holds `cap` bytes.
void full_path_name(const char* name, char* out, int cap = kNameCap);
bool get_current_dir(char* out, int cap = kNameCap);
bool set_current_dir(const char* name, const char16_t* wide);
// The folder for temporary files, ending with a separator.
bool get_temp_path(char* out, int cap = kNameCap);

}  // namespace vok
