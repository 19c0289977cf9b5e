/*
 * Moves the archive reader to the next volume when an entry's data continues there. The packed CRC
 * of the finished part is checked first; then the reader is closed and the next name is tried,
 * then the extension-numbered name, then whatever name the run supplies, for as long as it keeps
 * supplying one. If none opens, the previous volume is reopened at its old position. Otherwise the
 * continuation block is read and the pipe is reset to count that block's data.
 */
#include "extract/volume_switch.h"

#include <cstring>

#include "fsys/paths.h"

namespace vok {

// Refusing the name just closed keeps a name generator that returns the same name from reopening
// the finished volume as its own successor.
bool VolumeSwitch::open_other(ArchiveReader& reader, const char* name, const char* previous) {
    if (std::strcmp(name, previous) == 0) return false;
    return reader.open(name, nullptr);
}

bool VolumeSwitch::next_volume(ArchiveReader& reader, DataPipe* pipe) {
    last_read_ = 0;
    Reporter& run = reader.run();
    uint32_t t = reader.current_type;
    bool service = t == fmt::service;
    const EntryHeader& h = service ? reader.service_block : reader.file_block;
    bool split = (t == fmt::file_entry || service) && h.has(fmt::kToNext);

    // The packed data of the part just finished against its stored CRC. A
    // mismatch is shown and the switch goes on: the entry fails its own CRC.
    if (pipe && split && h.decoder_version >= 20 && h.content_crc != 0xFFFFFFFFu && pipe->packed_crc != ~h.content_crc)
        run.report(Event::packed_crc_failed, h.name);

    // The copies are taken before the reader closes, so that a failed switch can reopen the old
    // volume by name and seek back to `position`.
    char previous[kNameCap];
    char16_t previous_wide[kNameCap];
    std::memcpy(previous, reader.name(), sizeof previous);
    std::memcpy(previous_wide, reader.wide_name(), sizeof previous_wide);
    int64_t position = reader.tell();
    reader.close();

    bool old_style = (reader.archive_block.block_flags & fmt::kArcNumberedVolumes) == 0;
    char name[kNameCap];
    std::memcpy(name, previous, sizeof name);
    next_volume_name(name, old_style);
    bool opened = open_other(reader, name, previous);
    if (!opened && !old_style) {
        // Once: the extension-numbered name of the volume just read.
        char alt[kNameCap];
        std::memcpy(alt, previous, sizeof alt);
        next_volume_name(alt, true);
        if (open_other(reader, alt, previous)) {
            std::memcpy(name, alt, sizeof name);
            opened = true;
        }
    }
    while (!opened && !run.stopped() && run.ask_next_volume(name)) opened = open_other(reader, name, previous);

    if (!opened) {
        run.report(Event::volume_absent);
        if (reader.open(previous, previous_wide[0] ? previous_wide : nullptr)) reader.seek_or_fail(position);
        if (pipe) pipe->volume_failed = true;
        return false;
    }
    if (!reader.check_volume()) return false;  // fatal: the run unwinds
    run.report(Event::extracting_from, point_to_name(name));

    // A split entry searches for the next block of its own type, which is the continuation. Any
    // other entry just reads the next block.
    last_read_ = split ? reader.find_block_type(t) : reader.read_block();
    const EntryHeader& c = reader.current_type == fmt::service ? reader.service_block : reader.file_block;
    bool entry = last_read_ > 0 && (reader.current_type == fmt::file_entry || reader.current_type == fmt::service);
    if (last_read_ > 0 && reader.current_type == fmt::file_entry) {
        reader.fix_attributes();
        // Data starts `data_size` bytes before the next block, so the reader is placed there.
        reader.seek_or_fail(reader.next_block - static_cast<int64_t>(c.data_size));
    }
    if (pipe) {
        // No continuation where one should be: the entry's data ends here and
        // its CRC check fails.
        bool found = split && entry && reader.current_type == t;
        if (found && service) reader.seek_or_fail(reader.next_block - static_cast<int64_t>(c.data_size));
        pipe->to_next = found && c.has(fmt::kToNext);
        pipe->packed_left = found ? c.data_size : 0;
        pipe->volume_length = static_cast<uint64_t>(reader.length());
        pipe->packed_read = 0;
        // The new part's CRC starts at all ones, which is why the check above compares it against
        // the complement of the stored CRC.
        pipe->packed_crc = 0xFFFFFFFFu;
    }
    return true;
}

}  // namespace vok
