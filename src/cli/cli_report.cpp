#include "cli/cli_report.h"

#include <cstdio>
#include <string>

#include "app/exit_status.h"
#include "app/large_heap.h"
#include "app/run_context.h"
#include "archive/archive_reader.h"
#include "extract/extractor.h"
#include "ui/common/texts.h"

namespace vok {

void CliPane::pane_line(const char* text, bool error) {
    if (!error) {
        console_.pane_line(text, false);
        return;
    }
    std::string line = "vok: " + archive_ + ": " + text;
    console_.pane_line(line.c_str(), true);
}

namespace {

// The quiet check's front end: no lines, no questions.
class SilentFrontEnd final : public InfoPane, public Prompts {
public:
    void pane_line(const char*, bool) override {}
    void pane_progress(unsigned) override {}
    void pump_one_message() override {}
    bool ask_password(const char*, char*, int) override { return false; }
    ReplaceAnswer ask_replace(const char*, const vok::FileFacts&, const vok::FileFacts&, char*) override { return ReplaceAnswer::No; }
    bool ask_next_volume(char*) override { return false; }
    BoxResult message_box(const char*, const char*, BoxKind, BoxIcon) override { return BoxResult::Cancel; }
    bool accept_license(const char*, const char*) override { return false; }
};

}  // namespace

bool archive_checks_quietly(const std::string& archive, const char* password) {
    SilentFrontEnd silent;
    RunContext quiet_run(silent, silent, large_blocks());
    if (password && password[0]) quiet_run.set_password(password);
    ArchiveReader reader(quiet_run);
    return reader.open_archive(archive.c_str(), nullptr);
}

int archive_not_read(RunContext& run) {
    // Usually the run has said why: "Cannot open" (6), or open_archive's
    // not-an-archive line, named by CliPane, after whatever it found first
    // (headers that do not decrypt with the password: 3). Said here when the
    // extraction finds no archive in a file the check passed (it changed).
    if (run.ui.error_count == 0) run.show_error("%s", load_text(TextId::unknown_format));
    // A file that opens but is not an archive ends with 2, the fatal error:
    // the command could not start, and the file needs no other path or
    // permissions but is the wrong file. 6 stays "cannot open" (a missing
    // file, a folder, no permission), so that a script can tell a path to fix
    // from a file to replace. 2 is also what the module gives when a volume
    // is not an archive (the same text), and what `vok sfx` gives. The
    // priority rule keeps a higher code the run has set already (3, 6).
    run.status.set_code(ExitCode::fatal);
    return run.finish();
}

std::string entries(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

std::string closing_line(const ExtractSummary& s, bool testing) {
    uint64_t total = s.entries_done + s.entries_failed + s.entries_kept;
    std::string line = std::to_string(s.entries_done) + " of " + entries(total) +
                       (testing ? " tested OK, " : " extracted, ") + std::to_string(s.entries_failed) + " failed";
    if (s.entries_kept) line += ", " + std::to_string(s.entries_kept) + " kept";
    return line;
}

}  // namespace vok
