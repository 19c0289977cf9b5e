// A name that is taken only because another file's 8.3 alias equals it (the
// entry "LONGNA~1.TXT" where "longname.txt" has that alias): the other file
// is moved away and back while a placeholder holds the alias, which makes
// the system give it another alias, and the name is free. Systems without
// aliases never have such a clash.
#pragma once

#include "archive/reporter.h"
#include "fsys/dir_scan.h"

namespace vok {

// The file-system calls the repair makes (the system's, or a test's).
class AliasStore {
public:
    virtual bool find(const char* name, const char16_t* wide, FoundFile* out) = 0;
    virtual bool exists(const char* name) = 0;
    // Fails when `to` exists.
    virtual bool move(const char* from, const char* to) = 0;
    // Creates an empty file that stays until remove_placeholder.
    virtual bool create_placeholder(const char* name) = 0;
    virtual void remove_placeholder() = 0;

protected:
    ~AliasStore() = default;
};

// True when such a clash was found and removed; the caller tests the name
// again. Everything stays as it was when a move fails.
bool free_short_name_clash(AliasStore& store, const char* name, const char16_t* wide);
// The same on the system's file system.
bool free_short_name_clash(Reporter& run, const char* name, const char16_t* wide);

}  // namespace vok
