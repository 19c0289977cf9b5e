// How vok tells its user what became of a command over an archive: the run's
// error lines with the archive named in front, the one line for a file that is
// not an archive, and the closing count of x, e and t.
#pragma once
#include <cstdint>
#include <string>

#include "ui/console/console_front_end.h"

namespace vok {

class RunContext;
struct ExtractSummary;

// The run's information pane for vok: normal lines as the console prints them
// (standard output, nothing with -q); every error line, -q or not, to
// standard error as "vok: ARCHIVE: text", so that a line read on its own
// still says which archive it is about.
class CliPane final : public InfoPane {
public:
    CliPane(ConsoleFrontEnd& console, const std::string& archive) : console_(console), archive_(archive) {}
    void pane_line(const char* text, bool error) override;
    void pane_progress(unsigned percent) override { console_.pane_progress(percent); }
    void pump_one_message() override { console_.pump_one_message(); }
    void finish_run() override { console_.finish_run(); }

private:
    ConsoleFrontEnd& console_;
    std::string archive_;
};

// True when `archive` opens and passes ArchiveReader::open_archive's check
// (the one `l` makes: a file cut inside its archive block, or with a damaged
// one, is not an archive). Checked in a run of its own that shows nothing and
// asks nothing, so that a passing check adds no line to the command's run.
bool archive_checks_quietly(const std::string& archive, const char* password);

// The archive could not be read (`l`, `x`, `e` and `t` alike): it could not
// be opened, or ArchiveReader::open_archive found it is not an archive (or is
// damaged at its start) and said so with the module's own text. Says it when
// the run has not said anything yet. Returns the exit code.
int archive_not_read(RunContext& run);

// The closing line of x, e (`testing` false) and t (`testing` true):
// "N of M entries extracted, K failed" / "N of M entries tested OK, K failed",
// with ", S kept" when existing files were kept.
std::string closing_line(const ExtractSummary& s, bool testing);

// "1 entry", "2 entries".
std::string entries(uint64_t n);

}  // namespace vok
