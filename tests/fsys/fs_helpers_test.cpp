// File-system helpers on the real file system, in a fresh temporary folder.
// std::filesystem is the independent observer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "fsys/dir_scan.h"
#include "fsys/disk_file.h"
#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"

namespace fs = std::filesystem;

namespace vok {
namespace {

// Each test works in a folder of its own under the temporary path. TearDown gives the owner full
// rights on every entry before removal, because the tests leave read-only files and folders behind
// that remove_all could otherwise fail on.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmp[kNameCap];
        ASSERT_TRUE(get_temp_path(tmp));
        // The temporary path ends in a separator, so the folder name is appended directly.
        ASSERT_TRUE(is_path_sep_char(tmp[std::strlen(tmp) - 1]));
        std::random_device rd;
        // Two random numbers keep concurrent or repeated runs from sharing a folder.
        base_ = std::string(tmp) + "vokfs_" + std::to_string(rd()) + std::to_string(rd());
        // make_dir answers 0 for a folder created, 1 when it already exists and 2 when the path
        // cannot be made, as MakeDirResults shows.
        ASSERT_EQ(make_dir(base_.c_str(), nullptr, 0), 0);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overloads keep TearDown from throwing when an entry is already gone.
        for (auto& e : fs::recursive_directory_iterator(base_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }
    static bool is_path_sep_char(char c) { return c == '/' || c == '\\'; }
    // A name below the test folder, written with the archive's separator.
    std::string at(const std::string& rel) const { return base_ + "\\" + rel; }
    // The same on the host.
    fs::path host(const std::string& rel) const {
        // Backslashes become '/' for the host, and u8path reads the bytes as UTF-8, which is how
        // the non-ASCII names below are written.
        std::string r = rel;
        for (auto& c : r)
            if (c == '\\') c = '/';
        return fs::path(base_) / fs::u8path(r);
    }
    // An ASSERT failing here returns only from this helper; the calling test goes on.
    void write_file(const std::string& rel, const std::string& data) {
        DiskFile f;
        ASSERT_TRUE(f.create(at(rel).c_str(), nullptr));
        f.write(data.data(), static_cast<int64_t>(data.size()));
        f.keep();
        ASSERT_TRUE(f.close());
    }
    std::string base_;
};

TEST_F(FsTest, MakeDirResults) {
    EXPECT_EQ(make_dir(at("new").c_str(), nullptr, 0), 0);
    EXPECT_TRUE(fs::is_directory(host("new")));
    EXPECT_EQ(make_dir(at("new").c_str(), nullptr, 0), 1);           // exists
    EXPECT_EQ(make_dir(at("missing\\child").c_str(), nullptr, 0), 2);  // bad path
    // A read-only folder is made without the owner's write permission.
    EXPECT_EQ(make_dir(at("ro").c_str(), nullptr, kAttrReadOnly), 0);
    EXPECT_EQ(fs::status(host("ro")).permissions() & fs::perms::owner_write, fs::perms::none);
}

// With the last argument true, the final component is taken as a file name and only the folders
// before it are made. With false, it is made as a folder too.
TEST_F(FsTest, MakePathCreatesEachFolderOnce) {
    std::string name = at("a\\b\\file.txt");
    make_path(name.c_str(), nullptr, true);
    EXPECT_TRUE(fs::is_directory(host("a")));
    EXPECT_TRUE(fs::is_directory(host("a/b")));
    EXPECT_FALSE(fs::exists(host("a/b/file.txt")));
    make_path(name.c_str(), nullptr, false);
    EXPECT_TRUE(fs::is_directory(host("a/b/file.txt")));

    // A trailing separator makes no folder with an empty name: x holds y alone.
    std::string trailing = at("x\\y\\");
    make_path(trailing.c_str(), nullptr, false);
    EXPECT_TRUE(fs::is_directory(host("x/y")));
    int entries = 0;
    for (auto& e : fs::recursive_directory_iterator(host("x"))) entries += e.is_directory();
    EXPECT_EQ(entries, 1);  // y and nothing else
}

// When a wide name is given, the folders come from it; the narrow name's u and x are never
// created.
TEST_F(FsTest, MakePathInUnicodeMode) {
    std::string ansi = at("u\\x\\leaf");
    char16_t wide[kNameCap];
    // The narrow text holds the UTF-8 bytes of two non-ASCII folder names, converted to a wide
    // name.
    ASSERT_TRUE(ansi_to_wide(at("\xC3\xBC\\\xD0\xB4\\leaf").c_str(), wide, kNameCap));
    make_path(ansi.c_str(), wide, false);  // the wide name decides
    EXPECT_TRUE(fs::is_directory(host("\xC3\xBC/\xD0\xB4/leaf")));
    EXPECT_FALSE(fs::exists(host("u")));
}

TEST_F(FsTest, AttributesRoundTrip) {
    write_file("f.txt", "hello");
    std::string f = at("f.txt");
    uint32_t a = get_attributes(f.c_str(), nullptr);
    EXPECT_NE(a, kInvalidAttributes);
    EXPECT_FALSE(is_dir_attr(a));
    EXPECT_EQ(a & kAttrReadOnly, 0u);
    EXPECT_TRUE(file_exists(f.c_str(), nullptr));

    EXPECT_TRUE(set_attributes(f.c_str(), nullptr, kAttrReadOnly | kAttrArchive));
    // Read-only removes write permission for owner, group and others alike.
    EXPECT_EQ(fs::status(host("f.txt")).permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    EXPECT_NE(get_attributes(f.c_str(), nullptr) & kAttrReadOnly, 0u);
    EXPECT_TRUE(clear_attributes(f.c_str(), nullptr));
    EXPECT_NE(fs::status(host("f.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(get_attributes(f.c_str(), nullptr) & kAttrReadOnly, 0u);

    EXPECT_TRUE(is_dir_attr(get_attributes(base_.c_str(), nullptr)));
    EXPECT_FALSE(is_dir_attr(kInvalidAttributes));
    EXPECT_EQ(get_attributes(at("nothing").c_str(), nullptr), kInvalidAttributes);
    EXPECT_FALSE(file_exists(at("nothing").c_str(), nullptr));
    EXPECT_FALSE(set_attributes(at("nothing").c_str(), nullptr, 0));

    // A name beginning with a dot reports the hidden attribute.
    write_file(".hidden", "");
    EXPECT_NE(get_attributes(at(".hidden").c_str(), nullptr) & kAttrHidden, 0u);
}

TEST_F(FsTest, DeleteFileLeavesFolders) {
    write_file("gone", "x");
    EXPECT_TRUE(delete_file(at("gone").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(host("gone")));
    EXPECT_FALSE(delete_file(at("gone").c_str(), nullptr));
    ASSERT_EQ(make_dir(at("dir").c_str(), nullptr, 0), 0);
    // delete_file refuses a folder and leaves it; remove_dir is what removes an empty folder.
    EXPECT_FALSE(delete_file(at("dir").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(host("dir")));
    EXPECT_TRUE(remove_dir(at("dir").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(host("dir")));
}

TEST_F(FsTest, MoveFileRefusesAnExistingTarget) {
    write_file("from", "1");
    write_file("other", "2");
    // Neither file is touched when the target exists; the move to a free name then succeeds.
    EXPECT_FALSE(move_file(at("from").c_str(), nullptr, at("other").c_str(), nullptr));
    EXPECT_TRUE(move_file(at("from").c_str(), nullptr, at("to").c_str(), nullptr));
    EXPECT_TRUE(fs::exists(host("to")));
    EXPECT_FALSE(fs::exists(host("from")));
}

// The host's modification time is moved to the Unix epoch and counted in 100 ns units.
// 116444736000000000 adds the 100 ns units from 1601-01-01 to 1970-01-01, giving a file time.
uint64_t host_mtime(const fs::path& p) {
    auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
        sys.time_since_epoch());
    return static_cast<uint64_t>(units.count()) + 116444736000000000ull;
}

TEST_F(FsTest, FileAndFolderTimesRoundTrip) {
    CalendarTime t;
    // 0x563412 is below 10 000 000, so the modulo leaves 5 649 426 units as they are.
    t.year = 2007, t.month = 6, t.day = 15, t.hour = 13, t.minute = 45, t.second = 30, t.remainder = 0x563412 % 10000000;
    uint64_t ft = to_filetime(t);
    ASSERT_NE(ft, 0u);

    DiskFile f;
    ASSERT_TRUE(f.create(at("timed").c_str(), nullptr));
    // Only the first time, which reaches the host as the modification time, is set; the null ones
    // are left alone.
    f.set_times(&ft, nullptr, nullptr);
    f.keep();
    f.close();
    EXPECT_EQ(host_mtime(host("timed")), ft);
    FoundFile found;
    ASSERT_TRUE(find_one(at("timed").c_str(), nullptr, &found));
    EXPECT_EQ(found.raw_mtime, ft);
    // find_one reports the same time three ways: the raw units, the calendar fields and the packed
    // DOS word, which drops the remainder and the odd second.
    EXPECT_TRUE(times_equal(found.mtime, t));
    EXPECT_EQ(found.dos_mtime, to_dos(t));

    ASSERT_EQ(make_dir(at("folder").c_str(), nullptr, kAttrReadOnly), 0);
    ASSERT_TRUE(find_one(at("folder").c_str(), nullptr, &found));
    uint64_t atime_before = found.raw_atime;
    CalendarTime unset;
    // The folder is read-only and stays so, yet its modification time still changes. Its access
    // time, passed as unset, keeps the value read before the call.
    set_dir_times(at("folder").c_str(), nullptr, &t, &unset, &unset);  // unset times stay as they are
    EXPECT_EQ(host_mtime(host("folder")), ft);
    ASSERT_TRUE(find_one(at("folder").c_str(), nullptr, &found));
    EXPECT_TRUE(found.is_dir);
    EXPECT_TRUE(times_equal(found.mtime, t));
    EXPECT_EQ(found.raw_atime, atime_before);
    EXPECT_NE(found.attributes & kAttrReadOnly, 0u);  // still read-only afterwards
}

TEST_F(FsTest, ScannerListsEntriesWithFullNames) {
    write_file("a.txt", "12345");
    write_file("b.dat", "");
    write_file("\xC3\xBC.txt", "xy");
    ASSERT_EQ(make_dir(at("sub").c_str(), nullptr, 0), 0);

    DirScanner scan;
    scan.set_mask(at("*").c_str());
    FoundFile f;
    std::set<std::string> names;
    while (scan.next(&f)) {
        std::string n = f.name;
        // Each name comes back as the full path, the folder and a backslash before the entry.
        ASSERT_EQ(n.rfind(base_ + "\\", 0), 0u) << n;
        std::string leaf = n.substr(base_.size() + 1);
        EXPECT_NE(leaf, ".");
        EXPECT_NE(leaf, "..");
        names.insert(leaf);
        if (leaf == "a.txt") {
            EXPECT_EQ(f.size, 5u);
            EXPECT_FALSE(f.is_dir);
            // A wide twin is filled only for names outside ASCII; the non-ASCII entry's twin
            // converts back to the full narrow name.
            EXPECT_EQ(f.wide_name[0], 0);  // plain ASCII: no wide twin
        }
        if (leaf == "sub") {
            EXPECT_TRUE(f.is_dir);
        }
        if (leaf == "\xC3\xBC.txt") {
            EXPECT_NE(f.wide_name[0], 0);
            char back[kNameCap];
            wide_to_ansi(f.wide_name, back, kNameCap);
            EXPECT_EQ(std::string(back), n);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.dat", "\xC3\xBC.txt", "sub"}));
    // Once the scan is finished, next keeps answering false.
    EXPECT_FALSE(scan.next(&f));  // stays at the end

    // set_mask starts a new scan with the new pattern: *.txt finds a.txt and the non-ASCII .txt
    // file, and ? matches the single letter of b.dat.
    scan.set_mask(at("*.txt").c_str());
    int txt = 0;
    while (scan.next(&f)) txt++;
    EXPECT_EQ(txt, 2);
    scan.set_mask(at("?.dat").c_str());
    ASSERT_TRUE(scan.next(&f));
    EXPECT_EQ(std::string(f.name), at("b.dat"));
    scan.set_mask(at("none*").c_str());
    EXPECT_FALSE(scan.next(&f));
    // An empty mask yields no entries.
    scan.set_mask("");
    EXPECT_FALSE(scan.next(&f));
}

TEST_F(FsTest, FindOne) {
    write_file("one", "abc");
    FoundFile f;
    EXPECT_TRUE(find_one(at("one").c_str(), nullptr, &f));
    EXPECT_EQ(f.size, 3u);
    EXPECT_EQ(std::string(f.name), at("one"));
    // find_one takes the name literally, so a pattern finds nothing even though "one" exists.
    EXPECT_FALSE(find_one(at("o*").c_str(), nullptr, &f));  // wildcards are not for find_one
    EXPECT_FALSE(find_one(at("two").c_str(), nullptr, &f));
}

// The tree holds a read-only file, a read-only folder with a file inside, and links to a folder
// and a file outside it. delete_tree removes the links themselves and leaves their targets and the
// target folder's contents.
TEST_F(FsTest, DeleteTreeRemovesEverythingButFollowsNoLinks) {
    write_file("outside", "keep me");
    ASSERT_EQ(make_dir(at("outdir").c_str(), nullptr, 0), 0);
    write_file("outdir\\inner", "keep me too");
    make_path(at("t\\a\\b\\").c_str(), nullptr, false);
    write_file("t\\a\\b\\deep", "x");
    write_file("t\\ro", "x");
    ASSERT_TRUE(set_attributes(at("t\\ro").c_str(), nullptr, kAttrReadOnly));
    write_file("t\\a\\inro", "x");
    ASSERT_TRUE(set_attributes(at("t\\a").c_str(), nullptr, kAttrReadOnly));
    fs::create_directory_symlink(host("outdir"), host("t/link"));
    fs::create_symlink(host("outside"), host("t/filelink"));

    EXPECT_TRUE(delete_tree(at("t").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(host("t")));
    EXPECT_TRUE(fs::exists(host("outside")));
    EXPECT_TRUE(fs::exists(host("outdir/inner")));
}

// full_path_name joins relative names to the current folder, turns backslashes into '/', and
// resolves "." and "..".
TEST(FsPaths, FullPathNameAndCurrentFolder) {
    char cwd[kNameCap];
    ASSERT_TRUE(get_current_dir(cwd));
    char out[kNameCap];
    full_path_name("x\\y", out);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/x/y");
    full_path_name("a/../b/./c", out);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/b/c");
    full_path_name("/p/q/../r", out);
    EXPECT_STREQ(out, "/p/r");
    // Input and output may be the same buffer.
    char same[kNameCap] = "/";
    full_path_name(same, same);
    EXPECT_STREQ(same, "/");
    char small[4];
    // The output is cut to the buffer's size less one for the terminator: three characters into
    // four bytes.
    full_path_name("/long/name", small, sizeof small);  // does not fit: the name, cut
    EXPECT_STREQ(small, "/lo");

    // The process's current folder is changed here and set back to cwd before the end, so that
    // later tests resolve relative names as before.
    ASSERT_TRUE(set_current_dir("/", nullptr));
    char now[kNameCap];
    ASSERT_TRUE(get_current_dir(now));
    EXPECT_STREQ(now, "/");
    ASSERT_TRUE(set_current_dir(cwd, nullptr));
    // On this host nt_major_version answers 0.
    EXPECT_EQ(nt_major_version(), 0);
}

}  // namespace
}  // namespace vok
