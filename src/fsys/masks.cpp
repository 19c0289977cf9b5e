// File masks: the wildcard matcher and the folder rules of the match modes.
#include "fsys/masks.h"

#include <cstring>

#include "fsys/disk_file.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"
#include "os/os_text.h"

namespace vok {
namespace {

int compare(const char* a, const char* b, bool cs) { return cs ? compare_exact(a, b) : compare_nocase(a, b); }

int compare_n(const char* a, const char* b, int n, bool cs) {
    return cs ? compare_exact_n(a, b, n) : compare_nocase_n(a, b, n);
}

}  // namespace

// Literal characters and '?' are compared in a loop up to the first '*'. The rest of the mask is
// then tried recursively at each later position of the name.
bool wildcard_match(const char* mask, const char* name, bool cs) {
    for (;;) {
        char m = *mask++;
        char n = *name;
        if (!cs) {
            m = os::upper_char(m);
            n = os::upper_char(n);
        }
        if (m == 0) return n == 0;
        if (m == '*') break;
        // '?' takes exactly one character and never the end of the name.
        if (m == '?') {
            if (n == 0) return false;
            name++;
            continue;
        }
        if (m == n) {
            name++;
            continue;
        }
        // After the whole name, a mask that goes on with a dot still matches
        // when its rest matches nothing: "readme.*" matches "readme".
        if (m == '.' && n == 0) return wildcard_match(mask, name, cs);
        return false;
    }
    const char* rest = mask;
    // A mask ending in '*' matches whatever is left.
    if (rest[0] == 0) return true;
    if (rest[0] == '.') {
        if (rest[1] == '*' && rest[2] == 0) return true;
        const char* dot = std::strchr(name, '.');
        // "*." after the first dot: the name has no dot, or nothing after it.
        if (rest[1] == 0) return dot == nullptr || dot[1] == 0;
        if (dot) {
            // The star may not cover the first dot, so matching resumes there.
            name = dot;
            // "*.ext" against a name with one dot left: compare the extensions.
            if (!std::strpbrk(rest, "*?") && !std::strchr(dot + 1, '.')) return compare(rest + 1, dot + 1, cs) == 0;
        }
    }
    // The remaining mask is tried against every non-empty tail of the name.
    for (const char* p = name; *p; p++)
        if (wildcard_match(rest, p, cs)) return true;
    return false;
}

bool match_name(const char* mask, const char* name, uint32_t mode) {
    bool cs = (mode & kMatchCaseSensitive) != 0;
    // Only the low 16 bits select the mode, which leaves kMatchCaseSensitive out.
    uint32_t m = mode & 0xFFFF;
    if (m != names_only) {
        if (m != exact_path) {
            // The mask "dir" matches "dir\file".
            int len = static_cast<int>(std::strlen(mask));
            // The whole mask is a leading folder of the name, ending at a separator or at the
            // name's end.
            if (compare_n(mask, name, len, cs) == 0 && (name[len] == '\\' || name[len] == '/' || name[len] == 0))
                return true;
        }
        char mask_path[kNameCap], name_path[kNameCap];
        copy_path_part(mask, mask_path);
        copy_path_part(name, name_path);
        // copy_path_part keeps the trailing separator, so the mask "dir\" equals the folder of
        // "dir\file".
        if (compare(mask, name_path, cs) == 0) return true;
        if (m == path_prefix || m == exact_path) {
            if (compare(mask_path, name_path, cs) != 0) return false;
        } else if (m == subpaths || m == wild_subpaths) {
            // Wildcards in the mask's folder are matched against the whole name.
            if (has_wildcards(mask_path, nullptr)) return wildcard_match(mask, name, cs);
            if (m == subpaths || has_wildcards(mask, nullptr)) {
                int len = static_cast<int>(std::strlen(mask_path));
                // An empty mask folder sets no limit on the folder.
                if (len > 0 && compare_n(mask_path, name_path, len, cs) != 0) return false;
            } else if (compare(mask_path, name_path, cs) != 0) {
                return false;
            }
        }
    }
    const char* name_part = point_to_name(name);
    // The reserved prefix is refused whatever the mask says, and always without case.
    if (compare_nocase_n(name_part, kReservedPrefix, sizeof kReservedPrefix - 1) == 0) return false;
    return wildcard_match(point_to_name(mask), name_part, cs);
}

bool list_matches(NameList& list, const char* name, uint32_t mode) {
    const char* safe = safe_relative_name(name);
    list.rewind();
    while (const char* t = list.next_text())
        if (match_name(safe_relative_name(t), safe, mode)) return true;
    return false;
}

bool is_excluded(FileMasks& lists, const char* name) {
    if (list_matches(lists.exclusions, name, wild_subpaths)) return true;
    // A non-empty inclusion list excludes every name that matches none of its texts.
    if (lists.inclusions.count() != 0) return !list_matches(lists.inclusions, name, wild_subpaths);
    return false;
}

int select_file(FileMasks& lists, const char* name, const char16_t* wide, bool* exact, uint32_t mode) {
    // Overlong names are never selected, and exclusions are checked before any mask.
    if (std::strlen(name) >= static_cast<size_t>(kNameCap)) return 0;
    if (wide && wide_length(wide) >= kNameCap) return 0;
    if (is_excluded(lists, name)) return 0;
    lists.masks.rewind();
    int number = 1;
    while (const char* mask = lists.masks.next_text()) {
        if (match_name(mask, name, mode)) {
            // Exactness ignores case whatever the mode says.
            if (exact) *exact = compare_nocase(mask, name) == 0;
            return number;
        }
        number++;
    }
    return 0;
}

}  // namespace vok
