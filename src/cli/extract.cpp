// vok x / e / t: the module's own extraction command, with a destination.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/exit_status.h"
#include "app/run_context.h"
#include "cli/commands.h"
#include "extract/extractor.h"

namespace vok {

int cmd_extract(RunContext& run, const CliOptions& opt, const std::string& archive, char command) {
    ExtractOptions options;
    options.command = command == 't' ? 'T' : command == 'e' ? 'E' : 'X';
    if (!opt.output_dir.empty() && command != 't') {
        std::error_code ec;
        std::filesystem::create_directories(opt.output_dir, ec);
        std::string d = opt.output_dir;
        if (d.back() != '/' && d.back() != '\\') d += '/';
        if (d.size() >= sizeof options.destination) {
            std::fprintf(stderr, "vok: output folder name too long\n");
            return code_of(ExitCode::fatal);
        }
        std::strcpy(options.destination, d.c_str());
    }
    ExtractSummary s = run_extraction(run, archive.c_str(), options);
    // A run that stopped (cancel, out of memory, a fatal error) prints no summary.
    if (run.stopped()) return run.finish();
    int code = run.finish();
    if (!opt.quiet) {
        if (command == 't')
            std::printf("%llu entries tested%s\n", static_cast<unsigned long long>(s.files_processed),
                        code == 0 ? ", all OK" : "");
        else
            std::printf("%llu entries extracted\n", static_cast<unsigned long long>(s.files_extracted));
    }
    return code;
}

}  // namespace vok
