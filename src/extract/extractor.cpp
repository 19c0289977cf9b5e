/*
 * Extracts an archive. run_extraction makes an ExtractJob, a DataPipe that also owns the
 * decompressor and the per-archive state. The job reads one block after another and handles each
 * by its type. A file entry passes a mask test, gets a sanitised name joined to the destination,
 * and gets its output file from create_output, which settles clashes with existing files. Its data
 * is then copied or decoded through the job itself and checked by CRC, after which times,
 * attributes and any Unix mode are set. Service blocks are applied to the entry written just
 * before them. End blocks and split entries lead to the next volume. In a solid archive,
 * unselected entries are still decoded with their output skipped.
 */
#include "extract/extractor.h"

#include <cstdio>
#include <cstring>

#include "archive/format.h"
#include "crypt/secure_zero.h"
#include "decode/decompressor.h"
#include "decode/lz_format.h"
#include "extract/ntfs_streams.h"
#include "extract/volume_switch.h"
#include "extract/short_name_clash.h"
#include "fsys/file_time.h"
#include "fsys/fs_helpers.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"
#include "os/os_fs.h"

namespace vok {
namespace {

// At most cap-1 units are copied and the result is always terminated, so cap must be at least 1:
// with cap 4, "abcdef" becomes "abc".
template <typename C>
void copy_cut(C* dst, const C* src, int cap) {
    int i = 0;
    for (; src[i] && i < cap - 1; i++) dst[i] = src[i];
    dst[i] = 0;
}

// The modification time of an entry as a file time (100-ns units since 1601, UTC).
uint64_t entry_filetime(const BlockTime& t) {
    // A DOS time has two-second steps; plus_second adds the odd second, and fraction becomes the
    // sub-second remainder.
    CalendarTime c = from_dos(t.dos);
    if (t.plus_second) c.second += 1;
    c.remainder = static_cast<int32_t>(t.fraction);
    return to_filetime64(c);
}

bool has_colon(const char16_t* s) {
    for (; *s; s++)
        if (*s == u':') return true;
    return false;
}

// What the replace question shows of the entry.
FileFacts entry_facts(const EntryHeader& e) { return FileFacts{e.full_size, entry_filetime(e.mtime)}; }

// The mask "*" selects every entry except names too long for the buffers and
// names whose name part begins with the reserved prefix (case ignored).
bool entry_matches_mask(const char* mask, const char* name, const char16_t* wide) {
    if (std::strlen(name) > kNameCap - 1 || wide_length(wide) >= kNameCap) return false;
    const char* part = point_to_name(name);
    // The prefix is compared without its terminator, which is why one is taken off its size.
    if (compare_nocase_n(part, fmt::kReservedPrefix, static_cast<int>(sizeof fmt::kReservedPrefix) - 1) == 0)
        return false;
    // Only the exact mask "*" matches; any other mask selects nothing.
    return mask[0] == '*' && mask[1] == 0;
}

// One extraction command: the pipe, the decoder kept across all entries of the
// archive (solid entries continue the previous state), the counters.
class ExtractJob : public DataPipe {
public:
    // The decompressor reads packed bytes from the job and writes unpacked bytes to it.
    explicit ExtractJob(Reporter& r) : DataPipe(r), run(r), decompressor(*this, *this, r.blocks()) {}
    // The password is wiped when the job ends.
    ~ExtractJob() override { secure_zero(password, sizeof password); }

    void extract_archive(ExtractOptions& options, const char* archive_name);
    bool extract_entry(ExtractOptions& options, ArchiveReader& reader, int r);
    bool extract_folder(ExtractOptions& options, ArchiveReader& reader, bool extract, bool skip);
    // Key state for an encrypted entry's data.
    void set_crypt(const EntryHeader& e) {
        set_decryption(e.has(fmt::kEncrypted) ? e.decoder_version : 0, password,
                       e.has(fmt::kHasSalt) ? e.key_salt : nullptr);
    }
    void clear_crypt() { set_decryption(0, nullptr, nullptr); }

    Reporter& run;
    Decompressor decompressor;
    char password[128] = {};
    char output_name[kNameCap] = {};
    char16_t output_wide_name[kNameCap] = {};
    bool last_extracted = false;
    bool has_unix_mode = false;
    uint32_t unix_mode = 0;
    bool auth_seen = false;
    ExtractSummary summary;
    VolumeSwitch volumes;
    ServiceBlockCounts extras;
};

void ExtractJob::extract_archive(ExtractOptions& options, const char* archive_name) {
    // One decoder is set up per archive and its state is kept across entries.
    if (!decompressor.init()) {
        run.report(Event::out_of_memory);
        return;
    }
    ArchiveReader reader(run);
    reader.set_password_buffer(options.password);
    if (!reader.open_or_report(archive_name, nullptr)) return;
    if (!reader.check_archive(true)) {
        // A failed check is reported only for names with the "vok" extension.
        if (ext_is(archive_name, "vok")) run.report(Event::unreadable_archive);
        return;
    }
    if (!reader.is_open()) return;
    summary.archive_read = true;
    volume_length = static_cast<uint64_t>(reader.length());
    summary.files_processed = 0;
    summary.matched_count = 0;
    // The job keeps its own copy of the password, which its destructor wipes.
    if (options.password[0]) copy_cut(password, options.password, static_cast<int>(sizeof password));
    to_next = false;
    last_extracted = false;
    auth_seen = false;
    set_volume_switcher(&volumes);
    // The loop ends when extract_entry returns false: on a stopped run, on a failure, or at an end
    // block with no further volume.
    int r = reader.read_block();
    while (extract_entry(options, reader, r)) r = reader.read_block();
}

bool ExtractJob::extract_folder(ExtractOptions& options, ArchiveReader& reader, bool extract, bool skip) {
    // A folder that is skipped or not to be extracted is neither made nor counted.
    if (!extract || skip) return true;
    summary.files_extracted++;
    const EntryHeader& e = reader.file_block;
    const char16_t* wide = output_wide_name[0] ? output_wide_name : nullptr;
    // When the first attempt fails and a file stands at the name, create_output is called with no
    // file object. It then either deletes that file or changes the name, and after parent folders
    // are made the folder is made once more.
    int r = make_dir(output_name, wide, e.attributes);
    bool existed = false;
    if (r != 0) {
        existed = file_exists(output_name, wide);
        if (existed && !is_dir_attr(get_attributes(output_name, wide))) {
            bool user_skipped = false;
            create_output(run, nullptr, output_name, output_wide_name, entry_facts(e), user_skipped,
                          options.destination);
            if (run.stopped()) return false;
            wide = output_wide_name[0] ? output_wide_name : nullptr;
            existed = false;
        }
        make_path(output_name, wide, true);
        r = make_dir(output_name, wide, e.attributes);
    }
    if (r == 0) {
        last_extracted = true;
    } else if (existed) {
        set_attributes(output_name, wide, e.attributes);
        last_extracted = true;
    } else {
        run.report(Event::cannot_create_folder, output_name);
        summary.entries_failed++;
    }
    if (last_extracted) summary.entries_done++;
    if (last_extracted && has_unix_mode) os::apply_unix_mode(output_name, wide, unix_mode);
    if (last_extracted && options.mtime_mode) {
        CalendarTime m = from_dos(e.mtime.dos);
        if (e.mtime.plus_second) m.second += 1;
        m.remainder = static_cast<int32_t>(e.mtime.fraction);
        set_dir_times(output_name, wide, &m, nullptr, nullptr);
    }
    return true;
}

bool ExtractJob::extract_entry(ExtractOptions& options, ArchiveReader& reader, int r) {
    if (run.stopped()) return false;
    if (r <= 0) {
        // A volume that ends without an end block after a split entry: the
        // next volume's continuation is read next (and passed over).
        if (!to_next || !volumes.next_volume(reader, nullptr)) return false;
        auth_seen = false;
        // The new volume must give a block, or extraction ends.
        if (volumes.last_read() <= 0) return false;
    }
    switch (reader.current_type) {
        case fmt::file_entry:
            break;
        case fmt::auth_old:
        case fmt::auth_new:
            // After an authenticity block, the next file entry ends extraction (see auth_seen
            // below).
            auth_seen = true;
            reader.skip_to_next();
            return true;
        case fmt::service:
            if (std::strcmp(reader.service_block.name, "AV") == 0) auth_seen = true;
            // A descriptor or a stream belongs to the entry written just before it.
            if (last_extracted && options.command != 'T') {
                // An encrypted stream needs the run's password, asked for here when no file did yet.
                if (reader.service_block.has(fmt::kEncrypted) && !password[0] && nt_major_version() != 0)
                    run.password_for(output_name, password);
                // The reader was given options.password as its password buffer, so the copy lets
                // it decrypt the service data.
                if (!options.password[0]) copy_cut(options.password, password, static_cast<int>(sizeof password));
                apply_service_block(reader, output_name, output_wide_name, true, extras);
                if (run.stopped()) return false;
            }
            reader.skip_to_next();
            return true;
        case fmt::end_of_archive:
            if (!(reader.end_block.block_flags & fmt::kEndMoreVolumes) || !volumes.next_volume(reader, nullptr))
                return false;
            // The block read in the new volume is read again as a new block.
            auth_seen = false;
            // The reader goes back to the start of the block just read, so that the next
            // read_block reads it again.
            reader.seek_or_fail(reader.block_start);
            return true;
        default:
            reader.skip_to_next();
            return true;
    }

    EntryHeader& e = reader.file_block;
    last_extracted = false;
    // Once an authenticity block has been seen, no further file entry is extracted: extraction
    // stops.
    if (auth_seen) return false;

    // The name is converted from OEM in place before any copy of it is made.
    oem_to_ansi_inplace(e.name);
    char local[kNameCap];
    char16_t local_wide[kNameCap];
    copy_cut(local, e.name, kNameCap);
    local_wide[0] = 0;

    // The mask is tested on the names as stored, before they are made safe.
    bool matched = entry_matches_mask(options.mask, e.name, e.wide_name) && !e.has(fmt::kOldVersion);
    if (e.has(fmt::kUnicodeName)) {
        // The wide name is made relative and safe, and the narrow name becomes its ANSI form when
        // that conversion is a valid name.
        safe_relative_name(e.wide_name, local_wide);
        char converted[kNameCap];
        if (wide_to_ansi(local_wide, converted, kNameCap) && is_valid_name(converted))
            copy_cut(local, converted, kNameCap);
    }
    safe_relative_name(local, local);
    if (options.command == 'E') {
        // Without paths: the name part only.
        std::memmove(local, point_to_name(local), std::strlen(point_to_name(local)) + 1);
        if (local_wide[0]) {
            const char16_t* n = point_to_name(local_wide);
            std::memmove(local_wide, n, (static_cast<size_t>(wide_length(n)) + 1) * sizeof(char16_t));
        }
    }

    if (reader.is_volume_label()) return true;
    // A name longer than the buffers was cut on reading: written under the
    // cut name the entry would land somewhere else, so it is not extracted.
    if (e.name_too_long && !e.has(fmt::kOldVersion) && options.command != 'T') {
        matched = false;
        run.report(Event::cannot_create, local);
        summary.entries_failed++;
    }
    // An entry archived on a POSIX system carries its mode; the attributes
    // become the plain file or folder of the archive rules, the mode is
    // applied where the system has modes.
    has_unix_mode = e.origin_system == fmt::kOriginUnix;
    unix_mode = e.attributes;
    reader.fix_attributes();
    to_next = e.has(fmt::kToNext);
    // The reader is moved to the start of the entry's data, which ends at next_block.
    reader.seek_or_fail(reader.next_block - static_cast<int64_t>(e.data_size));

    bool skip = false, test_only = options.command == 'T';
    // The destination and the name must fit the output buffers together: a
    // cut output name would be another file.
    bool name_fits = true;
    if (!matched) {
        // In a solid archive an unselected entry is still decoded, with skip set, because later
        // entries depend on its decoder state.
        if (reader.is_solid)
            skip = true;
        else
            goto finish;
    }
    // A false answer from the progress callback ends extraction.
    if (!run.file_progress(local, local_wide[0] ? local_wide : nullptr, skip, e.full_size)) return false;

    // The password is asked for once and then kept for the following entries.
    if (e.has(fmt::kEncrypted) && !password[0]) {
        if (!run.password_for(local, password)) {
            run.report(Event::password_refused, local);
            summary.password_cancelled = true;
            if (!skip) summary.entries_failed++;
            return false;
        }
    }
    {
        char dest_wide_src[kNameCap];
        // output_name is the destination followed by the local name. name_fits is false when the
        // two together need kNameCap or more units, that is, no room for the terminator.
        copy_cut(output_name, options.destination, kNameCap);
        size_t dlen = std::strlen(output_name);
        name_fits = dlen + std::strlen(local) < kNameCap;
        copy_cut(output_name + dlen, local, static_cast<int>(kNameCap - dlen));
        if (e.has(fmt::kUnicodeName) && local_wide[0]) {
            copy_cut(dest_wide_src, options.destination, kNameCap);
            ansi_to_wide(dest_wide_src, output_wide_name, kNameCap);
            int wl = wide_length(output_wide_name);
            name_fits = name_fits && wl + wide_length(local_wide) < kNameCap;
            copy_cut(output_wide_name + wl, local_wide, kNameCap - wl);
        } else {
            output_wide_name[0] = 0;
        }
    }
    {
        // An entry continuing from a previous volume lacks its start, so it is not written.
        bool extract = !skip && !e.has(fmt::kFromPrevious);
        if (extract && !test_only && !name_fits) {
            run.report(Event::cannot_create, local);
            summary.entries_failed++;
            extract = false;
        }
        bool stored = e.packing_method == fmt::kMethodStored;
        // Without a known decoder version only stored data can be read.
        bool known = lz::accepts_version(e.decoder_version);
        if (!stored && !known) {
            run.report(Event::unknown_method, local);
            if (!skip) summary.entries_failed++;
            extract = false;
        }
        // Test and 'E' commands pass folders by; other commands make them.
        if (e.is_directory()) {
            if (test_only || options.command == 'E') {
                reader.skip_to_next();
                return true;
            }
            return extract_folder(options, reader, extract, skip);
        }
        DiskFile out(&run);
        if (extract && !test_only) {
            bool user_skipped = false;
            // On the NT family "name:x" is the stream x of the file name: an
            // entry's name never gets there, it takes the invalid-name way.
            // A device name (CON, nul.txt, COM1, ...) opens the device, which
            // stands there whatever the folder: the entry is not extracted.
            bool nt = nt_major_version() != 0;
            bool stream_syntax = nt && (std::strchr(local, ':') || has_colon(local_wide));
            if (nt && (names_device(local) || names_device(local_wide))) {
                run.report(Event::cannot_create, output_name);
                summary.entries_failed++;
                extract = false;
            } else if (stream_syntax || !create_output(run, &out, output_name, output_wide_name, entry_facts(e),
                                                user_skipped, options.destination)) {
                if (run.stopped()) return false;
                extract = false;
                if (!user_skipped) {
                    run.report(Event::cannot_create, output_name);
                    if (!is_valid_name(output_name)) {
                        fix_invalid_chars(output_name, true);
                        make_path(output_name, nullptr, true);
                        output_wide_name[0] = 0;
                        // After an invalid name has been reported, its characters are fixed, its
                        // folders are made and one more try is made with the narrow name only.
                        if (create_output(run, &out, output_name, nullptr, entry_facts(e), user_skipped, options.destination))
                            extract = true;
                        else if (run.stopped())
                            return false;
                        else
                            run.report(Event::cannot_create, output_name);
                    }
                }
                // A file the user chose to keep counts as kept; any other file not extracted
                // counts as failed.
                if (!extract) {
                    if (user_skipped)
                        summary.entries_kept++;
                    else
                        summary.entries_failed++;
                }
            }
        }
        // In a solid archive an entry that cannot be written is still decoded, with output
        // dropped, so the decoder state reaches the next entry.
        if (!extract && reader.is_solid && (stored || known)) {
            skip = true;
            test_only = true;
            extract = true;
        }
        if (extract) {
            if (!skip) {
                // Output that is a device is refused, and extraction ends.
                if (!test_only && out.is_device()) {
                    run.report(Event::write_failed, output_name);
                    return false;
                }
                summary.files_extracted++;
            }
            summary.files_processed++;
            start_entry(e.data_size);
            set_crypt(e);
            set_streams(&reader, &out);
            this->test_only = test_only;
            this->skip = skip;
            // Space is reserved only when the data is not packed too tightly, that is, packed size
            // × 2048 > unpacked size. The file must also be under 100,000,000 bytes or the packed
            // size shorter than the volume. Example: 4 KB packed and 10 MB unpacked gives 8 MB <
            // 10 MB, so nothing is reserved.
            if (!test_only && !reader.broken && e.data_size * 2048 > e.full_size &&
                (e.full_size < 100000000 || static_cast<uint64_t>(volume_length) > e.data_size))
                out.preallocate(static_cast<int64_t>(e.full_size));
            if (!e.has(fmt::kFromPrevious)) {
                if (stored) {
                    unstore(e.full_size);
                } else {
                    decompressor.expected_size = static_cast<int64_t>(e.full_size);
                    // The solid flag makes the decoder continue the previous entry's state.
                    decompressor.run(e.decoder_version, e.has(fmt::kSolid));
                    if (decompressor.out_of_memory()) run.report(Event::out_of_memory);
                }
            }
            // Gathered bytes must reach the file before it is closed or deleted.
            finish_output();
            clear_crypt();
            // A stopped run leaves here: `out`, unfinished, is deleted.
            if (run.stopped()) return false;
            // The reader moves to the next block whatever the CRC result.
            if (reader.is_open()) reader.skip_to_next();
            // Data that never reached its last part (a volume missing, no
            // continuation found) fails whatever its CRC: a part's stored CRC
            // covers only that part.
            bool crc_failed = false;
            // file_crc starts at all ones and is not inverted, hence the complement of the stored
            // CRC.
            if (!skip && (file_crc != ~e.content_crc || volume_failed || e.has(fmt::kToNext))) {
                run.report(e.has(fmt::kEncrypted) ? Event::crc_failed_encrypted : Event::crc_failed, local);
                crc_failed = true;
            }
            if (!skip) {
                if (crc_failed)
                    summary.entries_failed++;
                else
                    summary.entries_done++;
            }
            if (!test_only && !crc_failed) {
                if (options.mtime_mode) {
                    uint64_t m = entry_filetime(e.mtime);
                    out.set_times(&m, nullptr, nullptr);
                }
                out.keep();
                out.close();
                // Attributes are set by name after closing; output_wide_name is used when present.
                set_attributes(output_name, output_wide_name[0] ? output_wide_name : nullptr, e.attributes);
                if (has_unix_mode)
                    os::apply_unix_mode(output_name, output_wide_name[0] ? output_wide_name : nullptr, unix_mode);
                last_extracted = true;
            }
            // The pipe lets go of `out` before that object is destroyed.
            set_streams(nullptr, nullptr);
            summary.matched_count += matched ? 1 : 0;
            // A failed volume switch or a closed reader ends extraction.
            if (volume_failed || !reader.is_open()) return false;
            return true;
        }
        // `out` is destroyed here; a created file that was not finished is deleted.
    }
finish:
    // Unmatched entries of a non-solid archive come here directly.
    if (matched) summary.matched_count++;
    if (volume_failed || !reader.is_open()) return false;
    reader.skip_to_next();
    return true;
}

}  // namespace

// Loops until the name is free or the user decides. The first clash tries once to free a
// short-name alias. After that the reporter settles it: replace, keep, cancel or a new name in the
// buffer. A new name is checked again on the next turn. With no file object, the file at the final
// name is deleted instead of created.
bool create_output(Reporter& run, DiskFile* file, char* name, char16_t* wide, const FileFacts& incoming,
                   bool& user_skipped, const char* destination) {
    user_skipped = false;
    bool alias_tried = false;
    for (;;) {
        const char16_t* w = wide && wide[0] ? wide : nullptr;
        if (!file_exists(name, w)) break;
        if (!alias_tried) {
            alias_tried = true;
            if (free_short_name_clash(run, name, w)) continue;
        }
        char buffer[kNameCap];
        copy_cut(buffer, name, kNameCap);
        ExistingFile a = run.settle_existing(buffer, incoming);
        if (a == ExistingFile::replace) {
            // Attributes are cleared before the existing file is created over.
            clear_attributes(name, w);
            break;
        }
        if (a == ExistingFile::keep || a == ExistingFile::cancel) {
            user_skipped = true;
            return false;
        }
        // Renamed: a bare name replaces only the name part; a relative path
        // is taken from the destination folder, an absolute one as it is.
        if (point_to_name(buffer) == buffer) {
            char* n = point_to_name(name);
            copy_cut(n, buffer, static_cast<int>(kNameCap - (n - name)));
        } else if (is_path_sep(buffer[0]) || (buffer[0] && buffer[1] == ':') || !destination || !destination[0]) {
            copy_cut(name, buffer, kNameCap);
        } else {
            copy_cut(name, destination, kNameCap);
            size_t dlen = std::strlen(name);
            copy_cut(name + dlen, buffer, static_cast<int>(kNameCap - dlen));
        }
        // The wide name no longer matches the new narrow name, so it is dropped.
        if (wide) wide[0] = 0;
    }
    const char16_t* w = wide && wide[0] ? wide : nullptr;
    if (file && file->create(name, w)) return true;
    // When creation fails, attributes are cleared, parent folders are made and creation is tried
    // once more.
    clear_attributes(name, w);
    make_path(name, w, true);
    if (file) return file->create(name, w);
    return delete_file(name, w);
}

ExtractSummary run_extraction(Reporter& run, const char* archive_name, ExtractOptions& options) {
    ExtractJob job(run);
    job.extract_archive(options, archive_name);
    if (job.extras.streams_not_restored && !run.stopped()) {
        char count[24];
        std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(job.extras.streams_not_restored));
        run.report(Event::streams_not_restored, count);
    }
    // Nothing extracted is reported when no file was extracted. For the test command it is
    // reported only when no file was processed at all.
    if (!run.stopped() && job.summary.files_extracted == 0 &&
        (options.command != 'T' || job.summary.files_processed == 0))
        run.report(Event::nothing_extracted);
    return job.summary;
}

}  // namespace vok
