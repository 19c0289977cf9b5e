#include "extract/short_name_clash.h"

#include <cstdio>
#include <cstring>

#include "fsys/fs_helpers.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"

namespace vok {
namespace {

// `out` = `name` with its name part replaced by `part`; false when it does not fit.
bool with_name_part(const char* name, const char* part, char* out) {
    size_t folder = static_cast<size_t>(point_to_name(name) - name);
    if (folder + std::strlen(part) + 1 > static_cast<size_t>(kNameCap)) return false;
    std::memcpy(out, name, folder);
    std::strcpy(out + folder, part);
    return true;
}

class SystemAliases final : public AliasStore {
public:
    explicit SystemAliases(Reporter& run) : placeholder_(&run) { placeholder_.report_errors = false; }
    bool find(const char* name, const char16_t* wide, FoundFile* out) override { return find_one(name, wide, out); }
    bool exists(const char* name) override { return file_exists(name, nullptr); }
    bool move(const char* from, const char* to) override { return move_file(from, nullptr, to, nullptr); }
    bool create_placeholder(const char* name) override { return placeholder_.create(name, nullptr); }
    void remove_placeholder() override { placeholder_.close_and_delete(); }

private:
    DiskFile placeholder_;
};

}  // namespace

bool free_short_name_clash(AliasStore& store, const char* name, const char16_t* wide) {
    FoundFile found;
    if (!store.find(name, wide, &found)) return false;
    const char* long_part = point_to_name(found.name);
    if (!long_part[0] || !found.short_name[0]) return false;
    // The found file has no separate alias, or the wanted name is its own long name.
    if (compare_nocase(long_part, found.short_name) == 0) return false;
    if (compare_nocase(point_to_name(name), found.short_name) != 0) return false;

    // A free temporary name in the same folder: rtmp0, rtmp123, ... rtmp9963.
    char temp[kNameCap];
    bool have_temp = false;
    for (int i = 0; i < 10000 && !have_temp; i += 123) {
        char part[16];
        std::snprintf(part, sizeof part, "rtmp%d", i);
        have_temp = with_name_part(name, part, temp) && !store.exists(temp);
    }
    char long_name[kNameCap];
    if (!have_temp || !with_name_part(name, long_part, long_name)) return false;
    if (!store.move(long_name, temp)) return false;
    // While the alias is taken by the placeholder, the file comes back under
    // its long name and the system gives it another alias.
    bool placed = !store.exists(name) && store.create_placeholder(name);
    store.move(temp, long_name);
    if (placed) store.remove_placeholder();
    return true;
}

bool free_short_name_clash(Reporter& run, const char* name, const char16_t* wide) {
    SystemAliases store(run);
    return free_short_name_clash(store, name, wide);
}

}  // namespace vok
