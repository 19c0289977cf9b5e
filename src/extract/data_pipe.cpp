/*
 * DataPipe moves an entry's data. read_packed takes packed bytes from the archive, moving on to
 * the next volume when a split entry's part ends. It keeps the packed CRC of parts that continue
 * and decrypts in place. write_unpacked sends decoded bytes to memory or to a gathered file buffer
 * and keeps file_crc. unstore copies stored entries, and while it runs, one CRC pass over a plain
 * part can serve both CRC registers. reset puts every field back to its start value; start_entry
 * resets only the per-entry ones.
 */
#include "extract/data_pipe.h"

#include <cstring>

#include "crypt/crc32.h"
#include "fsys/byte_buffer.h"

namespace vok {

void DataPipe::reset() {
    packed_left = 0;
    show_progress = true;
    test_only = false;
    skip = false;
    archive_ = nullptr;
    output_ = nullptr;
    gathered_ = 0;
    crc_header = nullptr;
    memory_output = false;
    memory_cursor_ = nullptr;
    memory_left_ = 0;
    decrypt_method_ = 0;
    to_next = false;
    volume_failed = false;
    share_crc_ = false;
    crc_ahead_ = 0;
    volume_length = 0;
    packed_read = 0;
    unpacked_written = 0;
    // CRC registers start at all ones and are never inverted here.
    file_crc = 0xFFFFFFFFu;
    packed_crc = 0xFFFFFFFFu;
}

void DataPipe::set_decryption(int method, const char* password, const uint8_t* salt) {
    // A method is kept only with a non-empty password. If the key cannot be set up the method
    // falls back to 0, and the bytes then pass undecrypted.
    decrypt_method_ = password && password[0] ? method : 0;
    if (decrypt_method_ != 0 && !set_file_decryption(decryptor_, password, salt, static_cast<unsigned>(method)))
        decrypt_method_ = 0;
}

int DataPipe::read_packed(uint8_t* dst, int count) {
    if (run_.stopped()) return -1;
    int total = 0;
    int64_t last = 0;
    while (count > 0) {
        // Each read is limited to what is left of the current part. With count 65536 and
        // packed_left 1000, 1000 bytes are read, and then, for a continuing entry, the volume is
        // switched and the loop reads more.
        int64_t chunk = static_cast<int64_t>(packed_left) < count ? static_cast<int64_t>(packed_left) : count;
        if (!archive_ || !archive_->is_open()) return -1;
        last = archive_->read(dst + total, chunk);
        if (last < 0) break;
        const EntryHeader& h = crc_header ? *crc_header : archive_->file_block;
        // The packed CRC is kept only for a part that continues into the next volume.
        if (h.has(fmt::kToNext)) {
            size_t n = static_cast<size_t>(last);
            // With sharing on, the piece's CRC is taken from register zero and XORed with each old
            // register advanced over n bytes, giving both registers after those bytes from one
            // pass. crc_ahead_ records these bytes so that write_unpacked does not add them again.
            if (share_crc_ && n <= share_left_) {
                uint32_t piece = crc32_update(0, dst + total, n);
                packed_crc = piece ^ crc32_shift(packed_crc, n);
                file_crc = piece ^ crc32_shift(file_crc, n);
                share_left_ -= n;
                crc_ahead_ += n;
            } else {
                packed_crc = crc32_update(packed_crc, dst + total, n);
            }
        }
        packed_read += static_cast<uint64_t>(last);
        total += static_cast<int>(last);
        count -= static_cast<int>(last);
        packed_left -= static_cast<uint64_t>(last);
        // The part is used up and the entry goes on. The switcher opens the next volume and the
        // loop fills the rest of count from it. If it fails, volume_failed is set and the read
        // fails.
        if (packed_left == 0 && to_next) {
            if (!volumes_ || !volumes_->next_volume(*archive_, this)) {
                volume_failed = true;
                return -1;
            }
            continue;
        }
        // Otherwise a single archive read is made, even when it gives fewer bytes than count.
        break;
    }
    if (archive_ && show_progress)
        run_.progress(volume_length, static_cast<uint64_t>(archive_->block_start) + packed_read);
    // Whole 16-byte units are decrypted in place; the caller's buffer has room
    // for a count rounded up.
    if (last != -1 && decrypt_method_ != 0 && total > 0)
        decryptor_.decrypt_blocks(dst, (static_cast<size_t>(total) + 15) & ~size_t{15});
    if (!run_.keep_going()) return -1;
    // A failed archive read gives -1 even when earlier pieces of this call were read.
    return last == -1 ? -1 : total;
}

void DataPipe::write_unpacked(const uint8_t* data, size_t count) {
    if (run_.stopped()) return;
    if (memory_output) {
        // A piece larger than what is left of the memory buffer is not copied at all, though it is
        // still counted and still goes into the CRC.
        if (count <= memory_left_) {
            std::memcpy(memory_cursor_, data, count);
            memory_cursor_ += count;
            memory_left_ -= static_cast<uint32_t>(count);
        }
    } else if (!test_only && output_) {
        write_file(data, count);
    }
    unpacked_written += count;
    // Skipped solid entries are decoded only to keep the decoder state, and their CRC is not kept.
    if (!skip) {
        // Example: with crc_ahead_ 70000 and count 65536, all of the piece was already counted.
        // Nothing is added, and 4464 bytes stay ahead.
        size_t counted = crc_ahead_ < count ? static_cast<size_t>(crc_ahead_) : count;
        crc_ahead_ -= counted;
        file_crc = crc32_update(file_crc, data + counted, count - counted);
    }
    run_.keep_going();
}

void DataPipe::write_file(const uint8_t* data, size_t count) {
    // Large pieces, and all of them when the buffer cannot be had, are
    // written as they come, after what was gathered before them.
    bool direct = count >= kGatherSize / 2 || (gather_.size() < kGatherSize && !gather_.resize(kGatherSize));
    // A piece that would overflow the buffer first flushes what is gathered. With 900 KiB gathered
    // and a 200 KiB piece, the 900 KiB are written and the 200 KiB start a new gathering.
    if (direct || gathered_ + count > kGatherSize) {
        finish_output();
        if (run_.stopped()) return;
    }
    if (direct) {
        output_->write(data, static_cast<int64_t>(count));
        return;
    }
    std::memcpy(gather_.data() + gathered_, data, count);
    gathered_ += count;
}

void DataPipe::finish_output() {
    size_t n = gathered_;
    // gathered_ is cleared before the early returns, so with a stopped run or no file the gathered
    // bytes are dropped.
    gathered_ = 0;
    if (n == 0 || !output_ || run_.stopped()) return;
    output_->write(gather_.data(), static_cast<int64_t>(n));
}

void DataPipe::unstore(uint64_t full_size) {
    constexpr int kChunk = 65536;
    ByteBuffer buf;
    if (!buf.resize(kChunk)) {
        run_.report(Event::out_of_memory);
        return;
    }
    uint64_t remaining = full_size;
    // Sharing needs plain data, whose packed bytes are the output, and a kept file_crc, which a
    // skipped entry does not have.
    share_crc_ = decrypt_method_ == 0 && !skip;
    // share_left_ caps the shared bytes at the unpacked size, so trailing packed bytes beyond it
    // never reach file_crc.
    share_left_ = full_size;
    for (;;) {
        int n = read_packed(buf.data(), kChunk);
        // 0 ends the data; -1 is a failure or a stopped run.
        if (n <= 0) break;
        uint64_t take = static_cast<uint64_t>(n) < remaining ? static_cast<uint64_t>(n) : remaining;
        // Bytes beyond the stored unpacked size are read but not written.
        if (take) write_unpacked(buf.data(), static_cast<size_t>(take));
        remaining -= take;
    }
    // Decoded entries read later through this pipe must not share the CRC pass.
    share_crc_ = false;
}

}  // namespace vok
