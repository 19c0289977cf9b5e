// walk_entries: the file entries of an opened archive, volume after volume,
// read from their headers alone (no data is decoded). A volume set is walked
// from its first volume on: at the end of each volume the next one is opened
// and read from its first block.
#pragma once
#include "archive/archive_reader.h"

namespace vok {

class EntryVisitor {
public:
    // One file entry (a folder, or the continuation of a split entry in a
    // later volume: e.has(fmt::kFromPrevious)). False stops the walk.
    virtual bool entry(const EntryHeader& e) = 0;

protected:
    ~EntryVisitor() = default;
};

void walk_entries(ArchiveReader& reader, EntryVisitor& visitor);

// The name of an entry as the system names it: the Unicode name when the
// entry has one, else the stored name in the ANSI code page. `out` holds
// kNameCap bytes.
void entry_display_name(const EntryHeader& e, char* out);

}  // namespace vok
