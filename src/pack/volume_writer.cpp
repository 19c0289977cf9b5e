// Writing an archive as a set of volumes of bounded size: the split of a
// data area across volumes, the end block that announces the next volume and
// the names of the volume files. The reader's side is extract/volume_switch.
#include <cstdio>
#include <cstring>

#include "archive/format.h"
#include "crypt/crc32.h"
#include "fsys/paths.h"
#include "pack/archive_writer.h"

namespace vok {

void ArchiveWriter::set_volumes(uint64_t size, bool numbered) {
    volume_size_ = size;
    numbered_ = numbered;
}

// A header goes into the current volume only with room behind it for one
// byte of data and the end block; otherwise the volume ends before it.
bool ArchiveWriter::room_for_header(size_t header_len) {
    uint64_t need = header_len + 1 + end_block_room();
    if (pos_ + need <= volume_size_) return true;
    uint64_t fresh = fmt::kFirstBlockOffset + (arc_crypt_version_ ? 1 : 0);
    if (fresh + need > volume_size_) {
        volume_problem_ = "the volume size is too small for one block";
        return false;
    }
    return write_end_block(fmt::kEndMoreVolumes) && next_volume_file();
}

bool ArchiveWriter::write_split(const uint8_t* data, size_t size) {
    while (size > 0) {
        uint64_t limit = volume_size_ - end_block_room();
        uint64_t room = pos_ < limit ? limit - pos_ : 0;
        size_t n = room < size ? static_cast<size_t>(room) : size;
        if (n) {
            if (!put(data, n)) return false;
            part_crc_ = crc32_update(part_crc_, data, n);
            data += n;
            size -= n;
        }
        if (size > 0 && !(finish_part() && next_volume_file())) return false;
    }
    return true;
}

// The part written so far ends this volume: its header gets its own size,
// the flag that the data goes on and the CRC of this part's data area.
bool ArchiveWriter::finish_part() {
    WriterEntry part = cur_;
    part.to_next = true;
    part.content_crc = ~part_crc_;
    std::vector<uint8_t> bytes = seal_header(build_entry_header(part, pos_ - data_start_));
    if (bytes.size() != header_len_) return false;
    int64_t written = 0;
    if (!seek_to(header_pos_) || !os::write_file(f_, bytes.data(), static_cast<int64_t>(bytes.size()), &written) ||
        !os::seek_file(f_, 0, os::SeekOrigin::End))
        return false;
    return write_end_block(fmt::kEndMoreVolumes);
}

// Closes the current volume and starts the next: marker, archive block and,
// inside an entry, the continuation's provisional header.
bool ArchiveWriter::next_volume_file() {
    if (!os::close_file(f_)) {
        f_ = os::kInvalidHandle;
        return false;
    }
    f_ = os::kInvalidHandle;
    char name[kNameCap];
    std::snprintf(name, sizeof name, "%s", volume_paths_.back().c_str());
    next_volume_name(name, !numbered_);
    if (volume_paths_.back() == name) {
        volume_problem_ = "the volume name has no number to count up";
        return false;
    }
    if (!create(name) || !write_archive_block(arc_flags_ & ~fmt::kArcHasCryptVersion, arc_crypt_version_))
        return false;
    if (!in_entry_) return true;
    cur_.from_previous = true;
    std::vector<uint8_t> bytes = seal_header(build_entry_header(cur_, 0));
    header_pos_ = pos_;
    part_crc_ = 0xFFFFFFFFu;
    if (!put(bytes.data(), bytes.size())) return false;
    data_start_ = pos_;
    return true;
}

}  // namespace vok

namespace vok {

std::string first_volume_name(const std::string& archive, bool numbered) {
    if (!numbered) return archive;
    size_t name_at = archive.find_last_of("/\\");
    name_at = name_at == std::string::npos ? 0 : name_at + 1;
    size_t dot = archive.rfind('.');
    if (dot == std::string::npos || dot < name_at) return archive + ".part1.vok";
    // A name that already ends in ".partN" before its extension is kept.
    size_t digits = dot;
    while (digits > name_at && archive[digits - 1] >= '0' && archive[digits - 1] <= '9') digits--;
    if (digits < dot && digits >= name_at + 5 && archive.compare(digits - 5, 5, ".part") == 0) return archive;
    return archive.substr(0, dot) + ".part1" + archive.substr(dot);
}

}  // namespace vok
