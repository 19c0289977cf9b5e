// ArchiveReader: finds the archive in a file (behind a module's image or at
// offset 0), checks the archive block and hands out the blocks one at a time:
// reads a block header, decrypts it when the archive encrypts its blocks,
// checks its checksum, parses it and works out where the next block starts.
// It never reads data areas; the data pipe reads those from the same file.
#pragma once
#include <cstdint>

#include "archive/format.h"
#include "archive/reporter.h"
#include "crypt/file_decryptor.h"
#include "fsys/byte_buffer.h"
#include "fsys/disk_file.h"

namespace vok {

// A time read from a block: a DOS date/time base, an optional added second
// and a fraction below one second in 100-ns units. `set` is false for an
// absent time.
struct BlockTime {
    bool set = false;
    uint32_t dos = 0;
    bool plus_second = false;
    uint32_t fraction = 0;
};

struct EntryHeader {
    uint16_t block_crc = 0;
    uint32_t block_type = 0;
    uint16_t block_flags = 0;
    uint16_t block_size = 0;
    uint32_t data_size_low = 0;
    uint32_t full_size_low = 0;
    uint8_t origin_system = 0;
    uint32_t content_crc = 0;
    uint32_t modified_dos = 0;
    uint8_t decoder_version = 0;
    uint8_t packing_method = 0;
    uint16_t name_length = 0;
    uint32_t attributes = 0;
    uint32_t data_size_high = 0;
    uint32_t full_size_high = 0;
    char name[kNameCap] = {};
    char16_t wide_name[kNameCap] = {};
    // The stored name (plain or wide) has more characters than the 1023 kept.
    bool name_too_long = false;
    ByteBuffer service_data;
    uint8_t key_salt[8] = {};
    BlockTime mtime, ctime, atime, arctime;
    uint64_t data_size = 0;
    uint64_t full_size = 0;

    bool has(uint16_t flag) const { return (block_flags & flag) != 0; }
    bool is_directory() const { return (block_flags & fmt::kDirectoryMask) == fmt::kDirectoryMask; }
};

struct ArchiveBlockInfo {
    uint16_t block_crc = 0;
    uint32_t block_type = fmt::archive_info;
    uint16_t block_flags = 0;
    uint16_t block_size = fmt::kArchiveBlockSize;
    uint16_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t crypt_version = 0;
};

struct EndBlockInfo {
    uint16_t block_flags = 0;
    uint32_t archive_crc = 0;
    uint16_t volume_number = 0;
};

// The bytes of one block header with a read position. Field reads past the
// bytes obtained yield zero.
class HeaderReader {
public:
    HeaderReader(DiskFile& file, FileDecryptor* decryptor) : file_(file), decryptor_(decryptor) {}
    // Obtains n more bytes of the block; returns the count obtained.
    int fill(int n);
    // A buffer could not grow: the bytes asked for were not obtained.
    bool out_of_memory() const { return out_of_memory_; }
    uint8_t get_u8();
    uint16_t get_u16();
    uint32_t get_u32();
    void get_bytes(uint8_t* dst, int n);
    uint16_t crc16(bool up_to_pos) const;
    int filled() const { return filled_; }
    int pos() const { return pos_; }
    // Bytes held beyond those requested (encryption padding).
    int padding() const { return static_cast<int>(buf_.size()) - filled_; }
    const uint8_t* data() const { return buf_.data(); }

private:
    DiskFile& file_;
    FileDecryptor* decryptor_;
    ByteBuffer buf_;
    int filled_ = 0;
    int pos_ = 0;
    bool out_of_memory_ = false;
};

// The reader reports what it finds wrong to the run and returns; once the run
// is stopped, read_block reads nothing more.
class ArchiveReader : public DiskFile {
public:
    explicit ArchiveReader(Reporter& run) : DiskFile(&run), run_(run) {}
    ~ArchiveReader() override;

    // Opens the file and checks the archive; reports why it is not one.
    bool open_archive(const char* name, const char16_t* wide);
    bool check_archive(bool allow_bad_header);
    bool check_volume();
    // The position of the first block after the archive block.
    int64_t first_block_start() const { return static_cast<int64_t>(sfx_offset) + fmt::kFirstBlockOffset; }
    // Header bytes read, 0 at the end of the archive or on a fatal block error.
    int read_block();
    void skip_to_next() { seek_or_fail(next_block); }
    int find_service(const char* name);
    int find_block_type(uint32_t type);
    bool is_directory() const { return file_block.is_directory(); }
    bool is_volume_label() const {
        return file_block.origin_system <= fmt::kMaxDosOrigin && (file_block.attributes & fmt::kAttrVolumeLabel);
    }
    void fix_attributes();
    Reporter& run() const { return run_; }

    // The password for encrypted block headers: a 128-byte buffer of the
    // caller's (the extraction options'), asked for from the run when empty.
    // Without one the reader uses its own.
    void set_password_buffer(char* password) { password_ = password; }
    const char* password() const { return password_; }

    ArchiveBlockInfo archive_block;
    EntryHeader file_block;
    EntryHeader service_block;
    EndBlockInfo end_block;
    uint16_t cur_crc = 0;
    uint32_t cur_type = 0;
    uint16_t cur_flags = 0;
    uint16_t cur_size = 0;
    uint32_t current_type = 0;
    int64_t block_start = 0;
    int64_t next_block = 0;
    uint32_t sfx_offset = 0;
    bool is_solid = false;
    bool has_comment = false;
    bool blocks_encrypted = false;
    bool broken = false;
    uint16_t computed_crc = 0;

private:
    void read_entry(HeaderReader& h, EntryHeader& e, bool is_file);
    void read_time_extension(HeaderReader& h, EntryHeader& e);

    Reporter& run_;
    char own_password_[128] = {};
    char* password_ = own_password_;
    FileDecryptor block_key_;
};

}  // namespace vok
