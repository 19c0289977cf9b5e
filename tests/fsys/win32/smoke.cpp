// The Win32 side of the file and file-system seams on a real Windows API
// (built as win32_seam_test.exe by the Windows builds, run under wine64 by run.sh): Unicode names on the NT family, ANSI names,
// times, attributes, searches, the file handle calls and the process calls,
// and paths longer than MAX_PATH (the extended form the layer gives them).
// Built apart from the host tests, which cannot link Windows code. Every
// failed check prints its line; the exit code is 1 when any check failed.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include "fsys/dir_scan.h"
#include "fsys/disk_file.h"
#include "fsys/fs_helpers.h"
#include "fsys/masks.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "fsys/wide_string.h"
#include "os/os_process.h"
#include "os/win32/win32_names.h"
using namespace vok;
static int fails = 0, checks = 0;
#define CHECK(c) do { checks++; if (!(c)) { std::printf("FAIL %d: %s\n", __LINE__, #c); fails++; } } while (0)

static bool starts_with(const wchar_t* s, const wchar_t* head) { return s && wcsncmp(s, head, wcslen(head)) == 0; }
static bool ends_with(const wchar_t* s, const wchar_t* tail) {
    size_t n = s ? wcslen(s) : 0, t = wcslen(tail);
    return n >= t && wcscmp(s + n - t, tail) == 0;
}

// Paths longer than MAX_PATH below `base` (an absolute folder that exists),
// once relative to it as the current folder and once absolute; ANSI names
// (the ASCII names of an archive) and a wide one. Wine's Unicode calls take a
// plain path over MAX_PATH too, which Windows refuses unless the long-path
// setting is on: so the name each call gets (SystemName) is checked here, not
// only that the calls succeed. The ANSI calls stop at MAX_PATH on both.
static void long_paths(const char* base) {
    char saved[kNameCap];
    CHECK(get_current_dir(saved));
    CHECK(set_current_dir(base, nullptr));
    std::string top(100, 'l'), chain = top + "\\" + std::string(100, 'm') + "\\" + std::string(100, 'n');
    // The name each call gets.
    {
        std::string rel = chain + "\\f.txt";
        os::SystemName n(rel.c_str(), nullptr);
        CHECK(n.is_long() && starts_with(n.wide(), L"\\\\?\\") && ends_with(n.wide(), L"nnnnnnnnnn\\f.txt"));
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        CHECK(n.wide() && wcsncmp(n.wide() + 4, cwd, wcslen(cwd)) == 0);
        // Short names keep today's calls: the ANSI call, or the wide name itself.
        os::SystemName a("short.txt", nullptr);
        CHECK(a.wide() == nullptr && !a.is_long());
        os::SystemName w("short.txt", u"short.txt");
        CHECK(w.wide() && wcscmp(w.wide(), L"short.txt") == 0 && !w.is_long());
        os::SystemName aw("short.txt", nullptr, os::kPlainPathMax, true);
        CHECK(aw.wide() && wcscmp(aw.wide(), L"short.txt") == 0 && !aw.is_long());
        // Folders: the shorter limit of CreateDirectory.
        size_t room = os::kPlainPathMax - wcslen(cwd) - 1;
        std::string mid(room - 5, 'q');
        os::SystemName as_file(mid.c_str(), nullptr), as_folder(mid.c_str(), nullptr, os::kPlainFolderMax);
        CHECK(!as_file.is_long() && as_folder.is_long());
        // "." and ".." resolved, trailing dots and spaces dropped, before the prefix.
        std::string dotted = "x\\.\\..\\" + chain + "\\y. ";
        os::SystemName d(dotted.c_str(), nullptr);
        CHECK(d.is_long() && ends_with(d.wide(), L"nnnnnnnnnn\\y") && d.wide() && !wcsstr(d.wide() + 4, L"\\x\\") &&
              !wcsstr(d.wide() + 4, L"\\.\\") && !wcsstr(d.wide() + 4, L"/"));
        // A name in the extended form already is passed on as it is.
        std::wstring given = n.wide() ? n.wide() : L"\\\\?\\Z:\\";
        given += std::wstring(300, L'g') + L"\\..\\g. ";
        os::SystemName again(nullptr, reinterpret_cast<const char16_t*>(given.c_str()));
        CHECK(again.is_long() && again.wide() && given == again.wide());
    }
    std::string full_base = std::string(base) + "\\";
    for (const std::string& prefix : {std::string(), full_base}) {
        std::printf("long paths, %s\n", prefix.empty() ? "relative" : "absolute");
        std::string dir = prefix + chain, file = dir + "\\" + std::string(120, 'f') + ".txt";
        CHECK(make_dir((dir + "\\missing\\x").c_str(), nullptr, 0) == 2);
        make_path(file.c_str(), nullptr, true);
        CHECK(is_dir_attr(get_attributes(dir.c_str(), nullptr)));
        CalendarTime t; t.year = 2009; t.month = 3; t.day = 4; t.hour = 5; t.minute = 6; t.second = 8; t.remainder = 0;
        uint64_t ft = to_filetime(t);
        {
            DiskFile f;
            CHECK(f.create(file.c_str(), nullptr));
            CHECK(f.write("long", 4));
            f.set_times(&ft, nullptr, nullptr);
            f.keep();
            CHECK(f.close());
        }
        FoundFile found;
        CHECK(find_one(file.c_str(), nullptr, &found) && found.size == 4 && found.raw_mtime == ft);
        // The plain ANSI call cannot open the file that is there.
        HANDLE plain = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        CHECK(plain == INVALID_HANDLE_VALUE);
        if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);
        {
            DiskFile r;
            char buf[8] = {};
            CHECK(r.open(file.c_str(), nullptr) && r.read(buf, 8) == 4 && std::memcmp(buf, "long", 4) == 0);
        }
        CHECK(set_attributes(file.c_str(), nullptr, kAttrReadOnly));
        CHECK(get_attributes(file.c_str(), nullptr) & kAttrReadOnly);
        CHECK(clear_attributes(file.c_str(), nullptr));
        CalendarTime d = t; d.year = 2003;
        set_dir_times(dir.c_str(), nullptr, &d, nullptr, nullptr);
        CHECK(find_one(dir.c_str(), nullptr, &found) && found.is_dir && found.mtime.year == 2003);
        std::string moved = dir + "\\" + std::string(130, 'v') + ".txt";
        CHECK(move_file(file.c_str(), nullptr, moved.c_str(), nullptr));
        CHECK(!file_exists(file.c_str(), nullptr) && file_exists(moved.c_str(), nullptr));
        // A wide name with characters outside the ANSI code page.
        std::u16string wdir(dir.begin(), dir.end());
        std::u16string wfile = wdir + u"\\" + std::u16string(60, u'\x0434') + u".txt";
        char afile[kNameCap];
        wide_to_ansi(wfile.c_str(), afile, kNameCap);
        {
            DiskFile f;
            CHECK(f.create(afile, wfile.c_str()));
            f.keep();
            CHECK(f.close());
        }
        CHECK(find_one(afile, wfile.c_str(), &found) && found.wide_name[0] &&
              wide_length(found.wide_name) == int(wfile.size()));
        CHECK(delete_file(afile, wfile.c_str()) && !file_exists(afile, wfile.c_str()));
        std::string sub = dir + "\\" + std::string(30, 's');
        CHECK(make_dir(sub.c_str(), nullptr, 0) == 0 && remove_dir(sub.c_str(), nullptr));
        // The whole tree goes through the searches of delete_tree.
        CHECK(set_attributes(moved.c_str(), nullptr, kAttrReadOnly));
        std::string top_dir = prefix + top;
        CHECK(delete_tree(top_dir.c_str(), nullptr));
        CHECK(!file_exists(top_dir.c_str(), nullptr));
    }
    CHECK(set_current_dir(saved, nullptr));
}
int main() {
    std::printf("nt=%d\n", nt_major_version());
    char tmp[kNameCap];
    CHECK(get_temp_path(tmp));
    char base[kNameCap];
    std::snprintf(base, sizeof base, "%svoksmoke%u", tmp, (unsigned)os::tick_count());
    char16_t wbase[kNameCap];
    ansi_to_wide(base, wbase, kNameCap);
    // Unicode path with non-ANSI characters.
    char16_t wpath[kNameCap];
    wide_copy(wpath, wbase);
    wide_append(wpath, u"\\\x0434\x0430\\\x4E2D\\file.txt");
    char apath[kNameCap];
    wide_to_ansi(wpath, apath, kNameCap);
    make_path(apath, wpath, true);
    char16_t wdir[kNameCap];
    wide_copy(wdir, wpath);
    *const_cast<char16_t*>(wide_find_last(wdir, u'\\')) = 0;
    char adir[kNameCap];
    wide_to_ansi(wdir, adir, kNameCap);
    CHECK(is_dir_attr(get_attributes(adir, wdir)));
    {
        DiskFile f;
        CHECK(f.create(apath, wpath));
        CHECK(f.write("hello", 5));
        CalendarTime t; t.year = 2007; t.month = 6; t.day = 15; t.hour = 13; t.minute = 45; t.second = 30; t.remainder = 1234567;
        uint64_t ft = to_filetime(t);
        f.set_times(&ft, nullptr, nullptr);
        f.keep();
        CHECK(f.close());
        FoundFile found;
        CHECK(find_one(apath, wpath, &found));
        CHECK(found.size == 5);
        CHECK(found.raw_mtime == ft);
        CHECK(times_equal(found.mtime, t));
        CHECK(found.wide_name[0] != 0);
        CHECK(wide_length(found.wide_name) == wide_length(wpath));
        CHECK(std::memcmp(found.wide_name, wpath, 2 * wide_length(wpath)) == 0);
        CHECK(set_attributes(apath, wpath, kAttrReadOnly));
        CHECK(get_attributes(apath, wpath) & kAttrReadOnly);
        CHECK(clear_attributes(apath, wpath));
        CHECK(!(get_attributes(apath, wpath) & kAttrReadOnly));
        CalendarTime d = t; d.year = 2001;
        set_dir_times(adir, wdir, &d, nullptr, nullptr);
        CHECK(find_one(adir, wdir, &found) && found.is_dir && found.mtime.year == 2001);
    }
    // ASCII names through the ANSI calls.
    char a2[kNameCap];
    std::snprintf(a2, sizeof a2, "%s\\plain\\x.dat", base);
    make_path(a2, nullptr, true);
    { DiskFile f; CHECK(f.create(a2, nullptr)); CHECK(f.write("abc", 3)); f.keep(); CHECK(f.close()); }
    CHECK(make_dir(base, nullptr, 0) == 1);
    char bad[kNameCap];
    std::snprintf(bad, sizeof bad, "%s\\missing\\x", base);
    CHECK(make_dir(bad, nullptr, 0) == 2);
    DirScanner scan;
    char mask[kNameCap];
    std::snprintf(mask, sizeof mask, "%s\\*", base);
    scan.set_mask(mask);
    FoundFile f;
    int n = 0;
    while (scan.next(&f)) { n++; std::printf("found %s dir=%d wide=%d\n", f.name, f.is_dir, f.wide_name[0] != 0); }
    CHECK(n == 2);
    char full[kNameCap];
    full_path_name("a\\..\\b", full);
    char cwd[kNameCap];
    get_current_dir(cwd);
    std::printf("full=%s cwd=%s\n", full, cwd);
    CHECK(std::strncmp(full, cwd, std::strlen(cwd)) == 0);
    CHECK(compare_nocase("ReadMe.TXT", "readme.txt") == 0);
    CHECK(compare_nocase("a", "b") < 0);
    CHECK(compare_nocase_n("DIR\\x", "dir", 3) == 0);
    CHECK(wildcard_match("*.TXT", "a.txt", false));
    char oem[16] = "\x80\x81";
    char ansi[16];
    oem_to_ansi(oem, ansi, 16);
    std::printf("oem->ansi %02x %02x\n", (unsigned char)ansi[0], (unsigned char)ansi[1]);
    // Read-only files and folders do not stop delete_tree.
    CHECK(set_attributes(a2, nullptr, kAttrReadOnly));
    char plain[kNameCap];
    std::snprintf(plain, sizeof plain, "%s\\plain", base);
    CHECK(set_attributes(plain, nullptr, kAttrReadOnly | kAttrDirectory));
    long_paths(base);
    CHECK(delete_tree(base, wbase));
    CHECK(!file_exists(base, wbase));
    DiskFile rd;
    CHECK(!rd.open("Z:\\no\\such\\file", nullptr));

    // The file handle calls: positions, negative offsets, truncation.
    char fname[kNameCap];
    std::snprintf(fname, sizeof fname, "%svoksmoke_file%u", tmp, (unsigned)os::tick_count());
    {
        DiskFile w;
        CHECK(w.create(fname, nullptr));
        CHECK(w.write("0123456789", 10));
        CHECK(w.length() == 10);
        CHECK(w.tell() == 10);
        CHECK(w.seek(-4, os::SeekOrigin::End) && w.tell() == 6);
        CHECK(w.seek(-2, os::SeekOrigin::Current) && w.tell() == 4);
        CHECK(w.truncate());
        CHECK(w.length() == 4);
        w.preallocate(100);
        CHECK(w.length() == 100 && w.tell() == 0);
        char buf[8] = {};
        CHECK(w.read(buf, 4) == 4 && std::memcmp(buf, "0123", 4) == 0);
        CHECK(w.seek(100) && w.read_byte() == 0 && w.read(buf, 8) == 0);
        CHECK(!w.is_device());
        w.keep();
        CHECK(w.close());
    }
    {
        DiskFile again;
        CHECK(again.open(fname, nullptr));
        CHECK(again.length() == 100);
        again.close();
        CHECK(again.close_count() == 1);
        DiskFile gone;
        CHECK(gone.create(fname, nullptr));  // created and not kept: deleted on destruction
    }
    CHECK(!file_exists(fname, nullptr));

    // Process calls.
    CHECK(os::set_env("sfxname", "C:\\x\\setup.exe"));
    char env[8];
    CHECK(os::get_env("sfxname", env, sizeof env) && std::strcmp(env, "C:\\x\\se") == 0);
    CHECK(os::set_env("voksmoke_empty", ""));
    CHECK(os::get_env("voksmoke_empty", env, sizeof env) && env[0] == 0);
    CHECK(!os::get_env("voksmoke_not_set", env, sizeof env));
    char self[kNameCap];
    CHECK(os::module_path(self, kNameCap) && ext_is(self, "exe"));
    CHECK(os::command_line() && os::command_line()[0]);
    uint32_t t0 = os::tick_count();
    CHECK(os::tick_count() - t0 < 10000);
    std::printf("%s (%d checks, %d failures)\n", fails ? "FAILED" : "OK", checks, fails);
    return fails != 0 ? 1 : 0;
}
