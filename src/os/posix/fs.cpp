// POSIX file system: folders, attributes, deletion, folder times, paths,
// time zone and directory searches, shaped like the Win32 calls they stand for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os_fs.h"
#include "os/os_text.h"
#include "os/posix/posix_path.h"

namespace vok::os {
namespace {

constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 -> 1970 in 100 ns
constexpr uint64_t kUnitsPerSecond = 10000000;

// Nanoseconds are cut to 100-ns units: tv_sec 1 and tv_nsec 250 give 10000002 + kEpochDelta.
uint64_t to_filetime(const struct timespec& ts) {
    return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * static_cast<int64_t>(kUnitsPerSecond) +
                                 ts.tv_nsec / 100 + static_cast<int64_t>(kEpochDelta));
}

struct timespec to_timespec(uint64_t ft) {
    int64_t v = static_cast<int64_t>(ft - kEpochDelta);
    int64_t sec = v / static_cast<int64_t>(kUnitsPerSecond);
    int64_t rem = v % static_cast<int64_t>(kUnitsPerSecond);
    if (rem < 0) {
        rem += kUnitsPerSecond;
        sec -= 1;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return ts;
}

// Seconds since 1970 (floor) of a file time.
int64_t unix_seconds(uint64_t ft) {
    // v = -1 gives 0 with remainder -1, so sec is lowered to -1, the floor.
    int64_t v = static_cast<int64_t>(ft - kEpochDelta);
    int64_t sec = v / static_cast<int64_t>(kUnitsPerSecond);
    if (v % static_cast<int64_t>(kUnitsPerSecond) < 0) sec--;
    return sec;
}

// "a/b/c" gives "c"; "dir/" gives an empty text, which find_first rejects.
const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Attributes in the Windows sense: a symbolic link is a reparse point with
// the folder bit of its target, as a Windows link or junction would be.
uint32_t attributes_of(const char* path, struct stat* st) {
    bool link = false;
    // lstat first so a link is seen as a link; when its target cannot be stat'ed (a dangling
    // link), st keeps the link's own data and it gets no folder bit.
    if (::lstat(path, st) != 0) return kInvalidAttributes;
    if (S_ISLNK(st->st_mode)) {
        link = true;
        struct stat target;
        if (::stat(path, &target) == 0) *st = target;
    }
    uint32_t a = S_ISDIR(st->st_mode) ? kAttrDirectory : kAttrArchive;
    if (link) a |= kAttrReparsePoint;
    // Read-only follows only the owner's write bit.
    if (!(st->st_mode & S_IWUSR)) a |= kAttrReadOnly;
    const char* leaf = last_part(path);
    // A leading dot makes a name hidden, except the "." and ".." entries.
    if (leaf[0] == '.' && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0) a |= kAttrHidden;
    return a;
}

bool has_wild(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// The mask rules of the Windows searches: '*' any run, '?' one character,
// "*.*" everything. Case-sensitive, as POSIX names are.
bool wild_match(const char* mask, const char* name) {
    // "*.*" matches every name, also one without a dot. On a mismatch after a star the match
    // restarts one name byte further: mask "a*c" on "abcbc" first ends the mask at "bc", backs up
    // to the star, and finally matches the last "c", giving true.
    if (std::strcmp(mask, "*.*") == 0) return true;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = ++mask;
            resume = name;
            continue;
        }
        if (*mask == '?' || *mask == *name) {
            int step = 1;
            // '?' consumes a lead byte and all following 10xxxxxx continuation bytes.
            if (*mask == '?')  // one whole UTF-8 character
                while ((static_cast<uint8_t>(name[step]) & 0xC0) == 0x80) step++;
            mask++;
            name += step;
            continue;
        }
        if (!star) return false;
        mask = star;
        name = ++resume;
    }
    while (*mask == '*') mask++;
    return *mask == 0;
}

// folder is the mask up to and including its last '/', pattern the part after it.
struct Search {
    DIR* dir;          // null for a search of one named entry
    char folder[4096]; // with a trailing '/', or empty for the current folder
    char pattern[1024];
};

// Folders report size 0 and there are no short names. ctime receives st_ctim, the status change
// time, as POSIX keeps no creation time.
bool fill_entry(const char* path, const char* leaf, DirEntry* out) {
    struct stat st;
    uint32_t attributes = attributes_of(path, &st);
    if (attributes == kInvalidAttributes) return false;
    std::snprintf(out->name, sizeof out->name, "%s", leaf);
    ansi_to_wide(out->name, out->wide_name, 1024);
    out->short_name[0] = 0;
    out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    out->attributes = attributes;
    out->mtime = to_filetime(st.st_mtim);
    out->atime = to_filetime(st.st_atim);
    out->ctime = to_filetime(st.st_ctim);
    return true;
}

// readdir also returns "." and "..", which a "*" pattern matches; an entry that vanished before
// its lstat is skipped rather than ending the search.
bool read_next(Search* s, DirEntry* out) {
    if (!s->dir) return false;
    while (struct dirent* d = ::readdir(s->dir)) {
        if (!wild_match(s->pattern, d->d_name)) continue;
        char path[4096 + 256];
        std::snprintf(path, sizeof path, "%s%s", s->folder, d->d_name);
        if (fill_entry(path, d->d_name, out)) return true;
    }
    return false;
}

}  // namespace

int nt_major_version() { return 0; }

// Returns 0 on success, 2 when a parent is missing or no folder, 1 for anything else (an existing
// name included).
int create_dir(const char* name, const char16_t* wide) {
    PosixPath p(name, wide);
    if (::mkdir(p.c_str(), 0777) == 0) return 0;
    return errno == ENOENT || errno == ENOTDIR ? 2 : 1;
}

bool remove_dir(const char* name, const char16_t* wide) {
    PosixPath p(name, wide);
    return ::rmdir(p.c_str()) == 0;
}

uint32_t get_attributes(const char* name, const char16_t* wide) {
    PosixPath p(name, wide);
    struct stat st;
    if (p.c_str()[0] == 0) return kInvalidAttributes;
    return attributes_of(p.c_str(), &st);
}

// Only the read-only bit has an effect: setting it clears all three write bits (0644 becomes
// 0444), clearing it adds the owner's only (0444 becomes 0644). chmod is skipped when the mode
// would not change; stat follows links, so a link's target is changed.
bool set_attributes(const char* name, const char16_t* wide, uint32_t attributes) {
    PosixPath p(name, wide);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly)
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
        mode |= S_IWUSR;
    return mode == (st.st_mode & 07777) || ::chmod(p.c_str(), mode) == 0;
}

// The name is used as given, without PosixPath conversion; lstat leaves a link's own type bits in
// *mode.
bool unix_mode(const char* name, uint32_t* mode) {
    struct stat st;
    if (::lstat(name, &st) != 0) return false;
    *mode = static_cast<uint32_t>(st.st_mode);
    return true;
}

// chmod follows links, so a link is refused instead of changing its target. umask can only be read
// by setting it, hence the set and restore. Mode 0777 under umask 022 gives 0755; a folder always
// gets owner rwx, so 0444 becomes 0744 and the owner can still enter and write it.
bool apply_unix_mode(const char* name, const char16_t* wide, uint32_t mode) {
    PosixPath p(name, wide);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t m = static_cast<mode_t>(mode & 0777) & static_cast<mode_t>(~mask);
    if (S_ISDIR(st.st_mode)) m |= S_IRWXU;
    return ::chmod(p.c_str(), m) == 0;
}

bool delete_file(const char* name, const char16_t* wide) {
    PosixPath p(name, wide);
    struct stat st;
    // DeleteFile removes files only, never folders.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    return ::unlink(p.c_str()) == 0;
}

bool move_file(const char* from, const char16_t* from_wide, const char* to, const char16_t* to_wide) {
    PosixPath a(from, from_wide);
    PosixPath b(to, to_wide);
    struct stat st;
    // Like MoveFile, the move fails when the destination exists, even as a dangling link, where
    // rename would replace it.
    if (::lstat(b.c_str(), &st) == 0) return false;
    return ::rename(a.c_str(), b.c_str()) == 0;
}

// Unlike set_file_times, a time of zero counts as absent and leaves that time unchanged; utimensat
// follows links here.
bool set_dir_times(const char* name, const char16_t* wide, const uint64_t* mtime, const uint64_t*,
                   const uint64_t* atime) {
    PosixPath p(name, wide);
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1] = ts[0];
    if (atime && *atime) ts[0] = to_timespec(*atime);
    if (mtime && *mtime) ts[1] = to_timespec(*mtime);
    return ::utimensat(AT_FDCWD, p.c_str(), ts, 0) == 0;
}

// Relative names are joined to the current folder, then resolved lexically: cwd "/home/u" and
// "a/../b/./c/" give "/home/u/b/c/". getcwd gets two bytes less so the '/' and terminator still
// fit.
bool full_path_name(const char* name, char* out, int cap) {
    if (cap <= 0) return false;
    char work[8192];
    size_t n = 0;
    PosixPath p(name, nullptr);
    const char* rel = p.c_str();
    if (rel[0] != '/') {
        if (!::getcwd(work, sizeof work - 2)) return false;
        n = std::strlen(work);
        work[n++] = '/';
    }
    size_t len = std::strlen(rel);
    if (n + len + 1 > sizeof work) return false;
    std::memcpy(work + n, rel, len + 1);
    // Resolve "." and ".." and repeated separators, lexically like the
    // Windows call (links are not followed).
    char result[8192];
    size_t r = 0;
    const char* s = work;
    while (*s) {
        while (*s == '/') s++;
        const char* e = s;
        while (*e && *e != '/') e++;
        size_t part = static_cast<size_t>(e - s);
        if (part == 0) break;
        if (part == 1 && s[0] == '.') {
        } else if (part == 2 && s[0] == '.' && s[1] == '.') {
            while (r > 0 && result[r - 1] != '/') r--;
            if (r > 0) r--;
        } else {
            result[r++] = '/';
            std::memcpy(result + r, s, part);
            r += part;
        }
        s = e;
    }
    // A name ending in a separator keeps it, like the Windows call.
    if (r == 0 || (len > 0 && rel[len - 1] == '/')) result[r++] = '/';
    result[r] = 0;
    // The result plus terminator must fit into cap; out is left untouched otherwise.
    if (r + 1 > static_cast<size_t>(cap)) return false;
    std::memcpy(out, result, r + 1);
    return true;
}

bool free_space(const char* dir, uint64_t* bytes) {
    struct statvfs s;
    PosixPath p(dir, nullptr);
    if (::statvfs(p.c_str(), &s) != 0) return false;
    *bytes = static_cast<uint64_t>(s.f_bavail) * static_cast<uint64_t>(s.f_frsize);
    return true;
}

bool folder_writable(const char* dir) {
    PosixPath p(dir, nullptr);
    struct stat st;
    // access() answers for this process's user and says EROFS on a file
    // system mounted read-only.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

// Turns backslashes into '/' in place.
void show_native_separators(char* name) {
    for (; *name; name++)
        if (*name == '\\') *name = '/';
}

// getcwd fails when the path with its terminator does not fit in cap.
bool current_dir(char* out, int cap) { return cap > 0 && ::getcwd(out, static_cast<size_t>(cap)) != nullptr; }

bool set_current_dir(const char* name, const char16_t* wide) {
    PosixPath p(name, wide);
    return ::chdir(p.c_str()) == 0;
}

// TMPDIR when set and not empty, else "/tmp", always with one trailing '/': "/var/tmp" becomes
// "/var/tmp/", needing cap of at least 10.
bool temp_path(char* out, int cap) {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !dir[0]) dir = "/tmp";
    size_t n = std::strlen(dir);
    bool slash = dir[n - 1] == '/';
    if (n + (slash ? 0 : 1) + 1 > static_cast<size_t>(cap)) return false;
    std::memcpy(out, dir, n);
    if (!slash) out[n++] = '/';
    out[n] = 0;
    return true;
}

// Adds the zone's offset at that instant (tm_gmtoff, DST included): for UTC+1, 3600 s, i.e.
// 36000000000 units. When localtime_r fails the time is returned unchanged.
uint64_t utc_to_local(uint64_t utc) {
    time_t t = static_cast<time_t>(unix_seconds(utc));
    struct tm tm;
    if (!::localtime_r(&t, &tm)) return utc;
    return utc + static_cast<uint64_t>(static_cast<int64_t>(tm.tm_gmtoff) * static_cast<int64_t>(kUnitsPerSecond));
}

// gmtime_r breaks the local seconds into fields as if they were wall-clock time, and mktime reads
// those fields as local time, giving the UTC seconds; local 12:00 in a UTC+1 zone gives 11:00.
// fraction keeps the part below a second.
uint64_t local_to_utc(uint64_t local) {
    int64_t secs = unix_seconds(local);
    uint64_t fraction = local - static_cast<uint64_t>(secs * static_cast<int64_t>(kUnitsPerSecond)) - kEpochDelta;
    time_t t = static_cast<time_t>(secs);
    struct tm tm;
    if (!::gmtime_r(&t, &tm)) return local;
    tm.tm_isdst = -1;  // let the zone's rules decide, as for a wall-clock time
    time_t utc = ::mktime(&tm);
    return static_cast<uint64_t>(static_cast<int64_t>(utc) * static_cast<int64_t>(kUnitsPerSecond)) + kEpochDelta +
           fraction;
}

// A mask without wildcards looks up that one entry with no listing; dir stays null, so find_next
// then returns false. Otherwise the folder (or "." when the mask has no folder) is opened and the
// first match returned; no match closes it and gives kInvalidSearch. A valid handle must be given
// back through find_close.
SearchHandle find_first(const char* mask, const char16_t* wide_mask, DirEntry* out) {
    PosixPath p(mask, wide_mask);
    const char* full = p.c_str();
    const char* leaf = last_part(full);
    if (leaf[0] == 0) return kInvalidSearch;
    auto* s = static_cast<Search*>(std::malloc(sizeof(Search)));
    if (!s) return kInvalidSearch;
    size_t folder_len = static_cast<size_t>(leaf - full);
    if (folder_len >= sizeof s->folder || std::strlen(leaf) >= sizeof s->pattern) {
        std::free(s);
        return kInvalidSearch;
    }
    std::memcpy(s->folder, full, folder_len);
    s->folder[folder_len] = 0;
    std::snprintf(s->pattern, sizeof s->pattern, "%s", leaf);
    s->dir = nullptr;
    if (!has_wild(leaf)) {
        // One named entry: no listing needed.
        if (fill_entry(full, leaf, out)) return reinterpret_cast<SearchHandle>(s);
        std::free(s);
        return kInvalidSearch;
    }
    s->dir = ::opendir(folder_len ? s->folder : ".");
    if (s->dir && read_next(s, out)) return reinterpret_cast<SearchHandle>(s);
    find_close(reinterpret_cast<SearchHandle>(s));
    return kInvalidSearch;
}

bool find_next(SearchHandle h, DirEntry* out) {
    if (h == kInvalidSearch) return false;
    return read_next(reinterpret_cast<Search*>(h), out);
}

// Closes the listing when there is one and frees the Search allocated in find_first.
void find_close(SearchHandle h) {
    if (h == kInvalidSearch) return;
    auto* s = reinterpret_cast<Search*>(h);
    if (s->dir) ::closedir(s->dir);
    std::free(s);
}

}  // namespace vok::os
