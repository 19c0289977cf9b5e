// The modes that look at the archive and change nothing: list its entries,
// test them (decode everything, check every CRC, write nothing) and plan an
// install into a folder (the space it needs against the space there is, the
// files it would replace, the names it would change, the paths that are too
// long). No setup action runs, no program is started, nothing is written.
#pragma once

namespace vok {

class RunContext;

// Each returns the run's exit code (after run.finish()).
int list_archive(RunContext& run, const char* archive);
int test_archive(RunContext& run, const char* archive);
int plan_install(RunContext& run, const char* archive, const char* destination);

// Windows' classic limit of a full path, which the plan warns about.
constexpr int kLongPath = 260;

}  // namespace vok
