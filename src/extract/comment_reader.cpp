/*
 * Reads a service block's data, either unpacked into memory or written to a file, and turns the
 * archive comment into text. read_service_data checks the block header, then sets up a DataPipe
 * and a Decompressor: memory or file output, decryption and the packed size. It then copies or
 * decodes the data and compares the running CRC. read_service_text calls it with memory output and
 * converts the text by the block's attribute bit. read_comment finds the "CMT" service block
 * behind the archive header, and PositionGuard returns the reader to where it was.
 * read_setup_script opens the module itself as an archive.
 */
#include "extract/comment_reader.h"

#include <cstring>

#include "decode/decompressor.h"
#include "decode/lz_format.h"
#include "extract/data_pipe.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"

namespace vok {

bool read_service_data(ArchiveReader& reader, ByteBuffer* buffer, DiskFile* file) {
    Reporter& run = reader.run();
    EntryHeader& s = reader.service_block;
    // The header CRC computed while reading must match the stored one; otherwise no field of the
    // block is used.
    if (reader.computed_crc != s.block_crc) {
        run.report(Event::service_header_corrupt);
        return false;
    }
    if (s.packing_method < fmt::kMethodStored || s.packing_method > fmt::kMethodBest ||
        s.decoder_version > lz::kVersion36) {
        run.report(Event::service_method_unknown);
        return false;
    }
    // An empty block that does not continue into another volume has nothing to unpack, so the call
    // succeeds and leaves the buffer as it was.
    if (s.data_size_low == 0 && !s.has(fmt::kToNext)) return true;

    DataPipe pipe(run);
    Decompressor decompressor(pipe, pipe, run.blocks());
    if (!decompressor.init()) {
        run.report(Event::out_of_memory);
        return false;
    }
    // Memory output is used only when no file is given. The buffer is sized to the unpacked size,
    // because write_unpacked drops any piece larger than what is left of it.
    if (!file && buffer) {
        if (!buffer->resize(s.full_size_low)) {
            run.report(Event::out_of_memory);
            return false;
        }
        pipe.set_memory_output(buffer->data(), s.full_size_low);
    }
    if (s.has(fmt::kEncrypted)) {
        // The password of encrypted headers is known by now; a comment of an
        // archive with plain headers is not read without one (no prompt).
        if (!reader.password()[0]) return false;
        pipe.set_decryption(s.decoder_version, reader.password(), s.has(fmt::kHasSalt) ? s.key_salt : nullptr);
    }
    // packed_left becomes the block's packed size, so read_packed stops at the end of this block's
    // data.
    pipe.start_entry(s.data_size_low);
    pipe.show_progress = false;
    pipe.set_streams(&reader, file);
    pipe.to_next = s.has(fmt::kToNext);
    // With crc_header set, read_packed takes the continuation flag from this service block rather
    // than from the reader's file block.
    pipe.crc_header = &s;
    if (s.packing_method == fmt::kMethodStored) {
        pipe.unstore(s.full_size_low);
    } else {
        decompressor.expected_size = s.full_size_low;
        decompressor.run(s.decoder_version, false);
        if (decompressor.out_of_memory()) run.report(Event::out_of_memory);
    }
    // A file output still holds gathered bytes until this call writes them.
    pipe.finish_output();
    if (run.stopped()) {
        if (buffer) buffer->clear();
        return false;
    }
    // file_crc starts at all ones and is never inverted at the end, so it is compared with the
    // complement of the stored CRC.
    if (pipe.file_crc != ~s.content_crc) {
        run.report(Event::service_crc_failed, s.name);
        if (buffer) buffer->clear();
        return false;
    }
    return true;
}

uint32_t read_service_text(ArchiveReader& reader, ByteBuffer& text, WideBuffer* wide) {
    // Bit 0 of the block's attributes marks the text as UTF-16 little-endian, two bytes per unit.
    bool utf16 = (reader.service_block.attributes & 1) != 0;
    if (!read_service_data(reader, &text, nullptr)) return 0;
    if (utf16) {
        // A trailing odd byte is dropped by the halving.
        size_t n = text.size() / 2;
        WideBuffer units;
        ByteBuffer ansi;
        // Each unit gets up to four narrow bytes, and both buffers get one extra slot for the
        // terminator.
        if (!units.resize(n + 1) || !ansi.resize(n * 4 + 1)) {
            reader.run().report(Event::out_of_memory);
            return 0;
        }
        // The low byte comes first: the bytes 0x41 0x00 give the unit 0x0041.
        for (size_t i = 0; i < n; i++) units[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
        units[n] = 0;
        wide_to_ansi(units.data(), reinterpret_cast<char*>(ansi.data()), static_cast<int>(ansi.size()));
        // The length is measured with strlen, and the resize then leaves the terminator out of the
        // buffer's size.
        size_t len = std::strlen(reinterpret_cast<char*>(ansi.data()));
        (void)ansi.resize(len);  // shrinking never allocates
        text = std::move(ansi);
        if (wide) {
            (void)units.resize(n);
            *wide = std::move(units);
        }
        return static_cast<uint32_t>(len);
    }
    if (wide) {
        size_t n = text.size();
        // A zero byte is appended for a moment so that ansi_to_wide sees a terminated string of
        // n+1 chars. It is then cut off again, and the wide buffer is trimmed to its real length.
        if (!wide->resize(n + 1) || !text.push_back(0)) {
            reader.run().report(Event::out_of_memory);
            return 0;
        }
        ansi_to_wide(reinterpret_cast<const char*>(text.data()), wide->data(), static_cast<int>(n + 1));
        (void)text.resize(n);
        (void)wide->resize(static_cast<size_t>(wide_length(wide->data())));
    }
    return static_cast<uint32_t>(text.size());
}

bool read_comment(ArchiveReader& reader, ByteBuffer& text, WideBuffer* wide) {
    if (!reader.has_comment) return false;
    PositionGuard guard(reader);
    if (reader.archive_block.block_flags & fmt::kArcOldComment) {
        // The old form is read past but not used.
        reader.seek_or_fail(reader.first_block_start());
        reader.read_block();
        return false;
    }
    // The new-style comment is looked for in the blocks after the archive header: the SFX offset,
    // plus the marker, plus the archive block size.
    reader.seek_or_fail(static_cast<int64_t>(reader.sfx_offset) + fmt::kMarkerSize + reader.archive_block.block_size);
    // A result of zero or less means no "CMT" service block was found.
    if (reader.find_service("CMT") <= 0) return false;
    return read_service_text(reader, text, wide) != 0;
}

SetupScript read_setup_script(Reporter& run, const char* module_path) {
    SetupScript script;
    ArchiveReader reader(run);
    if (!reader.open_archive(module_path, nullptr)) return script;
    ByteBuffer text;
    if (read_comment(reader, text, nullptr)) {
        // length is set only when both the copy and the terminator could be added, so a script is
        // either whole or empty.
        if (script.text.append(text.data(), text.size()) && script.text.push_back(0))
            script.length = static_cast<uint32_t>(text.size());
        else
            run.report(Event::out_of_memory);
    }
    return script;
}

}  // namespace vok
