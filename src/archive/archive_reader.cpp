/*
 * Reads the block headers of an archive whose headers are either plain or encrypted. HeaderReader
 * pulls one block's header bytes into a buffer. With a decryptor it reads and decrypts them in
 * 16-byte units. It hands out little-endian fields that read as zero past the filled end.
 * ArchiveReader::check_archive finds the marker, also behind a leading module, reads the archive
 * block and pre-scans for a comment. read_block then decodes each block, checks its CRC and sets
 * next_block, which skip_to_next and the find_* searches follow.
 */
#include "archive/archive_reader.h"

#include <cstring>

#include "archive/unicode_name.h"
#include "crypt/crc32.h"
#include "crypt/secure_zero.h"
#include "fsys/text_encoding.h"

namespace vok {

// ---- HeaderReader ----------------------------------------------------------

int HeaderReader::fill(int n) {
    // A request of zero or fewer bytes reads nothing; callers compare the returned count with what
    // they asked for.
    if (n <= 0) return 0;
    if (!decryptor_) {
        // The buffer grows a step at a time as the bytes arrive: a damaged
        // size field announces up to 64 KiB where a file may hold a few bytes,
        // and a buffer of the announced size cost more than reading the block.
        constexpr int kStep = 4096;
        int total = 0;
        while (total < n) {
            int want = n - total < kStep ? n - total : kStep;
            if (!buf_.resize(static_cast<size_t>(filled_) + want)) {
                out_of_memory_ = true;
                break;
            }
            int64_t got = file_.read(buf_.data() + filled_, want);
            // A read error counts as zero bytes, so the short-read check below ends the loop.
            if (got < 0) got = 0;
            filled_ += static_cast<int>(got);
            total += static_cast<int>(got);
            // A short read means the file has ended; the total stays below n, and read_block sees
            // the header as cut short.
            if (got < want) break;
        }
        return total;
    }
    // With a decryptor the buffer holds whole decrypted 16-byte units. Bytes already decrypted
    // past filled_ by an earlier fill serve this request without touching the file.
    int held = static_cast<int>(buf_.size());
    if (filled_ + n <= held) {
        filled_ += n;
        return n;
    }
    int missing = filled_ + n - held;
    // Rounds the missing count up to whole 16-byte units: 5 missing bytes read 16, and 17 read 32.
    int units = (missing + 15) & ~15;
    if (!buf_.resize(static_cast<size_t>(held) + units)) {
        out_of_memory_ = true;
        return 0;
    }
    int64_t got = file_.read(buf_.data() + held, units);
    // When nothing arrives the buffer is cut back to what it held, so later fills see only the
    // bytes that were decrypted.
    if (got <= 0) {
        (void)buf_.resize(held);  // shrinking never allocates
        return 0;
    }
    decryptor_->decrypt_blocks(buf_.data() + held, static_cast<size_t>(units));
    // filled_ grows only by the n bytes asked for; the rest of the decrypted unit stays in the
    // buffer for the next fill.
    filled_ += n;
    return n;
}

uint8_t HeaderReader::get_u8() {
    // Reads past filled_ yield zero but still advance pos_, so a header cut short decodes as zero
    // fields and pos_ may pass filled_.
    uint8_t v = pos_ < filled_ ? buf_[pos_] : 0;
    pos_++;
    return v;
}

uint16_t HeaderReader::get_u16() {
    // The low byte is read first, in its own statement, so the order of the two reads is fixed.
    uint16_t lo = get_u8();
    return static_cast<uint16_t>(lo | (get_u8() << 8));
}

uint32_t HeaderReader::get_u32() {
    uint32_t lo = get_u16();
    return lo | (static_cast<uint32_t>(get_u16()) << 16);
}

void HeaderReader::get_bytes(uint8_t* dst, int n) {
    for (int i = 0; i < n; i++) dst[i] = get_u8();
}

uint16_t HeaderReader::crc16(bool up_to_pos) const {
    // The first two bytes are the stored CRC field and are left out. With up_to_pos the sum stops
    // at the read position, capped at filled_; otherwise it covers every filled byte.
    if (filled_ <= 2) return 0;
    int end = up_to_pos ? pos_ : filled_;
    if (end > filled_) end = filled_;
    // When nothing follows the CRC field, the result is the CRC of empty input, cut to 16 bits.
    if (end <= 2) return static_cast<uint16_t>(crc32(nullptr, 0));
    return static_cast<uint16_t>(crc32(buf_.data() + 2, static_cast<size_t>(end - 2)));
}

// ---- ArchiveReader ---------------------------------------------------------

ArchiveReader::~ArchiveReader() { secure_zero(own_password_, sizeof own_password_); }

bool ArchiveReader::open_archive(const char* name, const char16_t* wide) {
    if (!open_or_report(name, wide)) return false;
    // A file that opens but fails the check is reported as not an archive and closed again.
    if (!check_archive(false)) {
        run_.report(Event::not_an_archive);
        close();
        return false;
    }
    return true;
}

bool ArchiveReader::check_volume() {
    // For a volume a damaged archive header is accepted; any other failure of the check is
    // reported as an unreadable volume.
    if (check_archive(true)) return true;
    run_.report(Event::unreadable_volume);
    return false;
}

bool ArchiveReader::check_archive(bool allow_bad_header) {
    // Cleared first so the marker and the archive block are read without decryption.
    blocks_encrypted = false;
    uint8_t head[fmt::kMarkerSize];
    if (read(head, fmt::kMarkerSize) < fmt::kMarkerSize) return false;
    sfx_offset = 0;
    if (!fmt::is_marker(head)) {
        // The archive sits behind a module: search one 512 KiB buffer, or
        // the rest of a shorter file (a buffer of its size, not 512 KiB).
        int64_t start = tell();
        // 16 bytes of the buffer are left beyond the search area. With 100 bytes after start, want
        // becomes 100 and the buffer 116.
        int64_t want = fmt::kSearchBuffer - 16;
        int64_t rest = length() - start;
        if (rest >= 0 && rest < want) want = rest;
        ByteBuffer buf;
        if (!buf.resize(static_cast<size_t>(want) + 16)) {
            run_.report(Event::out_of_memory);
            return false;
        }
        int64_t n = read(buf.data(), want);
        bool found = false;
        // The search stops at the first marker that lies wholly within the bytes read; its file
        // offset becomes sfx_offset.
        for (int64_t i = 0; i + fmt::kMarkerSize <= n; i++) {
            if (fmt::is_marker(buf.data() + i)) {
                sfx_offset = static_cast<uint32_t>(start + i);
                // Seeking there and reading the marker again leaves the position just after it, as
                // in the case without a module.
                seek_or_fail(sfx_offset);
                read(head, fmt::kMarkerSize);
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    // The archive block must be read whole; a block that cannot be read at
    // all is not an archive.
    if (read_block() == 0 || current_type != fmt::archive_info) {
        // Only a block of another type that is at least a full common header is reported here as a
        // corrupt archive header.
        if (current_type != fmt::archive_info && cur_size >= fmt::kCommonHeaderSize)
            run_.report(Event::archive_header_corrupt);
        // With allow_bad_header the flags below come from whatever archive_block last held.
        if (!allow_bad_header || !is_open()) return false;
    } else {
        skip_to_next();
        // computed_crc was set by read_block from the bytes after the block's CRC field.
        if (computed_crc != archive_block.block_crc) {
            run_.report(Event::archive_header_corrupt);
            if (!allow_bad_header) return false;
        }
    }
    // These flags are read even from a header that failed its CRC when a bad header is allowed.
    is_solid = (archive_block.block_flags & fmt::kArcSolid) != 0;
    has_comment = (archive_block.block_flags & fmt::kArcOldComment) != 0;
    blocks_encrypted = (archive_block.block_flags & fmt::kArcEncryptedBlocks) != 0;
    // An unknown crypt version fails even for volumes, since its headers could not be decrypted.
    if (archive_block.crypt_version > fmt::kMaxCryptVersion) {
        run_.report(Event::crypt_version_unknown);
        return false;
    }
    // Pre-scan the service blocks in front of the first file for a comment.
    {
        // read_block overwrites block_start and next_block, so both are saved and restored by hand
        // around the scan.
        PositionGuard guard(*this);
        int64_t saved_start = block_start, saved_next = next_block;
        // Only an unbroken run of service blocks is scanned: the first block of another type ends
        // it.
        while (read_block() > 0 && current_type == fmt::service) {
            if (std::strcmp(service_block.name, "CMT") == 0) has_comment = true;
            skip_to_next();
        }
        block_start = saved_start;
        next_block = saved_next;
    }
    return is_open();
}

void ArchiveReader::read_time_extension(HeaderReader& h, EntryHeader& e) {
    uint16_t flags = h.get_u16();
    BlockTime* times[4] = {&e.mtime, &e.ctime, &e.atime, &e.arctime};
    for (int i = 0; i < 4; i++) {
        // Four 4-bit groups, the highest for the modification time. Bit 8 of a group marks the
        // time as present, bit 4 adds a second, and the low two bits count the fraction bytes. For
        // flags 0xA000, i=0 gives g=0xA: the time is present, has no extra second and reads two
        // fraction bytes.
        uint32_t g = (flags >> (12 - 4 * i)) & 0xF;
        BlockTime& t = *times[i];
        if (!(g & 8)) continue;  // absent (the modification time keeps modified_dos)
        t.set = true;
        // The modification time reuses the main header's DOS value; only the other three times
        // store their own 32-bit value.
        t.dos = i == 0 ? e.modified_dos : h.get_u32();
        t.plus_second = (g & 4) != 0;
        int n = static_cast<int>(g & 3);
        uint32_t fraction = 0;
        // Fraction bytes fill a 24-bit value from the top down. With n=2 the first byte shifts by
        // 8 and the second by 16, so the last byte read is the highest.
        for (int j = 0; j < n; j++) fraction |= static_cast<uint32_t>(h.get_u8()) << (8 * (j + 3 - n));
        t.fraction = fraction;
    }
}

void ArchiveReader::read_entry(HeaderReader& h, EntryHeader& e, bool is_file) {
    e.block_crc = cur_crc;
    e.block_type = cur_type;
    e.block_flags = cur_flags;
    e.block_size = cur_size;
    e.data_size_low = h.get_u32();
    e.full_size_low = h.get_u32();
    e.origin_system = h.get_u8();
    e.content_crc = h.get_u32();
    e.modified_dos = h.get_u32();
    e.decoder_version = h.get_u8();
    e.packing_method = h.get_u8();
    e.name_length = h.get_u16();
    e.attributes = h.get_u32();
    // Without the large flag a full size of 0xFFFFFFFF becomes high word 0x7FFFFFFF and low word
    // 0.
    bool large = e.has(fmt::kLarge);
    if (large) {
        e.data_size_high = h.get_u32();
        e.full_size_high = h.get_u32();
    } else {
        e.data_size_high = 0;
        e.full_size_high = e.full_size_low == 0xFFFFFFFFu ? 0x7FFFFFFFu : 0;
        if (e.full_size_low == 0xFFFFFFFFu) e.full_size_low = 0;
    }
    e.data_size = (static_cast<uint64_t>(e.data_size_high) << 32) | e.data_size_low;
    e.full_size = (static_cast<uint64_t>(e.full_size_high) << 32) | e.full_size_low;

    // At most kMaxNameField bytes of the name field are read, whatever name_length says.
    int field_size = e.name_length < fmt::kMaxNameField ? e.name_length : fmt::kMaxNameField;
    // The field plus a zero byte: runs of the encoded form may read past the plain name.
    uint8_t field[fmt::kMaxNameField + 1] = {};
    h.get_bytes(field, field_size);
    // e.name keeps at most kNameCap-1 bytes and is always zero-terminated.
    int keep = field_size < kNameCap - 1 ? field_size : kNameCap - 1;
    std::memcpy(e.name, field, static_cast<size_t>(keep));
    e.name[keep] = 0;
    e.wide_name[0] = 0;
    e.name_too_long = false;

    if (!is_file) {
        // Service data: what the header holds between the name and the salt.
        int fixed = large ? fmt::kFileHeaderLargeSize : fmt::kFileHeaderFixedSize;
        // The service data size is the block size minus the fixed part, the name and an 8-byte
        // salt, clamped to zero and to the bytes still filled. A 60-byte block with a fixed part
        // of 32 and a 3-byte salted name gives 17.
        int n = e.block_size - fixed - e.name_length - (e.has(fmt::kHasSalt) ? 8 : 0);
        if (n < 0) n = 0;
        if (n > h.filled() - h.pos()) n = h.filled() - h.pos() > 0 ? h.filled() - h.pos() : 0;
        if (e.service_data.resize(static_cast<size_t>(n)))
            h.get_bytes(e.service_data.data(), n);
        else
            run_.report(Event::out_of_memory);
    } else {
        bool wide_too_long = false;
        if (e.has(fmt::kUnicodeName)) {
            // A name field that does not decode drops the Unicode flag, and the entry is then
            // treated as plain.
            if (!decode_name_field(field, static_cast<size_t>(field_size), e.name, e.wide_name, &wide_too_long))
                e.block_flags &= static_cast<uint16_t>(~fmt::kUnicodeName);
        }
        // A plain name runs to the field's first zero byte; a UTF-8 field has none.
        bool utf8_field = e.has(fmt::kUnicodeName) && std::memchr(field, 0, static_cast<size_t>(field_size)) == nullptr;
        e.name_too_long = wide_too_long || (!utf8_field && strnlen(reinterpret_cast<const char*>(field),
                                                                   static_cast<size_t>(field_size)) > kNameCap - 1);
        // Headers with a decoder version below 20 mark a directory only by its attribute, so the
        // directory flag bits are set from it.
        if (e.decoder_version < 20 && (e.attributes & fmt::kAttrDirectory)) e.block_flags |= fmt::kDirectoryMask;
        // Attributes from origin system 6 and up are replaced by the plain directory or archive
        // attribute.
        if (e.origin_system >= 6) e.attributes = e.is_directory() ? fmt::kAttrDirectory : fmt::kAttrArchive;
        // Slashes become backslashes. A double-byte character is stepped over whole, so a trail
        // byte equal to '/' is left alone.
        for (char* p = e.name; *p; p++) {
            if (is_lead_byte(static_cast<uint8_t>(*p)) && p[1]) {
                p++;
                continue;
            }
            if (*p == '/') *p = '\\';
        }
        for (char16_t* p = e.wide_name; *p; p++)
            if (*p == u'/') *p = u'\\';
    }
    // The salt and the time extension follow the name or service data, in this order. Without the
    // extension only mtime is set, from the DOS time.
    if (e.has(fmt::kHasSalt)) h.get_bytes(e.key_salt, 8);
    e.mtime = BlockTime{true, e.modified_dos, false, 0};
    e.ctime = e.atime = e.arctime = BlockTime{};
    if (e.has(fmt::kHasTimeExtension)) read_time_extension(h, e);
}

int ArchiveReader::read_block() {
    // A stop request ends reading before the position is touched.
    if (run_.stopped()) return 0;
    block_start = tell();
    FileDecryptor* decryptor = nullptr;
    // Blocks from first_block_start() on each start with an 8-byte salt. The password is asked for
    // only while password_ is empty, and a refusal closes the reader as cancelled.
    if (blocks_encrypted && block_start >= first_block_start()) {
        uint8_t salt[8];
        if (read(salt, 8) < 8) return 0;
        if (!password_[0] && !run_.password_for(name(), password_)) {
            close();
            run_.report(Event::cancelled);
            return 0;
        }
        set_header_decryption(block_key_, password_, salt, archive_block.crypt_version);
        decryptor = &block_key_;
    }
    // A decrypted header that cannot be sound: most often a wrong password,
    // which the message names; the archive cannot be read further.
    auto not_decrypted = [&] {
        run_.report(Event::encrypted_header_corrupt, name());
        close();
        broken = true;
        return 0;
    };
    HeaderReader h(*this, decryptor);
    // The common header comes first; its size field decides how many more bytes to fill.
    int got = h.fill(fmt::kCommonHeaderSize);
    if (h.out_of_memory()) {
        run_.report(Event::out_of_memory);
        return 0;
    }
    if (run_.stopped()) return 0;  // the read failed
    if (got < fmt::kCommonHeaderSize) {
        // The archive has ended. A block cut short, or a position beyond the
        // file's end, means the archive is truncated.
        int64_t len = length();
        if (got > 0 || block_start > len || next_block > len) run_.report(Event::unexpected_end);
        return 0;
    }
    cur_crc = h.get_u16();
    cur_type = h.get_u8();
    cur_flags = h.get_u16();
    cur_size = h.get_u16();
    if (cur_size < fmt::kCommonHeaderSize) {
        // With a decryptor, an impossible size means the header did not decrypt, and it is
        // reported that way.
        if (decryptor) return not_decrypted();
        broken = true;
        run_.report(Event::block_header_corrupt);
        return 0;
    }
    // Old comment blocks, and archive blocks with the old-comment flag, fill only 6 more bytes
    // instead of their full size.
    if (cur_type == fmt::old_comment || (cur_type == fmt::archive_info && (cur_flags & fmt::kArcOldComment)))
        h.fill(6);
    else
        h.fill(cur_size - fmt::kCommonHeaderSize);
    if (h.out_of_memory()) {
        run_.report(Event::out_of_memory);
        return 0;
    }
    // The block ends at its header size for now; a data area is added below.
    next_block = block_start + cur_size;

    bool crc_done = false;
    switch (cur_type) {
        case fmt::archive_info:
            archive_block.block_crc = cur_crc;
            archive_block.block_type = cur_type;
            archive_block.block_flags = cur_flags;
            archive_block.block_size = cur_size;
            archive_block.reserved1 = h.get_u16();
            archive_block.reserved2 = h.get_u32();
            archive_block.crypt_version = (cur_flags & fmt::kArcHasCryptVersion) ? h.get_u8() : 0;
            break;
        case fmt::file_entry:
        case fmt::service: {
            bool is_file = cur_type == fmt::file_entry;
            EntryHeader& e = is_file ? file_block : service_block;
            read_entry(h, e, is_file);
            // A data area that would end beyond the largest file position
            // (a size of 2^63 or more read as a negative step, or a sum that
            // overflows) leaves the block's end at its start: corrupt below.
            if (e.data_size > static_cast<uint64_t>(INT64_MAX - next_block))
                next_block = block_start;
            else
                next_block += static_cast<int64_t>(e.data_size);
            // With the short-CRC flag the checksum covers only the bytes consumed so far, not the
            // whole filled header.
            computed_crc = h.crc16(e.has(fmt::kShortCrc));
            crc_done = true;
            // A decrypted header that fails its checksum is reported once,
            // below, as an encrypted header that does not decrypt: with a
            // wrong password its name is random bytes, not worth showing.
            if (computed_crc != e.block_crc && !decryptor) {
                if (!is_file) {
                    size_t n = std::strlen(e.name);
                    const char* tail = "- ???";
                    if (n + std::strlen(tail) < kNameCap) std::strcat(e.name, tail);
                }
                broken = true;
                char shown[kNameCap];
                // The name is converted from OEM to ANSI in a copy for the message, so e.name
                // keeps its own bytes.
                std::strcpy(shown, e.name);
                oem_to_ansi_inplace(shown);
                run_.report(Event::entry_header_corrupt, shown);
            }
            break;
        }
        case fmt::end_of_archive:
            end_block.block_flags = cur_flags;
            end_block.archive_crc = (cur_flags & fmt::kEndHasArchiveCrc) ? h.get_u32() : 0;
            end_block.volume_number = (cur_flags & fmt::kEndHasVolumeNumber) ? h.get_u16() : 0;
            break;
        default:
            // A block of an unknown type that has a data area adds the 32-bit size after its
            // header to next_block, so it can be skipped.
            if (cur_flags & fmt::kHasDataArea) next_block += h.get_u32();
            break;
    }
    if (!crc_done) computed_crc = h.crc16(false);
    current_type = cur_type;

    if (decryptor) {
        // An encrypted block also spans the 8-byte salt in front of it and the header's padding.
        next_block += h.padding() + 8;
        if (cur_crc != computed_crc) {
            bool tail_ok = false;
            if (cur_type == fmt::end_of_archive && (cur_flags & fmt::kEndReservedTail)) {
                // The raw bytes just before the reader's position must all be zero.
                PositionGuard guard(*this);
                uint8_t raw[7] = {1};
                int64_t here = tell();
                if (here >= 7 && seek(here - 7) && read(raw, 7) == 7) {
                    tail_ok = true;
                    for (uint8_t b : raw) tail_ok = tail_ok && b == 0;
                }
            }
            if (!tail_ok) return not_decrypted();
        }
    }
    // A block that does not move forward is corrupt, as after a data size that would overflow
    // above; this also keeps the find_* loops from reading the same block again.
    if (next_block <= block_start) {
        broken = true;
        run_.report(Event::block_header_corrupt);
        return 0;
    }
    // The number of header bytes filled, which callers take as success when it is above zero.
    return h.filled();
}

int ArchiveReader::find_service(const char* want) {
    for (;;) {
        int r = read_block();
        // A failed read or the end block gives 0. On a match the block is not skipped, so its
        // header fields stay current.
        if (r <= 0 || current_type == fmt::end_of_archive) return 0;
        if (current_type == fmt::service && std::strcmp(service_block.name, want) == 0) return r;
        skip_to_next();
    }
}

int ArchiveReader::find_block_type(uint32_t type) {
    for (int count = 0;; count++) {
        // Every 128th block the search calls run_.keep_going() and stops when it returns false.
        if (count % 128 == 127 && !run_.keep_going()) return 0;
        int r = read_block();
        if (r <= 0) return 0;
        if (current_type == type) return r;
        if (current_type == fmt::end_of_archive) return 0;
        skip_to_next();
    }
}

void ArchiveReader::fix_attributes() {
    // Origin systems above kMaxDosOrigin have their attributes replaced by the plain directory or
    // archive attribute.
    if (file_block.origin_system > fmt::kMaxDosOrigin)
        file_block.attributes = file_block.is_directory() ? fmt::kAttrDirectory : fmt::kAttrArchive;
}

}  // namespace vok
