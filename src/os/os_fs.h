// OS seam: the file system beyond open files. Folders, attributes, deletion,
// folder times, full paths, the current and the temporary folder, the local
// time zone, and directory searches.
//
// Names come as a pair: `name` in the ANSI code page and an optional UTF-16
// `wide` name. Windows uses the Unicode call with the wide name on the NT
// family when it is not empty, else the ANSI call; POSIX uses the wide name
// (as UTF-8) when it is not empty, else the narrow one, with "\" turned into
// "/". Times are 100-ns units since 1601-01-01 UTC (the Windows file-time
// scale) unless said otherwise.
#pragma once
#include <cstdint>

namespace vok::os {

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrReparsePoint = 0x400;

// The major version of an NT-family Windows; 0 on other Windows versions and
// on POSIX. Asked once per process.
int nt_major_version();

// Creates one folder: 0 on success, 2 when the path to it does not exist
// (a bad path), 1 for any other failure (it exists already, access, ...).
int create_dir(const char* name, const char16_t* wide);
// Removes an empty folder.
bool remove_dir(const char* name, const char16_t* wide);
// kInvalidAttributes when the name does not exist. POSIX: kAttrDirectory for
// folders, kAttrArchive for other files, kAttrReadOnly when the owner has no
// write permission, kAttrHidden for names beginning with a dot,
// kAttrReparsePoint for symbolic links (with the folder bit of their target).
uint32_t get_attributes(const char* name, const char16_t* wide);
// POSIX: only kAttrReadOnly has an effect (it removes every write permission;
// without it the owner gets write permission back).
bool set_attributes(const char* name, const char16_t* wide, uint32_t attributes);
bool delete_file(const char* name, const char16_t* wide);
// POSIX modes. unix_mode: the type and permission bits of a name (the name
// itself, a link is not followed); false on Windows, which archives its own
// attributes. apply_unix_mode: the permission bits of an entry archived on a
// POSIX system, without set-user, set-group and sticky bits and with the
// process's umask applied; folders keep the owner's rwx so that what they
// hold can be extracted. Windows keeps the mapping of the archive rules:
// nothing happens there.
bool unix_mode(const char* name, uint32_t* mode);
bool apply_unix_mode(const char* name, const char16_t* wide, uint32_t mode);
// Renames or moves a file or folder; fails when the target exists.
bool move_file(const char* from, const char16_t* from_wide, const char* to, const char16_t* to_wide);
// Sets the times of a folder (null or 0: leave that time). Windows: NT family
// only (elsewhere nothing happens and the result is false); a read-only
// folder loses that attribute for the call. POSIX has no settable creation
// time.
bool set_dir_times(const char* name, const char16_t* wide, const uint64_t* mtime, const uint64_t* ctime,
                   const uint64_t* atime);

// The absolute form of a name relative to the current folder ("." and ".."
// resolved). False when it does not fit into `cap` bytes or the system fails.
bool full_path_name(const char* name, char* out, int cap);
bool current_dir(char* out, int cap);
bool set_current_dir(const char* name, const char16_t* wide);
// The folder for temporary files, ending with a separator.
bool temp_path(char* out, int cap);

// Local time <-> UTC in file-time units.
uint64_t utc_to_local(uint64_t utc);
uint64_t local_to_utc(uint64_t local);

// Free bytes the calling user may fill in the file system that holds the
// folder `dir`. False when the system cannot say (the folder does not exist).
bool free_space(const char* dir, uint64_t* bytes);
// New files can be made in the existing folder `dir` (POSIX: write and search
// permission for this process, and a file system mounted for writing;
// Windows: a folder without the read-only attribute).
bool folder_writable(const char* dir);
// In place: the archive's "\" separators of a name that is shown become the
// system's own ("/" on POSIX; nothing changes on Windows).
void show_native_separators(char* name);

// One entry delivered by a directory search.
struct DirEntry {
    char name[1024];           // the entry's own name (no folder), ANSI
    char16_t wide_name[1024];  // the same in UTF-16
    char short_name[14];       // the 8.3 name where the system has one, else empty
    uint64_t size;
    uint32_t attributes;
    uint64_t ctime, atime, mtime;  // UTC
};

using SearchHandle = intptr_t;
constexpr SearchHandle kInvalidSearch = -1;

// Starts a search for a mask (a folder part and a name that may hold '*' and
// '?') and delivers the first entry; kInvalidSearch when nothing was found.
// "." and ".." are delivered like any entry.
SearchHandle find_first(const char* mask, const char16_t* wide_mask, DirEntry* out);
// The next entry; false at the end (or on any failure).
bool find_next(SearchHandle h, DirEntry* out);
void find_close(SearchHandle h);

}  // namespace vok::os
