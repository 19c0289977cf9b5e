// vok x / e / t: the module's own extraction command, with a destination.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/exit_status.h"
#include "app/run_context.h"
#include "archive/archive_reader.h"
#include "cli/cli_report.h"
#include "cli/commands.h"
#include "extract/extractor.h"
#include "os/os_fs.h"

namespace vok {

int cmd_extract(RunContext& run, const CliOptions& opt, const std::string& archive, char command) {
    ExtractOptions options;
    options.command = command == 't' ? 'T' : command == 'e' ? 'E' : 'X';
    // The extraction takes a file cut inside its archive block, or with a
    // damaged one, for an archive and looks for entries behind it. vok checks
    // the file the way `l` does first, so that the four commands agree on what
    // is not an archive (or is damaged at its start).
    if (!archive_checks_quietly(archive, opt.password.c_str())) {
        // Once more in this run: to say why, or to ask for the password of
        // encrypted headers (a right one lets the extraction go on).
        ArchiveReader reader(run);
        if (!reader.open_archive(archive.c_str(), nullptr)) return archive_not_read(run);
    }
    // Entries are extracted relative to the output folder, which becomes the
    // current folder (as the module extracts into its destination): an
    // entry's name keeps its whole length whatever the folder's is.
    std::string archive_path = archive;
    if (!opt.output_dir.empty() && command != 't') {
        std::error_code ec;
        archive_path = std::filesystem::absolute(archive, ec).string();
        std::filesystem::create_directories(opt.output_dir, ec);
        if (!os::set_current_dir(opt.output_dir.c_str(), nullptr)) {
            std::fprintf(stderr, "vok: %s: cannot enter the output folder\n", opt.output_dir.c_str());
            return code_of(ExitCode::create_failed);
        }
    }
    ExtractSummary s = run_extraction(run, archive_path.c_str(), options);
    // A run that stopped (cancel, out of memory, a fatal error) prints no summary.
    if (run.stopped()) return run.finish();
    if (!s.archive_read) return archive_not_read(run);
    int code = run.finish();
    if (!opt.quiet) std::printf("%s\n", closing_line(s, command == 't').c_str());
    return code;
}

}  // namespace vok
