// vok l: one line per entry — size, packed size, date, attributes, name.
#include <cstdio>
#include <cstring>

#include "app/entry_walk.h"
#include "app/exit_status.h"
#include "app/run_context.h"
#include "archive/archive_reader.h"
#include "cli/cli_report.h"
#include "cli/commands.h"
#include "extract/comment_reader.h"
#include "os/os_fs.h"
#include "fsys/text_encoding.h"

namespace vok {

// Opens the archive, prints its comment when there is one, then a heading, one line per entry from
// walk_entries and a totals line; the result is the run's exit code from run.finish(), and the
// options are not read.
int cmd_list(RunContext& run, const CliOptions&, const std::string& archive) {
    ArchiveReader reader(run);
    // An archive that fails to open gets no heading and no totals, only archive_not_read's report
    // and exit code.
    if (!reader.open_archive(archive.c_str(), nullptr)) return archive_not_read(run);
    {
        ByteBuffer comment;
        if (read_comment(reader, comment, nullptr)) {
            std::printf("Comment:\n%.*s\n\n", static_cast<int>(comment.size()), reinterpret_cast<char*>(comment.data()));
        }
    }
    std::printf("%12s %12s  %-16s  %-5s  %s\n", "Size", "Packed", "Modified", "Attr", "Name");
    // A volume set is listed from its first volume on; the continuation of a
    // split entry adds only its packed size.
    struct Lines final : EntryVisitor {
        uint64_t total = 0, packed = 0, count = 0;
        bool entry(const EntryHeader& e) override {
            // Added before the continuation test, so a continued part counts in the packed total
            // but prints no line and adds nothing to total or count.
            packed += e.data_size;
            if (e.has(fmt::kFromPrevious)) return true;
            char name[kNameCap * 3];
            if (e.wide_name[0])
                wide_to_utf8(e.wide_name, name, sizeof name);
            else
                oem_to_ansi(e.name, name, sizeof name);
            // Stored with "\\"; shown with the system's own separator.
            os::show_native_separators(name);
            // DOS date and time: the year from 1980 in bits 25 and up, month in 21–24, day in
            // 16–20, hour in 11–15, minute in 5–10; e.g. fields 45, 3, 14, 10, 30 print 2025-03-14
            // 10:30. Seconds are not shown.
            uint32_t d = e.modified_dos;
            // Slots: D directory, R read-only, H hidden, A archive, * encrypted; a '-' stays in
            // each slot that does not apply.
            char attr[6] = "-----";
            if (e.is_directory()) attr[0] = 'D';
            if (e.origin_system == fmt::kOriginUnix) {
                // The attributes are the mode: read-only when nobody may write.
                if (!(e.attributes & 0222)) attr[1] = 'R';
            } else {
                if (e.attributes & fmt::kAttrReadOnly) attr[1] = 'R';
                if (e.attributes & fmt::kAttrHidden) attr[2] = 'H';
                if (e.attributes & fmt::kAttrArchive) attr[3] = 'A';
            }
            if (e.has(fmt::kEncrypted)) attr[4] = '*';
            std::printf("%12llu %12llu  %04u-%02u-%02u %02u:%02u  %s  %s\n",
                        static_cast<unsigned long long>(e.full_size), static_cast<unsigned long long>(e.data_size),
                        (d >> 25) + 1980, (d >> 21) & 15, (d >> 16) & 31, (d >> 11) & 31, (d >> 5) & 63, attr, name);
            total += e.full_size;
            count++;
            return true;
        }
    } lines;
    walk_entries(reader, lines);
    uint64_t total = lines.total, packed = lines.packed, count = lines.count;
    // A stopped run, such as a cancelled one, prints no totals line.
    if (run.stopped()) return run.finish();
    std::printf("%12llu %12llu  %s%s%s\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(packed), entries(count).c_str(), reader.is_solid ? ", solid" : "",
                reader.has_comment ? ", with comment" : "");
    return run.finish();
}

}  // namespace vok
