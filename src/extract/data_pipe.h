// DataPipe: the one path of an entry's data. Packed bytes come from the data
// area in the archive (continuing into the next volume for a split entry), are
// decrypted when the entry is encrypted and go to the decoder or the stored
// copy; unpacked bytes come back and go to the output file or to memory, with
// a running CRC32. Every read and write ends by asking the run whether to go
// on; once the run is stopped, reads return -1 and writes are dropped.
#pragma once
#include <cstdint>

#include "archive/archive_reader.h"
#include "crypt/file_decryptor.h"
#include "decode/codec_io.h"
#include "fsys/byte_buffer.h"
#include "fsys/disk_file.h"

namespace vok {

// Opens the next volume for a split entry; installed by the volume logic.
class VolumeSwitcher {
public:
    // Returns false when the next volume cannot be had.
    virtual bool next_volume(ArchiveReader& reader, class DataPipe* pipe) = 0;

protected:
    ~VolumeSwitcher() = default;
};

class DataPipe : public PackedSource, public UnpackedSink {
public:
    explicit DataPipe(Reporter& run) : run_(run) { reset(); }
    virtual ~DataPipe() = default;

    void reset();
    // The archive read and the file written (null: none, e.g. memory output
    // or the end of an entry, when the pipe must not keep the file it wrote).
    // Bytes gathered for the file written before are written out first.
    void set_streams(ArchiveReader* archive, DiskFile* output) {
        if (output != output_) finish_output();
        archive_ = archive;
        output_ = output;
    }
    // Writes what is gathered for the output file (see gather_); the owner
    // calls it once an entry's data is complete, before closing the file.
    // A stopped run drops it instead: its file is deleted.
    void finish_output();
    void set_memory_output(uint8_t* buffer, uint32_t size) {
        memory_output = true;
        memory_cursor_ = buffer;
        memory_left_ = size;
    }
    // Key state for the entry: `method` 0 means not encrypted, otherwise the
    // entry's decoder version (29 or 36), which also selects the key
    // derivation. Nothing is decrypted without a password.
    void set_decryption(int method, const char* password, const uint8_t* salt);
    void set_volume_switcher(VolumeSwitcher* v) { volumes_ = v; }
    // Per-entry counters and CRC registers back to their start values.
    void start_entry(uint64_t packed_size) {
        packed_left = packed_size;
        packed_read = 0;
        unpacked_written = 0;
        file_crc = 0xFFFFFFFFu;
        packed_crc = 0xFFFFFFFFu;
        crc_ahead_ = 0;
    }

    int read_packed(uint8_t* dst, int count) override;
    void write_unpacked(const uint8_t* data, size_t count) override;
    // Copies a stored entry's data (the unpacked size limits what is written).
    void unstore(uint64_t full_size);

    uint64_t packed_left = 0;
    bool show_progress = true;
    bool test_only = false;
    bool skip = false;
    const EntryHeader* crc_header = nullptr;
    bool memory_output = false;
    bool to_next = false;
    bool volume_failed = false;
    uint64_t volume_length = 0;
    uint64_t packed_read = 0;
    uint64_t unpacked_written = 0;
    uint32_t file_crc = 0xFFFFFFFFu;
    uint32_t packed_crc = 0xFFFFFFFFu;

    ArchiveReader* archive() const { return archive_; }

    // Output to a file is gathered into writes of up to kGatherSize bytes:
    // the decoder hands data on in pieces as small as a filter block, and
    // a system call per piece cost more than the decoding of some files.
    // Pieces of half the size or more go straight to the file, after what
    // was gathered before them. (1 MiB: a few writes per window's worth of
    // output.)
    static constexpr size_t kGatherSize = size_t(1) << 20;

private:
    void write_file(const uint8_t* data, size_t count);

    Reporter& run_;
    ArchiveReader* archive_ = nullptr;
    DiskFile* output_ = nullptr;
    uint8_t* memory_cursor_ = nullptr;
    uint32_t memory_left_ = 0;
    FileDecryptor decryptor_;
    int decrypt_method_ = 0;
    VolumeSwitcher* volumes_ = nullptr;
    // A stored, plain entry's bytes are written as they are read: where a
    // part's packed CRC is computed anyway, the same pass also advances
    // file_crc (of at most `share_left_` bytes), and the next writes skip the
    // `crc_ahead_` bytes already counted.
    bool share_crc_ = false;
    uint64_t share_left_ = 0;
    uint64_t crc_ahead_ = 0;
    ByteBuffer gather_;
    size_t gathered_ = 0;
};

}  // namespace vok
