/*
 * Carries out the three read-only modes, each ending with run.finish(). list_archive and
 * plan_install open the archive with ArchiveReader and pass a visitor to walk_entries: Lister
 * prints one line per entry and sums sizes, while Planner joins each safe name to the destination
 * and counts renamed entries, over-long paths and existing files that would be replaced.
 * test_archive instead runs the extraction with command 'T'. plan_install first resolves the
 * destination, checks it with plan_folder, then compares the bytes needed, less those freed by
 * replaced files, with the free space of the nearest existing folder.
 */
#include "app/archive_inspection.h"

#include <cstring>

#include "app/entry_walk.h"
#include "app/run_context.h"
#include "archive/format.h"
#include "extract/extractor.h"
#include "fsys/fs_helpers.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"
#include "os/os_fs.h"

namespace vok {
namespace {

using ull = unsigned long long;

// Copies at most cap - 1 bytes and always writes the terminator, so a long src is cut rather than
// overrunning dst; cap must be at least 1.
void copy_cut(char* dst, const char* src, int cap) {
    int i = 0;
    for (; src[i] && i < cap - 1; i++) dst[i] = src[i];
    dst[i] = 0;
}

// A copy of `name` (kNameCap bytes) with the system's own separators.
const char* native(const char* name, char* out) {
    copy_cut(out, name, kNameCap);
    os::show_native_separators(out);
    return out;
}

class Lister final : public EntryVisitor {
public:
    explicit Lister(RunContext& run) : run_(run) {}
    bool entry(const EntryHeader& e) override {
        // Entries marked kFromPrevious are skipped here, so they are neither listed nor counted.
        if (e.has(fmt::kFromPrevious)) return true;
        char stored[kNameCap], name[kNameCap];
        entry_display_name(e, stored);
        native(stored, name);
        // DOS packing: bits 25-31 are years since 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10
        // minute, 0-4 seconds halved; years 44, month 3, day 15, 10:30 and 20 print as 2024-03-15
        // 10:30:40.
        uint32_t d = e.modified_dos;
        bool dir = e.is_directory();
        // The wide name is passed only when it is non-empty; folders are reported with size 0.
        run_.notify_file(stored, e.wide_name[0] ? e.wide_name : nullptr, dir ? 0 : e.full_size);
        run_.show_info("%12llu  %04u-%02u-%02u %02u:%02u:%02u  %s%s", static_cast<ull>(dir ? 0 : e.full_size),
                       (d >> 25) + 1980, (d >> 21) & 15, (d >> 16) & 31, (d >> 11) & 31, (d >> 5) & 63,
                       (d & 31) * 2, name, dir ? native("\\", separator_) : "");
        if (dir) {
            folders++;
        } else {
            files++;
            bytes += e.full_size;
        }
        // Returns false once the run has been stopped.
        return !run_.stopped();
    }
    uint64_t files = 0, folders = 0, bytes = 0;

private:
    RunContext& run_;
    // Holds the native form of "\\" that is printed after folder names.
    char separator_[kNameCap];
};

// What an install into one folder would meet, entry by entry.
class Planner final : public EntryVisitor {
public:
    Planner(RunContext& run, const char* destination) : run_(run) {
        copy_cut(dest_, destination, kNameCap);
        size_t n = std::strlen(dest_);
        // A separator is added only when one is missing and room remains, so dest_ followed by a
        // name forms a path.
        if (n && !is_path_sep(dest_[n - 1]) && n < kNameCap - 1) std::strcat(dest_, "\\");
    }

    bool entry(const EntryHeader& e) override {
        if (e.has(fmt::kFromPrevious)) return true;
        char stored[kNameCap], safe[kNameCap], path[kNameCap];
        entry_display_name(e, stored);
        safe_relative_name(stored, safe);
        // A difference means safe_relative_name rewrote the stored name; it is counted and shown.
        if (std::strcmp(stored, safe) != 0) {
            changed++;
            run_.show_info("Safe name: %s -> %s", native(stored, a_), native(safe, b_));
        }
        if (!is_valid_name(safe)) {
            char fixed[kNameCap];
            copy_cut(fixed, safe, kNameCap);
            // The fixed name is only reported; the path built below still uses safe.
            fix_invalid_chars(fixed, true);
            changed++;
            run_.show_info("Name changed where the system refuses it: %s -> %s", native(safe, a_), native(fixed, b_));
        }
        copy_cut(path, dest_, kNameCap);
        size_t n = std::strlen(path);
        // The name goes into the room left after the destination, so the joined path is cut at
        // kNameCap - 1 bytes.
        copy_cut(path + n, safe, static_cast<int>(kNameCap - n));
        char16_t wide[kNameCap];
        // Length counts UTF-16 units when the conversion succeeds, and bytes otherwise.
        int length = ansi_to_wide(path, wide, kNameCap) ? wide_length(wide) : static_cast<int>(std::strlen(path));
        if (length > kLongPath) {
            long_paths++;
            run_.show_info("Path longer than %d characters (%d): %s", kLongPath, length, native(path, a_));
        }
        if (e.is_directory()) {
            folders++;
            return !run_.stopped();
        }
        files++;
        needed += e.full_size;
        os::DirEntry found;
        // Only an existing non-folder at the target path counts as replaced; its size is added to
        // freed.
        os::SearchHandle h = os::find_first(path, nullptr, &found);
        if (h != os::kInvalidSearch) {
            os::find_close(h);
            if (!(found.attributes & os::kAttrDirectory)) {
                // The old file's space comes back when it is replaced.
                replaced++;
                freed += found.size;
                run_.show_info("Replaces: %s", native(path, a_));
            }
        }
        return !run_.stopped();
    }

    uint64_t files = 0, folders = 0, needed = 0, freed = 0;
    uint64_t replaced = 0, changed = 0, long_paths = 0;

private:
    RunContext& run_;
    char dest_[kNameCap];
    char a_[kNameCap], b_[kNameCap];
};

bool is_folder(const char* name) {
    uint32_t a = os::get_attributes(name, nullptr);
    return a != os::kInvalidAttributes && (a & os::kAttrDirectory);
}

// The folder whose file system would take the files: the destination, or
// the nearest folder above it that exists (the install creates the rest).
// False, with an error line, when nothing could be written there.
bool plan_folder(RunContext& run, const char* destination, char* existing) {
    copy_cut(existing, destination, kNameCap);
    if (os::get_attributes(destination, nullptr) != os::kInvalidAttributes && !is_folder(destination)) {
        run.append_error_line("%s is not a folder: nothing can be installed there", destination);
        run.status.set_code(ExitCode::create_failed);
        return false;
    }
    // Climbs upward until an existing folder is found; anything existing on the way that is not a
    // folder stops the plan.
    while (existing[0] && !is_folder(existing)) {
        if (os::get_attributes(existing, nullptr) != os::kInvalidAttributes) {
            run.append_error_line("%s cannot be created: %s is not a folder", destination, existing);
            run.status.set_code(ExitCode::create_failed);
            return false;
        }
        char before[kNameCap];
        copy_cut(before, existing, kNameCap);
        remove_name(existing);
        // When remove_name leaves the path unchanged there is no parent left, so the path is
        // emptied to end the loop, and "." is used below.
        if (std::strcmp(before, existing) == 0) existing[0] = 0;
    }
    if (!existing[0]) copy_cut(existing, ".", kNameCap);
    // A difference means the destination does not exist yet and would be created inside existing.
    bool missing = std::strcmp(existing, destination) != 0;
    if (missing) run.show_info("%s does not exist: the install would create it in %s", destination, existing);
    if (!os::folder_writable(existing)) {
        if (missing)
            run.append_error_line("%s cannot be created: %s is read-only", destination, existing);
        else
            run.append_error_line("%s is read-only: nothing can be installed there", destination);
        run.status.set_code(ExitCode::create_failed);
        return false;
    }
    return true;
}

}  // namespace

int list_archive(RunContext& run, const char* archive) {
    ArchiveReader reader(run);
    if (!reader.open_archive(archive, nullptr)) {
        // A code already set by the reader is kept; fatal is set only when none was recorded.
        if (run.status.code() == 0) run.status.set_code(ExitCode::fatal);
        return run.finish();
    }
    run.show_info("%12s  %-19s  %s", "Size", "Modified", "Name");
    Lister lister(run);
    walk_entries(reader, lister);
    if (!run.stopped())
        run.show_info("%12llu  %llu files, %llu folders", static_cast<ull>(lister.bytes), static_cast<ull>(lister.files),
                      static_cast<ull>(lister.folders));
    return run.finish();
}

int test_archive(RunContext& run, const char* archive) {
    ExtractOptions options;
    options.command = 'T';
    // run.testing is set before run_extraction starts.
    run.testing = true;
    ExtractSummary s = run_extraction(run, archive, options);
    if (!run.stopped())
        run.show_info("%llu of %llu entries tested OK, %llu failed", static_cast<ull>(s.entries_done),
                      static_cast<ull>(s.entries_done + s.entries_failed), static_cast<ull>(s.entries_failed));
    return run.finish();
}

int plan_install(RunContext& run, const char* archive, const char* destination) {
    char full[kNameCap];
    // When the full path cannot be resolved, the destination is used as given.
    if (!os::full_path_name(destination, full, kNameCap)) copy_cut(full, destination, kNameCap);
    char existing[kNameCap];
    run.show_info("Plan for %s", full);
    // Even when the folder is unusable, the archive is still walked so every entry is reported;
    // only the space check is skipped.
    bool usable = plan_folder(run, full, existing);
    ArchiveReader reader(run);
    if (!reader.open_archive(archive, nullptr)) {
        if (run.status.code() == 0) run.status.set_code(ExitCode::fatal);
        return run.finish();
    }
    Planner planner(run, full);
    walk_entries(reader, planner);
    if (run.stopped()) return run.finish();
    // Clamped at zero: needing 5000 bytes while replacing files of 8000 gives 0, not a
    // wrapped-around value.
    uint64_t need = planner.needed > planner.freed ? planner.needed - planner.freed : 0;
    uint64_t available = 0;
    // Free space is looked up only for a usable folder; when the lookup fails, the space is shown
    // as unknown.
    bool known = usable && os::free_space(existing, &available);
    run.show_info("%llu files, %llu folders, %llu bytes; %llu replaced, %llu names changed, %llu long paths",
                  static_cast<ull>(planner.files), static_cast<ull>(planner.folders),
                  static_cast<ull>(planner.needed), static_cast<ull>(planner.replaced),
                  static_cast<ull>(planner.changed), static_cast<ull>(planner.long_paths));
    if (known) {
        run.show_info("Space needed: %llu bytes, available: %llu bytes", static_cast<ull>(need),
                      static_cast<ull>(available));
        if (need > available) {
            run.append_error_line("Not enough space in %s: %llu bytes more are needed", existing,
                                  static_cast<ull>(need - available));
            run.status.set_code(ExitCode::write_failed);
        }
    } else if (usable) {
        run.show_info("Space needed: %llu bytes, available: unknown", static_cast<ull>(need));
    }
    return run.finish();
}

}  // namespace vok
