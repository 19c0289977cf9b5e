// Directory scan: walks the entries the OS search delivers, builds their full
// names from the mask's folder part, and converts their times.
#include "fsys/dir_scan.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/fatal.h"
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

bool delete_tree(const char* name, const char16_t* wide) {
    char16_t wide_name[kNameCap];
    if (wide && wide[0])
        wide_copy_cut(wide_name, wide, kNameCap);
    else
        ansi_to_wide(name, wide_name, kNameCap);
    int n = wide_length(wide_name);
    if (n == 0 || n + 3 > kNameCap) return false;
    // The scanner holds 8 KiB of names; keep recursion frames small by
    // allocating it.
    auto* scan = new (checked_alloc(sizeof(DirScanner))) DirScanner;
    auto* found = static_cast<FoundFile*>(checked_alloc(sizeof(FoundFile)));
    char16_t mask[kNameCap];
    wide_copy(mask, wide_name);
    if (!is_path_sep(mask[n - 1])) mask[n++] = u'\\';
    mask[n++] = u'*';
    mask[n] = 0;
    char ansi_mask[kNameCap];
    wide_to_ansi(mask, ansi_mask, kNameCap);
    scan->set_mask(ansi_mask, mask);
    while (scan->next(found)) {
        const char16_t* w = found->wide_name[0] ? found->wide_name : nullptr;
        if (found->is_dir && !(found->attributes & kAttrReparsePoint)) {
            delete_tree(found->name, w);
        } else if (found->is_dir) {
            // A link to a folder: remove the link, never what it points to.
            if (!remove_dir(found->name, w)) delete_file(found->name, w);
        } else {
            if (found->attributes & kAttrReadOnly) clear_attributes(found->name, w);
            delete_file(found->name, w);
        }
    }
    scan->~DirScanner();
    std::free(scan);
    std::free(found);
    char ansi[kNameCap];
    wide_to_ansi(wide_name, ansi, kNameCap);
    return remove_dir(ansi, wide_name);
}

}  // namespace vok
