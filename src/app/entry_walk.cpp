/*
 * Walks the file entries of an opened archive block by block, across its volumes, and passes each
 * file entry header to the visitor. It also picks the name an entry is shown under.
 */
#include "app/entry_walk.h"

#include "archive/format.h"
#include "extract/volume_switch.h"
#include "fsys/text_encoding.h"

namespace vok {

void walk_entries(ArchiveReader& reader, EntryVisitor& visitor) {
    VolumeSwitch volumes;
    bool to_next = false;
    for (;;) {
        int r = reader.read_block();
        // A further volume is opened after a successful read only for an end-of-archive block
        // carrying kEndMoreVolumes. After a failed read, it is opened only when the last file
        // entry had kToNext set.
        bool more = r > 0 ? reader.current_type == fmt::end_of_archive &&
                                (reader.end_block.block_flags & fmt::kEndMoreVolumes)
                          : to_next;
        if (r <= 0 || reader.current_type == fmt::end_of_archive) {
            if (!more || !volumes.next_volume(reader, nullptr)) break;
            // Reading resumes at reader.block_start as it stands once the switch has been made.
            reader.seek_or_fail(reader.block_start);
            to_next = false;
            continue;
        }
        if (reader.current_type == fmt::file_entry) {
            to_next = reader.file_block.has(fmt::kToNext);
            if (!visitor.entry(reader.file_block)) return;
        }
        reader.skip_to_next();
    }
}

void entry_display_name(const EntryHeader& e, char* out) {
    // The stored OEM name is used when there is no wide name or when its conversion fails.
    if (e.wide_name[0] && wide_to_ansi(e.wide_name, out, kNameCap)) return;
    oem_to_ansi(e.name, out, kNameCap);
}

}  // namespace vok
