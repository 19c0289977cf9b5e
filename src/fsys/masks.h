// File masks: wildcard matching of names and the selection of archived files
// by lists of masks, exclusions and inclusions.
#pragma once
#include <cstdint>

#include "fsys/name_list.h"

namespace vok {

// Match modes: the mode in the low 16 bits, kMatchCaseSensitive in bit 31.
enum MatchMode : uint32_t {
    names_only = 0,     // only the name parts are compared
    path_prefix = 1,    // a mask naming a folder matches what is below it; else equal folders
    exact_path = 2,     // equal folders
    subpaths = 3,       // the name's folder begins with the mask's folder
    wild_subpaths = 4,  // as subpaths, but a mask without wildcards needs equal folders
};
constexpr uint32_t kMatchCaseSensitive = 0x80000000u;

// Names that begin with this (ignoring case) are never selected: they are the
// archiver's own service files.
constexpr char kReservedPrefix[] = "__vok_";

// '*' and '?' matching, byte by byte; without case_sensitive both sides are
// compared in upper case. "name.*" matches "name", "*." matches names
// without an extension, "*.*" matches everything.
bool wildcard_match(const char* mask, const char* name, bool case_sensitive);
// The mask against the name under a match mode (folder rules first, then the
// name parts).
bool match_name(const char* mask, const char* name, uint32_t mode);
// Some text of the list matches the name (both made safe relative names first).
bool list_matches(NameList& list, const char* name, uint32_t mode);

// The mask lists of an extraction.
struct FileMasks {
    NameList masks;       // files to select
    NameList exclusions;  // files never to select
    NameList inclusions;  // when not empty: only these may be selected
};

bool is_excluded(FileMasks& lists, const char* name);
// The number (from 1) of the first mask that selects the name, 0 when none
// does or the name has kNameCap characters or more. `exact` (when given)
// tells whether that mask equals the name, ignoring case.
int select_file(FileMasks& lists, const char* name, const char16_t* wide, bool* exact, uint32_t mode);

}  // namespace vok
