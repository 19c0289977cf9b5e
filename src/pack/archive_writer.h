// ArchiveWriter: writes the block format — marker, archive block, file and
// service blocks with their block checksums, and the end block. Data areas are
// written by the caller through write_data between begin_entry and end_entry;
// the header is rewritten at end_entry once sizes and the CRC are known.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypt/key_derivation.h"
#include "crypt/password.h"
#include "decode/lz_format.h"
#include "os/os_file.h"
#include "pack/name_encoder.h"

namespace vok {

struct WriterTime {
    bool set = false;
    uint32_t dos = 0;        // DOS date/time, local, 2-second resolution
    bool plus_second = false;
    uint32_t fraction = 0;   // 100-ns units below the second, < 10^7
};

// Converts seconds + nanoseconds since 1970 (UTC) into a local DOS time with
// the odd second and the fraction kept.
WriterTime make_writer_time(int64_t unix_seconds, uint32_t nanoseconds);

struct WriterEntry {
    std::string name;             // archive name, UTF-8, "\" separators
    NameForm name_form = NameForm::Encoded;
    bool directory = false;
    bool service = false;         // a service block (0x7A) rather than a file block
    uint32_t attributes = 0x20;   // DOS/Windows attribute bits
    uint8_t origin_system = 2;
    uint8_t decoder_version = lz::kVersion29;
    uint8_t packing_method = 0x30;
    bool solid = false;
    bool encrypted = false;
    bool has_salt = false;
    uint8_t salt[8] = {};
    bool force_large = false;     // write the high size fields even when not needed
    WriterTime mtime, ctime, atime;
    bool time_extension = true;   // write the extension (sub-second parts)
    uint64_t full_size = 0;
    uint32_t content_crc = 0;     // standard CRC32 of the unpacked data
    std::vector<uint8_t> service_data;  // service blocks: bytes after the name
    bool from_previous = false;   // this part's data began in the previous volume
    bool to_next = false;         // this part's data continues in the next volume
};

// The first volume's file name for `archive`: in the numbered style
// "setup.vok" becomes "setup.part1.vok" (a name that already ends in a part
// number is kept); in the extension-numbered style the name stays.
std::string first_volume_name(const std::string& archive, bool numbered);

class ArchiveWriter {
public:
    ~ArchiveWriter();
    // Creates `path`. With `prefix` (a module image), it is written first.
    bool create(const std::string& path, const std::vector<uint8_t>* prefix = nullptr);
    // Archive block flags (solid, encrypted headers...); crypt_version is
    // written when `crypt_version` is not 0.
    bool write_archive_block(uint16_t flags, uint8_t crypt_version = 0);
    // A stored comment ("CMT" service block) of ANSI or UTF-16 text; with a
    // password its data is encrypted (key derivation of `version`).
    bool write_comment(const std::vector<uint8_t>& text, bool utf16 = false, const char* password = nullptr,
                       unsigned version = kCryptVersionNew);
    // A stored service block named `name` ("CMT", "ACL", "STM"): `service_data`
    // goes into the header after the name, `data` into the data area (its
    // CRC32 into the header; with a password the data area is encrypted).
    // The low attribute bit is the block's sub-flag.
    bool write_service(const char* name, const std::vector<uint8_t>& service_data, const std::vector<uint8_t>& data,
                       uint32_t attributes, const char* password, unsigned version);

    bool begin_entry(const WriterEntry& e);
    bool write_data(const void* data, size_t size);
    // Finishes the entry: the header is rewritten with the data size, the
    // unpacked size and the CRC given now.
    bool end_entry(uint64_t full_size, uint32_t content_crc);
    bool write_end_block(uint16_t flags = 0);
    bool close();
    uint64_t position() const { return pos_; }

    // Volumes (volume_writer.cpp): from now on no volume grows beyond `size`
    // bytes. A data area that does not fit is split: its part ends the
    // volume (to_next, the part's own CRC), an end block says that more
    // volumes follow, and the next volume (named by the numbered or the
    // extension-numbered style from the current one) starts with the
    // continuation (from_previous). Call before write_archive_block.
    void set_volumes(uint64_t size, bool numbered);
    // Every file created so far (one per volume), in order.
    const std::vector<std::string>& volume_paths() const { return volume_paths_; }
    // Why the last call failed, for the caller's message ("" when it was the file system).
    const char* volume_problem() const { return volume_problem_; }

    // Encrypts every block header written after this call: each is stored as
    // a fresh 8-byte salt and the header encrypted under the key derived from
    // the password and that salt, padded to whole 16-byte units.
    // `crypt_version` 36 or above selects the plain key derivation. Call after
    // write_archive_block (which must carry the encrypted-headers flag).
    void set_header_password(const char* password, unsigned crypt_version);

    // The serialised header of an entry (block checksum included).
    static std::vector<uint8_t> build_entry_header(const WriterEntry& e, uint64_t data_size);
    // The window-size bits of the flags for a compressed entry.
    static uint16_t window_flags(const WriterEntry& e);

private:
    bool put(const void* p, size_t n);
    bool seek_to(uint64_t pos);
    bool put_header(const std::vector<uint8_t>& h);

    // Volumes: the room a volume keeps for its end block; making room for a
    // header about to be written; closing a volume and opening the next.
    uint64_t end_block_room() const { return encrypt_ ? 8 + 16 : 7; }
    bool room_for_header(size_t header_len);
    bool write_split(const uint8_t* data, size_t size);
    bool finish_part();
    bool next_volume_file();

    uint64_t volume_size_ = 0;    // 0: one file
    bool numbered_ = true;
    uint16_t arc_flags_ = 0;
    uint8_t arc_crypt_version_ = 0;
    uint32_t part_crc_ = 0xFFFFFFFFu;
    std::vector<std::string> volume_paths_;
    const char* volume_problem_ = "";
    os::Handle f_ = os::kInvalidHandle;
    uint64_t pos_ = 0;
    WriterEntry cur_;
    uint64_t header_pos_ = 0;
    size_t header_len_ = 0;
    uint64_t data_start_ = 0;
    bool in_entry_ = false;
    std::vector<uint8_t> seal_header(const std::vector<uint8_t>& header) const;
    PasswordBuffer header_password_;
    unsigned crypt_version_ = 0;
    bool encrypt_ = false;
    mutable bool salt_failed_ = false;  // no secure random source: close() fails
};

}  // namespace vok
