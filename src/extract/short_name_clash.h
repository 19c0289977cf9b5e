// A name that is taken only because another file's 8.3 alias equals it (the
// entry "LONGNA~1.TXT" where "longname.txt" has that alias): the other file
// is moved away and back, which makes the system give it another alias, and
// the name is free. Systems without aliases never have such a clash.
#pragma once

#include "archive/reporter.h"

namespace vok {

// True when such a clash was found and removed; the caller tests the name
// again. Everything stays as it was when a move fails.
bool free_short_name_clash(Reporter& run, const char* name, const char16_t* wide);

}  // namespace vok
