// File-system helpers: thin name-pair wrappers over the OS seam, and
// make_path, which walks a path and creates its folders one by one.
#include "fsys/fs_helpers.h"

#include <cstring>

#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "os/os_fs.h"

namespace vok {

// The OS seam takes these values as they are, so the two sets of constants must agree.
static_assert(kInvalidAttributes == os::kInvalidAttributes && kAttrDirectory == os::kAttrDirectory &&
              kAttrReadOnly == os::kAttrReadOnly);

int nt_major_version() { return os::nt_major_version(); }

int make_dir(const char* name, const char16_t* wide, uint32_t attributes) {
    int r = os::create_dir(name, wide);
    // Attributes are set only on a folder this call created, and their failure does not change the
    // result.
    if (r == 0) os::set_attributes(name, wide, attributes);
    return r;
}

void make_path(const char* name, const char16_t* wide, bool skip_last) {
    char prefix[kNameCap];
    if (wide && wide[0]) {
        // Unicode mode: prefixes of the UTF-16 name, with their ANSI twins.
        char16_t wide_prefix[kNameCap];
        for (int i = 0; i < kNameCap && wide[i]; i++) {
            // A separator at index 0 is the root, and an empty prefix is not created. "a\b\c"
            // creates "a", then "a\b", here.
            if (!is_path_sep(wide[i]) || i == 0) continue;
            std::memcpy(wide_prefix, wide, static_cast<size_t>(i) * sizeof(char16_t));
            wide_prefix[i] = 0;
            // Each UTF-16 prefix gets its ANSI twin, so both names reach make_dir.
            wide_to_ansi(wide_prefix, prefix, kNameCap);
            make_dir(prefix, wide_prefix, 0);
        }
    } else {
        const char* p = name;
        while (*p && p - name < kNameCap) {
            if (is_path_sep(*p) && p != name) {
                int n = static_cast<int>(p - name);
                std::memcpy(prefix, name, static_cast<size_t>(n));
                prefix[n] = 0;
                make_dir(prefix, nullptr, 0);
            }
            // next_char steps over whole characters, so a trail byte equal to a separator is not
            // taken for one.
            p = next_char(p);
        }
    }
    // A name ending in a separator was already created in full by the loop.
    if (!skip_last && name && name[0] && !is_path_sep(*point_to_last_char(name))) make_dir(name, wide, 0);
}

void set_dir_times(const char* name, const char16_t* wide, const CalendarTime* mtime, const CalendarTime* ctime,
                   const CalendarTime* atime) {
    uint64_t m = mtime ? to_filetime64(*mtime) : 0;
    uint64_t c = ctime ? to_filetime64(*ctime) : 0;
    uint64_t a = atime ? to_filetime64(*atime) : 0;
    // A time that is absent, or converts to 0, counts as not given. With none given the OS is not
    // called.
    if (!m && !c && !a) return;
    os::set_dir_times(name, wide, m ? &m : nullptr, c ? &c : nullptr, a ? &a : nullptr);
}

uint32_t get_attributes(const char* name, const char16_t* wide) { return os::get_attributes(name, wide); }

bool file_exists(const char* name, const char16_t* wide) { return get_attributes(name, wide) != kInvalidAttributes; }

bool set_attributes(const char* name, const char16_t* wide, uint32_t attributes) {
    return os::set_attributes(name, wide, attributes);
}

bool clear_attributes(const char* name, const char16_t* wide) { return set_attributes(name, wide, 0); }

bool delete_file(const char* name, const char16_t* wide) { return os::delete_file(name, wide); }

bool remove_dir(const char* name, const char16_t* wide) { return os::remove_dir(name, wide); }

bool move_file(const char* from, const char16_t* from_wide, const char* to, const char16_t* to_wide) {
    return os::move_file(from, from_wide, to, to_wide);
}

void full_path_name(const char* name, char* out, int cap) {
    char full[kNameCap];
    // The absolute form is used only when the OS call succeeds and it fits in `cap` with its
    // terminator. Otherwise the name is copied.
    if (os::full_path_name(name, full, kNameCap)) {
        size_t n = std::strlen(full);
        if (n < static_cast<size_t>(cap)) {
            std::memcpy(out, full, n + 1);
            return;
        }
    }
    // When out is name the text is already in place. memmove covers other overlaps, and the copy
    // is cut to cap - 1 bytes.
    if (out != name) {
        size_t n = std::strlen(name);
        if (n > static_cast<size_t>(cap - 1)) n = static_cast<size_t>(cap - 1);
        std::memmove(out, name, n);
        out[n] = 0;
    }
}

bool get_current_dir(char* out, int cap) { return os::current_dir(out, cap); }

bool set_current_dir(const char* name, const char16_t* wide) { return os::set_current_dir(name, wide); }

bool get_temp_path(char* out, int cap) { return os::temp_path(out, cap); }

}  // namespace vok
