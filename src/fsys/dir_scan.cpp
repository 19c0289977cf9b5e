// Directory scan: walks the entries the OS search delivers, builds their full
// names from the mask's folder part, and converts their times.
#include "fsys/dir_scan.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fsys/fs_helpers.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"

namespace vok {
namespace {

// Fills `out` from one search entry; false when the full name does not fit.
bool fill_found(const char16_t* wide_mask, const os::DirEntry& e, FoundFile* out) {
    // The full name is built in UTF-16 (the form that holds every name) and
    // converted to ANSI.
    int folder = static_cast<int>(point_to_name(wide_mask) - wide_mask);
    int leaf = wide_length(e.wide_name);
    if (folder + leaf > kNameCap - 1) return false;
    std::memcpy(out->wide_name, wide_mask, static_cast<size_t>(folder) * sizeof(char16_t));
    std::memcpy(out->wide_name + folder, e.wide_name, (static_cast<size_t>(leaf) + 1) * sizeof(char16_t));
    if (!wide_to_ansi(out->wide_name, out->name, kNameCap)) return false;
    out->size = e.size;
    out->attributes = e.attributes;
    out->is_dir = is_dir_attr(e.attributes);
    std::memcpy(out->short_name, e.short_name, sizeof out->short_name);
    out->short_name[sizeof out->short_name - 1] = 0;
    out->raw_ctime = e.ctime;
    out->raw_atime = e.atime;
    out->raw_mtime = e.mtime;
    out->mtime = from_filetime(e.mtime);
    out->ctime = from_filetime(e.ctime);
    out->atime = from_filetime(e.atime);
    out->dos_mtime = to_dos(out->mtime);
    if (is_plain_ascii(out->wide_name)) out->wide_name[0] = 0;
    return true;
}

bool is_dot_entry(const char16_t* n) { return n[0] == u'.' && (n[1] == 0 || (n[1] == u'.' && n[2] == 0)); }

}  // namespace

DirScanner::DirScanner() {
    mask_[0] = 0;
    wide_mask_[0] = 0;
}

DirScanner::~DirScanner() { close_search(); }

void DirScanner::close_search() {
    if (search_ != os::kInvalidSearch) os::find_close(search_);
    search_ = os::kInvalidSearch;
}

void DirScanner::set_mask(const char* mask, const char16_t* wide_mask) {
    close_search();
    size_t n = std::strlen(mask);
    if (n > kNameCap - 1) n = kNameCap - 1;
    std::memcpy(mask_, mask, n);
    mask_[n] = 0;
    if (wide_mask && wide_mask[0])
        wide_copy_cut(wide_mask_, wide_mask, kNameCap);
    else
        ansi_to_wide(mask_, wide_mask_, kNameCap);
    first_ = true;
}

bool DirScanner::next(FoundFile* out) {
    if (mask_[0] == 0) return false;
    os::DirEntry e;
    for (;;) {
        bool got;
        if (first_) {
            close_search();
            search_ = os::find_first(mask_, wide_mask_, &e);
            got = search_ != os::kInvalidSearch;
            first_ = false;
        } else {
            got = search_ != os::kInvalidSearch && os::find_next(search_, &e);
        }
        if (!got) {
            close_search();  // the end: the search is not needed any more
            return false;
        }
        if (is_dot_entry(e.wide_name)) continue;
        if (fill_found(wide_mask_, e, out)) return true;
    }
}

bool find_one(const char* name, const char16_t* wide, FoundFile* out) {
    if (has_wildcards(name, wide)) return false;
    char16_t wide_name[kNameCap];
    if (wide && wide[0])
        wide_copy_cut(wide_name, wide, kNameCap);
    else
        ansi_to_wide(name, wide_name, kNameCap);
    os::DirEntry e;
    os::SearchHandle h = os::find_first(name, wide_name, &e);
    if (h == os::kInvalidSearch) return false;
    os::find_close(h);
    return fill_found(wide_name, e, out);
}

namespace {

// The buffers of one level of delete_tree, on the heap: a path of 1023
// characters can be hundreds of levels deep.
struct TreeLevel {
    DirScanner scan;
    FoundFile found;
    char16_t wide[kNameCap];
    char ansi[kNameCap];
};

}  // namespace

bool delete_tree(const char* name, const char16_t* wide) {
    void* memory = std::malloc(sizeof(TreeLevel));
    if (!memory) return false;  // the folder stays; the caller reports it
    auto* level = new (memory) TreeLevel;
    char16_t* w = level->wide;
    if (wide && wide[0])
        wide_copy_cut(w, wide, kNameCap);
    else
        ansi_to_wide(name, w, kNameCap);
    int n = wide_length(w);
    bool gone = false;
    if (n > 0 && n + 3 <= kNameCap) {
        // A read-only folder keeps its entries (POSIX) or itself (Windows).
        wide_to_ansi(w, level->ansi, kNameCap);
        uint32_t attributes = get_attributes(level->ansi, w);
        if (attributes != kInvalidAttributes && (attributes & kAttrReadOnly)) clear_attributes(level->ansi, w);
        // The search mask: the folder, a separator and "*".
        int end = n;
        if (!is_path_sep(w[end - 1])) w[end++] = u'\\';
        w[end++] = u'*';
        w[end] = 0;
        wide_to_ansi(w, level->ansi, kNameCap);
        level->scan.set_mask(level->ansi, w);
        FoundFile& f = level->found;
        while (level->scan.next(&f)) {
            const char16_t* fw = f.wide_name[0] ? f.wide_name : nullptr;
            if (f.is_dir && !(f.attributes & kAttrReparsePoint)) {
                delete_tree(f.name, fw);
            } else if (f.is_dir) {
                // A link to a folder: remove the link, never what it points to.
                if (!remove_dir(f.name, fw)) delete_file(f.name, fw);
            } else {
                // (Windows refuses to delete read-only files.)
                if (f.attributes & kAttrReadOnly) clear_attributes(f.name, fw);
                delete_file(f.name, fw);
            }
        }
        w[n] = 0;
        wide_to_ansi(w, level->ansi, kNameCap);
        gone = remove_dir(level->ansi, w);
    }
    level->~TreeLevel();
    std::free(level);
    return gone;
}

}  // namespace vok
