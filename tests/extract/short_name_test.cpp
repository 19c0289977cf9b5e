// The short-name clash repair against a folder that gives aliases the way a
// file system with 8.3 names does (this host has none, and wine's aliases are
// hashes that a rename does not change): a long name that is not a valid
// 8.3 name gets the first six letters, "~N" with the lowest free N and the
// first three letters of its extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "extract/short_name_clash.h"

namespace vok {
namespace {

// Each char is cast to unsigned char before std::toupper, because a negative char value is not a
// valid argument.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
// Returns the text after the last backslash, or the whole name when it has none.
std::string part_of(const char* name) {
    const char* p = std::strrchr(name, '\\');
    return p ? p + 1 : name;
}

// Keeps the files of one folder in memory. Each file's alias is fixed when it is added, so a move,
// which removes the file and adds it again, is the only way its alias changes. log records every
// move and placeholder call in order.
class FakeFolder final : public AliasStore {
public:
    struct File {
        std::string name, alias;  // alias empty: the name is an 8.3 name of its own
    };
    std::vector<File> files;
    bool moves_fail = false;
    std::vector<std::string> log;

    // The alias is chosen against the files present at that moment. For example, longername.txt in
    // an empty folder gets LONGER~1.TXT.
    void add(const std::string& name) { files.push_back({name, alias_for(name)}); }
    // Long names match without regard to case. An alias is stored upper-cased, so it is compared
    // with the upper-cased query.
    const File* lookup(const std::string& n) const {
        for (const File& f : files)
            if (upper(f.name) == upper(n) || (!f.alias.empty() && f.alias == upper(n))) return &f;
        return nullptr;
    }

    // Matches only the last path part. The short name is the alias, or the upper-cased long name,
    // cut to the buffer size minus one so the terminator fits.
    bool find(const char* name, const char16_t*, FoundFile* out) override {
        const File* f = lookup(part_of(name));
        if (!f) return false;
        std::snprintf(out->name, sizeof out->name, "dir\\%s", f->name.c_str());
        std::string alias = (f->alias.empty() ? upper(f->name) : f->alias).substr(0, sizeof out->short_name - 1);
        std::memcpy(out->short_name, alias.c_str(), alias.size() + 1);
        return true;
    }
    bool exists(const char* name) override { return lookup(part_of(name)) != nullptr; }
    // Logs before checking, so refused moves appear in log too. A move fails when moves_fail is
    // set or the target name or alias is already present.
    bool move(const char* from, const char* to) override {
        std::string entry = "move ";
        entry.append(part_of(from)).append(" ").append(part_of(to));
        log.push_back(entry);
        if (moves_fail || lookup(part_of(to))) return false;
        // Finds the source by comparing each element's address with the one lookup returns.
        auto it = std::find_if(files.begin(), files.end(), [&](const File& f) { return &f == lookup(part_of(from)); });
        if (it == files.end()) return false;
        files.erase(it);
        // Re-adding gives the new name a fresh alias. Moving rtmp0 back to longername.txt while
        // the LONGER~1.TXT placeholder exists yields LONGER~2.TXT.
        add(part_of(to));
        return true;
    }
    bool create_placeholder(const char* name) override {
        log.push_back(std::string("placeholder ").append(part_of(name)));
        // Only the last placeholder is remembered for remove_placeholder.
        placeholder_ = part_of(name);
        add(placeholder_);
        return true;
    }
    void remove_placeholder() override {
        log.push_back("remove placeholder");
        files.erase(std::find_if(files.begin(), files.end(), [&](const File& f) { return f.name == placeholder_; }));
    }

private:
    // Splits at the first dot. For example, "rtmp0" qualifies and "longername.txt" does not,
    // because its base has 10 letters.
    static bool is_83(const std::string& n) {
        size_t dot = n.find('.');
        std::string base = n.substr(0, dot), ext = dot == std::string::npos ? "" : n.substr(dot + 1);
        return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
    }
    // Splits at the last dot. When there is no dot, min with npos still keeps six letters. The
    // loop stops at the first N whose alias matches no existing name or alias.
    std::string alias_for(const std::string& n) const {
        if (is_83(n)) return "";
        size_t dot = n.rfind('.');
        std::string base = upper(n.substr(0, std::min<size_t>(dot, 6)));
        std::string ext;
        if (dot != std::string::npos) ext.append(".").append(upper(n.substr(dot + 1, 3)));
        for (int i = 1;; i++) {
            std::string a = base;
            a.append("~").append(std::to_string(i)).append(ext);
            if (!lookup(a)) return a;
        }
    }
    std::string placeholder_;
};

TEST(ShortNameClash, TheFileWithTheAliasGetsAnotherOne) {
    FakeFolder dir;
    dir.add("longername.txt");
    ASSERT_EQ(dir.files[0].alias, "LONGER~1.TXT");
    EXPECT_TRUE(free_short_name_clash(dir, "dir\\LONGER~1.TXT", nullptr));
    // The file keeps its long name, has another alias, and the wanted name is free.
    ASSERT_EQ(dir.files.size(), 1u);
    EXPECT_EQ(dir.files[0].name, "longername.txt");
    EXPECT_EQ(dir.files[0].alias, "LONGER~2.TXT");
    EXPECT_FALSE(dir.exists("dir\\LONGER~1.TXT"));
    // The wanted alias is freed by moving the file to a temporary name, holding LONGER~1.TXT with
    // a placeholder, moving the file back so it takes ~2, and then dropping the placeholder.
    EXPECT_EQ(dir.log, (std::vector<std::string>{"move longername.txt rtmp0", "placeholder LONGER~1.TXT",
                                                 "move rtmp0 longername.txt", "remove placeholder"}));
}

// In each case the repair returns false and leaves every file's name and alias as they were, in
// the same order.
TEST(ShortNameClash, NoRepairWhereThereIsNoSeparateAliasOrItCannotBeDone) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* wanted;
        bool moves_fail;
    } cases[] = {
        {"the wanted name is the file's own long name", {"longername.txt"}, "dir\\longername.txt", false},
        {"the file's name is an 8.3 name", {"short.txt"}, "dir\\SHORT.TXT", false},
        {"nothing there", {"other.txt"}, "dir\\LONGER~1.TXT", false},
        {"the move is refused", {"longername.txt"}, "dir\\LONGER~1.TXT", true},
        {"every temporary name is taken", {"longername.txt"}, "dir\\LONGER~1.TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFolder dir;
        for (const std::string& f : c.files) dir.add(f);
        // Adds 82 names, rtmp0, rtmp123, rtmp246 and so on up to rtmp9963, before the repair is
        // tried.
        if (std::string(c.what) == "every temporary name is taken")
            for (int i = 0; i < 10000; i += 123) dir.add("rtmp" + std::to_string(i));
        dir.moves_fail = c.moves_fail;
        // This copy is taken before the call, so any change the call makes, even a partial one,
        // shows up in the comparison.
        std::vector<FakeFolder::File> before = dir.files;
        EXPECT_FALSE(free_short_name_clash(dir, c.wanted, nullptr));
        ASSERT_EQ(dir.files.size(), before.size());
        for (size_t i = 0; i < before.size(); i++) {
            EXPECT_EQ(dir.files[i].name, before[i].name);
            EXPECT_EQ(dir.files[i].alias, before[i].alias);
        }
    }
}

}  // namespace
}  // namespace vok
