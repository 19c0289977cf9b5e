// The archiver as its user meets it: the real build/vok run over good and bad
// archives. For every command that reads an archive (x, e, t, l) and every
// input: the exit code, the whole of standard error, the closing line on
// standard output, and that -q silences standard output but no error.
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "crypt/file_decryptor.h"
#include "pack/crypt_writer.h"
#include "support/independent_reader.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using namespace vok::test;

const char kVok[] = VOK_BINARY_DIR "/vok";

struct VokRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

// Runs vok with `args` (no terminal: standard input is /dev/null).
VokRun run_vok(const TempDir& dir, const std::vector<std::string>& args) {
    std::string cmd = quoted(kVok);
    for (const std::string& a : args) cmd.append(" ").append(quoted(a));
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    cmd.append(" </dev/null >").append(quoted(out.string())).append(" 2>").append(quoted(err.string()));
    int status = std::system(cmd.c_str());
    VokRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string last_line(const std::string& text) {
    std::vector<std::string> lines = lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

// The closing line: x, e and t end with it; l's last line, the totals, ends
// with it after the sizes.
bool closes_with(const std::string& text, const std::string& closing, bool list) {
    std::string last = last_line(text);
    if (!list) return last == closing;
    return last.size() > closing.size() + 2 &&
           last.compare(last.size() - closing.size() - 2, std::string::npos, "  " + closing) == 0;
}

// Bytes that do not compress, the same in every run.
std::string noise(size_t n) {
    std::string s(n, 0);
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The archives and files of the table, made once with `vok a`.
class VokCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const TempDir& d = *dir_;
        write_file(d / "src/small.txt", "hello\n");
        write_file(d / "src/big.bin", noise(200000));
        write_file(d / "one/big.bin", noise(200000));
        auto add = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"a", "-q", "-m0"});
            VokRun r = run_vok(d, args);
            ASSERT_EQ(r.code, 0) << r.err;
        };
        add({(d / "good.vok").string(), (d / "src/small.txt").string(), (d / "src/big.bin").string()});
        add({"-pSECRET", (d / "data-pw.vok").string(), (d / "src/small.txt").string(), (d / "src/big.bin").string()});
        add({"-hpSECRET", (d / "head-pw.vok").string(), (d / "src/small.txt").string()});
        add({(d / "one.vok").string(), (d / "one/big.bin").string()});
        std::string one = read_file(d / "one.vok");
        // Cut in the middle of the only entry's data.
        write_file(d / "cut-in-entry.vok", one.substr(0, one.size() / 2));
        // The marker and a part of the archive block: damaged at its start.
        write_file(d / "cut-at-start.vok", one.substr(0, 10));
        write_file(d / "text.txt", "root:x:0:0:root:/root:/bin/sh\n");
        write_file(d / "junk.vok", noise(3000));
        write_file(d / "empty.vok", "");
        fs::create_directories(d / "folder.vok");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* VokCli::dir_ = nullptr;

// What one input gives. In the texts, ARCHIVE stands for the archive's path
// and VERB for "extracted" (x, e) or "tested OK" (t). -q keeps the code and
// the errors; it silences x, e and t on standard output, not l's listing.
struct Expected {
    int code;
    std::vector<std::string> errors;  // the whole of standard error, line by line
    std::string closing;              // the last line of standard output; "" for none
};

struct InputCase {
    const char* archive;
    const char* password;  // a -p option, or ""
    Expected extract;      // x, e and t
    Expected list;         // l
};

const char kUnknown[] = "vok: ARCHIVE: The archive is either in unknown format or damaged";

const InputCase kInputs[] = {
    {"good.vok", "", {0, {}, "2 of 2 entries VERB, 0 failed"}, {0, {}, "2 entries"}},
    {"one.vok", "", {0, {}, "1 of 1 entry VERB, 0 failed"}, {0, {}, "1 entry"}},
    {"text.txt", "", {2, {kUnknown}, ""}, {2, {kUnknown}, ""}},
    // A .vok name takes another path through the extraction: the same answer.
    {"junk.vok", "", {2, {kUnknown}, ""}, {2, {kUnknown}, ""}},
    {"empty.vok", "", {2, {kUnknown}, ""}, {2, {kUnknown}, ""}},
    {"cut-at-start.vok", "",
     {2, {"vok: ARCHIVE: Unexpected end of archive", kUnknown}, ""},
     {2, {"vok: ARCHIVE: Unexpected end of archive", kUnknown}, ""}},
    // The entry fails its check (its output is deleted); the code stays 3.
    {"cut-in-entry.vok", "",
     {3, {"vok: ARCHIVE: CRC failed in big.bin", "vok: ARCHIVE: Unexpected end of archive"},
      "0 of 1 entry VERB, 1 failed"},
     {1, {"vok: ARCHIVE: Unexpected end of archive"}, "1 entry"}},
    // Only the data is encrypted: the names list without the password.
    {"data-pw.vok", "-pWRONG",
     {3,
      {"vok: ARCHIVE: CRC failed in the encrypted file small.txt (wrong password ?)",
       "vok: ARCHIVE: CRC failed in the encrypted file big.bin (wrong password ?)"},
      "0 of 2 entries VERB, 2 failed"},
     {0, {}, "2 entries"}},
    {"data-pw.vok", "-pSECRET", {0, {}, "2 of 2 entries VERB, 0 failed"}, {0, {}, "2 entries"}},
    {"head-pw.vok", "-pWRONG",
     {3, {"vok: ARCHIVE: CRC failed in the encrypted file ARCHIVE (wrong password ?)", kUnknown}, ""},
     {3, {"vok: ARCHIVE: CRC failed in the encrypted file ARCHIVE (wrong password ?)", kUnknown}, ""}},
    {"head-pw.vok", "-pSECRET", {0, {}, "1 of 1 entry VERB, 0 failed"}, {0, {}, "1 entry"}},
    {"missing.vok", "", {6, {"vok: ARCHIVE: Cannot open ARCHIVE"}, ""}, {6, {"vok: ARCHIVE: Cannot open ARCHIVE"}, ""}},
    {"folder.vok", "", {6, {"vok: ARCHIVE: Cannot open ARCHIVE"}, ""}, {6, {"vok: ARCHIVE: Cannot open ARCHIVE"}, ""}},
};

TEST_F(VokCli, EveryCommandOverEveryInputSaysTheSameTruth) {
    const TempDir& d = *dir_;
    const char* commands[] = {"x", "e", "t", "l"};
    int n = 0;
    for (const InputCase& c : kInputs) {
        std::string archive = (d / c.archive).string();
        for (const char* command : commands) {
            const Expected& want = command[0] == 'l' ? c.list : c.extract;
            const char* verb = command[0] == 't' ? "tested OK" : "extracted";
            std::vector<std::string> errors;
            for (const std::string& e : want.errors) errors.push_back(replaced(e, "ARCHIVE", archive));
            std::string closing = replaced(want.closing, "VERB", verb);
            for (bool quiet : {false, true}) {
                SCOPED_TRACE(std::string("vok ") + command + (quiet ? " -q " : " ") + c.password + " " + c.archive);
                std::vector<std::string> args = {command};
                if (quiet) args.push_back("-q");
                if (c.password[0]) args.push_back(c.password);
                if (command[0] == 'x' || command[0] == 'e')
                    args.insert(args.end(), {"-y", "-o", (d / ("out" + std::to_string(n++))).string()});
                args.push_back(archive);
                VokRun r = run_vok(d, args);
                EXPECT_EQ(r.code, want.code);
                EXPECT_EQ(lines_of(r.err), errors);
                bool list = command[0] == 'l';
                if (closing.empty() || (quiet && !list))
                    EXPECT_EQ(r.out, "");
                else
                    EXPECT_TRUE(closes_with(r.out, closing, list)) << r.out;
            }
        }
    }
}

// A copy of an archive written with -hp whose first header (a file's) is
// changed by `damage` in the clear and encrypted again under the same
// password and salt, so the reader decrypts exactly the damaged header.
std::string with_damaged_encrypted_header(const std::string& archive, const char* password,
                                          void (*damage)(uint8_t* header)) {
    std::string a = archive;
    auto* b = reinterpret_cast<uint8_t*>(a.data());
    // The marker, then the archive block: its flags at 3, its size at 5 and,
    // when its flags say so, the crypt version behind its fixed fields.
    const size_t block = fmt::kMarkerSize;
    const unsigned flags = b[block + 3] | b[block + 4] << 8;
    const size_t first = block + (b[block + 5] | b[block + 6] << 8);
    const unsigned crypt_version = (flags & fmt::kArcHasCryptVersion) ? b[block + fmt::kArchiveBlockSize] : 0;
    uint8_t* salt = b + first;
    uint8_t* header = salt + kSaltSize;
    FileDecryptor dec;
    if (!set_header_decryption(dec, password, salt, crypt_version)) return {};
    dec.decrypt_blocks(header, 16);
    const size_t padded = FileEncryptor::padded_size(header[5] | header[6] << 8);
    dec.decrypt_blocks(header + 16, padded - 16);
    if (header[2] != fmt::file_entry) return {};  // not the file header this is meant for
    damage(header);
    FileEncryptor enc;
    if (!enc.init(password, salt, crypt_version)) return {};
    enc.encrypt_blocks(header, padded);
    return a;
}

// With headers encrypted, a header that does not decrypt to a sound one is
// what a wrong password gives, whatever its bytes happen to say: one line
// for it, never a file name made of those bytes (a wrong password turns the
// first header into a file's, with a name of random bytes, about once in
// 128 tries). The right password over a damaged header says the same.
TEST_F(VokCli, AnEncryptedHeaderThatDoesNotDecryptIsReportedOnce) {
    const TempDir& d = *dir_;
    struct Case {
        const char* what;
        void (*damage)(uint8_t* header);
    };
    const Case cases[] = {
        {"the checksum of a file header", [](uint8_t* h) { h[0] ^= 0x5A; }},
        {"a header size below the common header", [](uint8_t* h) { h[5] = 3, h[6] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = with_damaged_encrypted_header(read_file(d / "head-pw.vok"), "SECRET", c.damage);
        ASSERT_FALSE(damaged.empty()) << "head-pw.vok does not start as this test reads it";
        const fs::path archive = d / "head-damaged.vok";
        write_file(archive, damaged);
        const std::vector<std::string> errors = {
            "vok: " + archive.string() + ": CRC failed in the encrypted file " + archive.string() +
                " (wrong password ?)",
            replaced(kUnknown, "ARCHIVE", archive.string())};
        for (const char* command : {"t", "l", "x"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = {command, "-q", "-pSECRET"};
            if (command[0] == 'x') args.insert(args.end(), {"-y", "-o", (d / "out-damaged").string()});
            args.push_back(archive.string());
            VokRun r = run_vok(d, args);
            EXPECT_EQ(r.code, 3);
            EXPECT_EQ(lines_of(r.err), errors);
        }
    }
}

// What the closing line counts is what is on the disk.
TEST_F(VokCli, ExtractionWritesWhatItCountsAndDeletesWhatFailed) {
    const TempDir& d = *dir_;
    fs::path good = d / "count-good", cut = d / "count-cut";
    VokRun r = run_vok(d, {"x", "-o", good.string(), (d / "good.vok").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(good / "small.txt"), "hello\n");
    EXPECT_EQ(read_file(good / "big.bin"), noise(200000));

    r = run_vok(d, {"x", "-o", cut.string(), (d / "cut-in-entry.vok").string()});
    ASSERT_EQ(r.code, 3) << r.err;
    EXPECT_FALSE(fs::exists(cut / "big.bin"));
}

// Existing files: without a switch and without a terminal to ask, kept and
// said once; -o- keeps them quietly; -o+ and -y replace them. Nothing
// extracted at all is the warning 1, as in the module. -o+ and -o- are not
// the output folder "+" or "-".
TEST_F(VokCli, KeptFilesAreCountedApart) {
    const TempDir& d = *dir_;
    fs::path out = d / "kept";
    std::string archive = (d / "good.vok").string();
    const std::string note =
        "vok: existing files are kept: there is no terminal to ask (-o+ replaces them, -o- keeps them quietly)\n";
    write_file(out / "small.txt", "older\n");
    struct Step {
        const char* flag;  // "" for none
        int code;
        const char* closing;
        const char* small;
        bool noted;
    } steps[] = {
        {"", 0, "1 of 2 entries extracted, 0 failed, 1 kept", "older\n", true},
        {"", 1, "0 of 2 entries extracted, 0 failed, 2 kept", "older\n", true},
        {"-o-", 1, "0 of 2 entries extracted, 0 failed, 2 kept", "older\n", false},
        {"-o+", 0, "2 of 2 entries extracted, 0 failed", "hello\n", false},
        {"-y", 0, "2 of 2 entries extracted, 0 failed", "hello\n", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.flag) + " " + s.closing);
        if (s.small == std::string("hello\n")) write_file(out / "small.txt", "older\n");
        std::vector<std::string> args = {"x", "-o", out.string(), archive};
        if (*s.flag) args.insert(args.begin() + 1, s.flag);
        VokRun r = run_vok(d, args);
        EXPECT_EQ(r.code, s.code) << r.err;
        EXPECT_EQ(r.err, s.noted ? note : "");
        EXPECT_EQ(last_line(r.out), s.closing);
        EXPECT_EQ(read_file(out / "small.txt"), s.small);
    }
    EXPECT_FALSE(fs::exists("+"));
    EXPECT_FALSE(fs::exists("-"));
}

// x makes folders and counts them; e and t pass them over.
TEST_F(VokCli, FoldersCountOnlyWhereTheyAreMade) {
    const TempDir& d = *dir_;
    write_file(d / "tree/top/sub/a.txt", "a\n");
    fs::path archive = d / "tree.vok";
    VokRun r = run_vok(d, {"a", "-q", archive.string(), (d / "tree/top").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    struct Case {
        const char* command;
        const char* closing;
    } cases[] = {
        {"x", "3 of 3 entries extracted, 0 failed"},
        {"e", "1 of 1 entry extracted, 0 failed"},
        {"t", "1 of 1 entry tested OK, 0 failed"},
        {"l", "3 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> args = {c.command, archive.string()};
        if (c.command[0] != 't' && c.command[0] != 'l')
            args.insert(args.begin() + 1, {"-o", (d / (std::string("tree-") + c.command)).string()});
        r = run_vok(d, args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(closes_with(r.out, c.closing, c.command[0] == 'l')) << r.out;
    }
}

// sfx refuses what l, x, e and t refuse, with the same line and code.
TEST_F(VokCli, SfxRefusesWhatIsNotAnArchiveLikeTheOthers) {
    const TempDir& d = *dir_;
    std::string archive = (d / "text.txt").string();
    VokRun r = run_vok(d, {"sfx", "-q", archive, (d / "text-setup").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, replaced(std::string(kUnknown) + "\n", "ARCHIVE", archive));
    EXPECT_FALSE(fs::exists(d / "text-setup"));
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// An entry whose name is near the 1023-character limit keeps its whole name
// under an output folder whose own name is long, and a relative archive name
// still works when the output folder becomes the current one.
TEST(VokCliNames, LongNamesKeepTheirLengthUnderAnOutputFolder) {
    TempDir d;
    std::string rel;
    for (int i = 0; i < 4; i++) rel += (i ? "/" : "") + std::string(240, static_cast<char>('a' + i));
    rel += "/f.txt";  // 4 * 240 + 3 + 6 = 969 characters
    write_file(d / "src" / rel, "long");
    VokRun r = run_vok(d, {"a", "-q", (d / "long.vok").string(), (d / "src" / rel.substr(0, 240)).string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path out = d / std::string(200, 'o') / std::string(200, 'p');
    std::string cmd = "cd " + d.str() + " && " + quoted(kVok) + " x -q -o " + quoted(out.string()) +
                      " long.vok </dev/null >/dev/null 2>" + quoted((d / "err.txt").string());
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(d / "err.txt");
    EXPECT_EQ(read_file(out / rel), "long");
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// Modes survive `vok a` on Linux and come back from `vok x` and from the
// Linux module; links are not archived (one warning, exit code 1) and never
// followed out of the tree.
TEST(VokCliModes, ModesSurviveTheTrip) {
    TempDir d;
    struct Case {
        const char* name;
        bool folder;
        unsigned mode;
    };
    const Case cases[] = {
        {"tree/run.sh", false, 0755}, {"tree/text.txt", false, 0644}, {"tree/secret", false, 0600},
        {"tree/read-only", false, 0444}, {"tree/private", true, 0700},
    };
    for (const Case& c : cases) {
        if (c.folder)
            fs::create_directories(d / c.name);
        else
            write_file(d / c.name, c.name);
    }
    for (const Case& c : cases) chmod((d / c.name).c_str(), c.mode);
    fs::create_symlink("/etc/passwd", d / "tree" / "outside");

    VokRun r = run_vok(d, {"a", "-q", (d / "modes.vok").string(), (d / "tree").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("skipping"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("outside"), std::string::npos) << r.err;

    r = run_vok(d, {"x", "-q", "-o", (d / "by-vok").string(), (d / "modes.vok").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<const char*> wheres = {"by-vok"};
    // A sanitizer build's module is too large to find an archive behind it;
    // the module half runs in the plain build.
    const std::string module = std::string(VOK_BINARY_DIR) + "/vok-sfx";
    if (fs::file_size(module) < 512 * 1024 - 64) {
        r = run_vok(d, {"sfx", "-q", "--module", module, (d / "modes.vok").string(), (d / "setup").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        fs::create_directories(d / "by-module");
        std::string cmd = "cd " + quoted((d / "by-module").string()) + " && " + quoted((d / "setup").string()) +
                          " -s </dev/null >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        wheres.push_back("by-module");
    } else {
        std::printf("note: %s is a sanitizer build, too large to join: only vok x is checked here\n",
                    module.c_str());
    }

    const mode_t mask = umask(0);
    umask(mask);
    for (const char* where : wheres) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(where) + "/" + c.name);
            struct stat st;
            ASSERT_EQ(lstat((d / where / c.name).c_str(), &st), 0);
            EXPECT_EQ(S_ISDIR(st.st_mode), c.folder);
            EXPECT_EQ(st.st_mode & 07777, c.mode & ~mask);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(d / where / "tree" / "outside")));
    }
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// -v SIZE in its spellings: the volumes made and their limit; sizes that are
// not sizes are refused before anything is written.
TEST(VokCliVolumes, SizeOptionAndTheVolumesMade) {
    TempDir dir;
    write_file(dir / "src" / "noise.bin", noise(300000));
    write_file(dir / "src" / "small.txt", "small");
    const struct {
        std::vector<std::string> option;
        int code;
        uint64_t limit;     // 0: nothing written
        const char* first;  // the first volume's name
    } cases[] = {
        {{"-v100k"}, 0, 102400, "set.part1.vok"},
        {{"-v", "100K"}, 0, 102400, "set.part1.vok"},
        {{"-v", "100000"}, 0, 100000, "set.part1.vok"},
        {{"-vn", "-v100k"}, 0, 102400, "set.vok"},
        {{"-v0"}, 2, 0, nullptr},
        {{"-v10x"}, 2, 0, nullptr},
        {{"-v63"}, 2, 0, nullptr},
        {{"-v"}, 2, 0, nullptr},
        {{"-v", "99999999999999999999g"}, 2, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option[0] + (c.option.size() > 1 ? " " + c.option[1] : ""));
        fs::remove_all(dir / "v");
        fs::create_directories(dir / "v");
        std::vector<std::string> args = {"a", "-q", "-m0"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.push_back((dir / "v" / "set.vok").string());
        args.push_back((dir / "src").string());
        VokRun r = run_vok(dir, args);
        EXPECT_EQ(r.code, c.code) << r.err;
        size_t files = 0;
        for (const auto& f : fs::directory_iterator(dir / "v")) {
            files++;
            EXPECT_LE(fs::file_size(f.path()), c.limit) << f.path();
        }
        if (!c.first) {
            EXPECT_EQ(files, 0u);
            EXPECT_NE(r.err.find("-v takes a size"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_GE(files, 3u);
        // l lists every entry once, continuations adding only their packed size.
        VokRun l = run_vok(dir, {"l", (dir / "v" / c.first).string()});
        EXPECT_EQ(l.code, 0) << l.err;
        EXPECT_TRUE(closes_with(l.out, "3 entries", true)) << l.out;
        EXPECT_NE(last_line(l.out).find("300005"), std::string::npos) << l.out;
        VokRun t = run_vok(dir, {"t", (dir / "v" / c.first).string()});
        EXPECT_EQ(t.code, 0) << t.err;
    }
}

// Every file below `root` with its content, by relative path.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back({fs::relative(e.path(), root).string(), read_file(e.path())});
    std::sort(files.begin(), files.end());
    return files;
}

// vok a -mt N: the archive is the same byte for byte whatever N, solid or
// not, at a fast and the best level. The inputs mix text of two kinds (the
// model's and LZ's runs in a solid stream), binary data, data that does not
// compress (stored, also inside a solid archive: the separate reader checks
// its data against its CRC) and an empty file.
// A 16-bit mono sound: a slow tone with a little noise (filters predict it).
std::string wav_sound(uint32_t frames, uint32_t seed) {
    std::string w = "RIFF----WAVEfmt ";
    auto put32 = [&](uint32_t v) { for (int k = 0; k < 4; k++) w.push_back(char(v >> (8 * k))); };
    auto put16 = [&](uint32_t v) { for (int k = 0; k < 2; k++) w.push_back(char(v >> (8 * k))); };
    put32(16);
    put16(1);
    put16(1);
    put32(22050);
    put32(44100);
    put16(2);
    put16(16);
    w += "data";
    put32(frames * 2);
    uint32_t x = seed;
    for (uint32_t i = 0; i < frames; i++) {
        x = x * 1103515245u + 12345u;
        put16(uint32_t(int32_t(8000 * std::sin(i * 0.01 + seed)) + int32_t((x >> 16) % 64) - 32));
    }
    uint32_t riff = uint32_t(w.size() - 8);
    for (int k = 0; k < 4; k++) w[4 + k] = char(riff >> (8 * k));
    return w;
}

TEST(VokCliThreads, SameArchiveForEveryThreadCount) {
    TempDir d;
    std::string prose, table;
    for (int i = 0; i < 2000; i++) prose += "the archive keeps line " + std::to_string(i * 7 % 1009) + " of the text\n";
    for (int i = 0; i < 1500; i++) table += "<row id=\"" + std::to_string(i) + "\"><cell>" + std::to_string(i * i) + "</cell></row>\n";
    std::string binary;
    for (int i = 0; i < 80000; i++) binary.push_back(static_cast<char>(i % 251 < 200 ? (i * 13) % 7 : i % 256));
    write_file(d / "src/a.txt", prose);
    write_file(d / "src/b.txt", prose.substr(1000) + "tail\n");
    write_file(d / "src/data.xml", table);
    write_file(d / "src/prog.bin", binary);
    write_file(d / "src/sub/noise.jpg", noise(60000));
    write_file(d / "src/sub/empty.txt", "");
    write_file(d / "src/sound/a.wav", wav_sound(60000, 1));  // a run of filtered sound
    write_file(d / "src/sound/b.wav", wav_sound(40000, 2));
    // A run of text longer than the trial's sample: -m5 codes it whole with
    // the model while planning, and the stream keeps that coding.
    std::string book;
    static const char* const kWords[] = {"the", "archive", "keeps", "every", "line", "of", "text", "and", "its", "name"};
    for (uint32_t x = 3; book.size() < 700000;) {
        x = x * 1103515245u + 12345u;
        book += kWords[(x >> 16) % 10];
        book += (x >> 8) % 13 ? " " : ".\n";
    }
    write_file(d / "src/book.txt", book);
    const std::string src = (d / "src").string();
    for (std::string level : {"-m1", "-m5"}) {
        for (bool solid : {false, true}) {
            std::string first;
            for (const char* threads : {"1", "2", "7"}) {
                std::string base = level;
                base.append(solid ? "s" : "n").append(threads).append(".vok");
                std::string name = (d / base).string();
                std::vector<std::string> args = {"a", "-q", level, "-mt", threads, name, src};
                if (solid) args.insert(args.begin() + 2, "-s");
                VokRun r = run_vok(d, args);
                ASSERT_EQ(r.code, 0) << r.err;
                std::string bytes = read_file(name);
                if (first.empty()) {
                    first = bytes;
                    VokRun t = run_vok(d, {"t", name});
                    EXPECT_EQ(t.code, 0) << t.err << t.out;
                    int rc = -1;
                    std::string json = run_python_reader(name, &rc);
                    EXPECT_EQ(rc, 0) << json;
                    size_t at = json.find("noise.jpg");
                    ASSERT_NE(at, std::string::npos) << json;
                    size_t from = json.rfind('\n', at);
                    from = from == std::string::npos ? 0 : from + 1;
                    std::string line = json.substr(from, json.find('\n', at) - from);
                    EXPECT_NE(line.find("\"data_crc_ok\": true"), std::string::npos) << "stored? " << line;
                } else {
                    EXPECT_TRUE(bytes == first) << level << (solid ? " -s" : "") << " -mt " << threads;
                }
            }
        }
    }
}

// The packed size `vok l` lists for the entry whose name ends with `name`
// (0 when absent).
uint64_t listed_packed_size(const TempDir& d, const std::string& archive, const std::string& name) {
    VokRun l = run_vok(d, {"l", archive});
    for (const std::string& line : lines_of(l.out)) {
        if (line.size() < name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0) continue;
        std::istringstream in(line);
        uint64_t size = 0, packed = 0;
        if (in >> size >> packed) return packed;
    }
    return 0;
}

// -m5 tries the model on the first MiB of a file and, where it wins, goes on
// from that trial rather than coding the file again: a text longer than the
// sample comes out as the model alone codes it (-mc, the same race between
// its orders); both archives, and one of a sound file longer than the
// sample (its filters apply), test good, also with the separate reader.
TEST(VokCliModel, TheTrialIsTheFirstBlockOfTheModelsCoding) {
    TempDir d;
    std::string book;
    static const char* const kWords[] = {"a", "model", "codes", "the", "first", "block", "then", "goes", "on", "to",
                                         "end", "of", "this", "long", "text", "file"};
    for (uint32_t x = 7; book.size() < (size_t(1) << 20) + 300000;) {
        x = x * 1103515245u + 12345u;
        book += kWords[(x >> 16) % 16];
        book += (x >> 8) % 11 ? " " : ".\n";
    }
    write_file(d / "src/book.txt", book);
    write_file(d / "snd/long.wav", wav_sound(600000, 1));
    const std::string best = (d / "best.vok").string(), model = (d / "model.vok").string();
    ASSERT_EQ(run_vok(d, {"a", "-q", "-m5", best, (d / "src").string()}).code, 0);
    ASSERT_EQ(run_vok(d, {"a", "-q", "-mc", model, (d / "src").string()}).code, 0);
    uint64_t best_size = listed_packed_size(d, best, "book.txt");
    ASSERT_GT(best_size, 0u);
    EXPECT_LT(best_size, book.size() / 3) << "the model codes the text";
    EXPECT_EQ(best_size, listed_packed_size(d, model, "book.txt"));
    const std::string sound = (d / "sound.vok").string();
    ASSERT_EQ(run_vok(d, {"a", "-q", "-m5", sound, (d / "snd").string()}).code, 0);
    for (const std::string& archive : {best, sound}) {
        VokRun t = run_vok(d, {"t", archive});
        EXPECT_EQ(t.code, 0) << t.err << t.out;
        int rc = -1;
        std::string json = run_python_reader(archive, &rc);
        EXPECT_EQ(rc, 0) << json;
        EXPECT_EQ(json.find("\"data_crc_ok\": false"), std::string::npos) << json;
    }
}

// The "flags" of the entry named `name` in the separate reader's JSON lines
// (-1 when absent).
long json_flags(const std::string& json, const std::string& name) {
    size_t at = json.find("\"" + name + "\"");
    if (at == std::string::npos) return -1;
    size_t from = json.rfind('\n', at);
    from = from == std::string::npos ? 0 : from + 1;
    size_t f = json.find("\"flags\": ", from);
    if (f == std::string::npos || f > json.find('\n', at)) return -1;
    return std::strtol(json.c_str() + f + 10, nullptr, 10);
}

// A large solid stream is made of two parts, coded at once; the second
// starts with a file that is not solid. Still the same archive for every
// thread count, and it tests good.
TEST(VokCliThreads, SolidStreamInTwoParts) {
    TempDir d;
    const size_t kNine = size_t(9) << 20;
    std::string big(kNine, 0);
    uint32_t x = 7;
    for (size_t i = 0; i < big.size(); i++) {
        x = x * 1103515245u + 12345u;
        big[i] = static_cast<char>((x >> 24) & 0x0F);
    }
    write_file(d / "src/one.bin", big);
    std::reverse(big.begin(), big.end());
    write_file(d / "src/two.bin", big);
    std::string last;
    for (int i = 0; i < 200; i++) last += "the stream's last file\n";
    write_file(d / "src/three.txt", last);
    std::string first;
    for (const char* threads : {"1", "7"}) {
        std::string name = (d / (std::string(threads) + ".vok")).string();
        VokRun r = run_vok(d, {"a", "-q", "-s", "-m1", "-mt", threads, name, (d / "src").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        if (first.empty()) {
            first = read_file(name);
            VokRun t = run_vok(d, {"t", name});
            EXPECT_EQ(t.code, 0) << t.err << t.out;
            int rc = -1;
            std::string json = run_python_reader(name, &rc);
            EXPECT_EQ(rc, 0) << json;
            const long kSolidFlag = 0x10;
            EXPECT_EQ(json_flags(json, "src\\\\one.bin") & kSolidFlag, 0) << json;
            EXPECT_EQ(json_flags(json, "src\\\\two.bin") & kSolidFlag, 0) << json;
            EXPECT_EQ(json_flags(json, "src\\\\three.txt") & kSolidFlag, kSolidFlag) << json;
        } else {
            EXPECT_TRUE(read_file(name) == first) << "-mt " << threads;
        }
    }
}

// With -p every file gets a fresh random salt, so two runs never give the
// same bytes: -mt 1 and -mt 7 give the same entries with the same sizes,
// and the same files out.
TEST(VokCliThreads, EncryptedArchivesAgreeInLayoutAndContent) {
    TempDir d;
    std::string text;
    for (int i = 0; i < 3000; i++) text += "entry " + std::to_string(i % 313) + " in a locked archive\n";
    write_file(d / "src/one.txt", text);
    write_file(d / "src/two.dat", noise(40000));
    write_file(d / "src/three.txt", text.substr(500));
    std::string listing[2];
    std::vector<std::pair<std::string, std::string>> trees[2];
    const char* threads[2] = {"1", "7"};
    for (int k = 0; k < 2; k++) {
        std::string name = (d / (std::string(threads[k]) + ".vok")).string();
        VokRun r = run_vok(d, {"a", "-q", "-s", "-m5", "-pkey", "-mt", threads[k], name, (d / "src").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        VokRun l = run_vok(d, {"l", "-pkey", name});
        ASSERT_EQ(l.code, 0) << l.err;
        listing[k] = l.out;
        fs::path out = d / ("out" + std::string(threads[k]));
        VokRun x = run_vok(d, {"x", "-pkey", "-o", out.string(), name});
        ASSERT_EQ(x.code, 0) << x.err;
        trees[k] = tree_of(out);
    }
    EXPECT_EQ(listing[0], listing[1]);
    ASSERT_EQ(trees[0].size(), 3u);
    EXPECT_TRUE(trees[0] == trees[1]);
    EXPECT_EQ(trees[0][0].second, text);
}

TEST(VokCliThreads, ThreadCountMustBeAPositiveNumber) {
    TempDir d;
    write_file(d / "f.txt", "x");
    for (std::vector<std::string> bad : {std::vector<std::string>{"-mt", "0"}, {"-mtx"}, {"-mt", "257"}, {"-mt"}}) {
        std::vector<std::string> args = {"a"};
        args.insert(args.end(), bad.begin(), bad.end());
        if (bad.size() > 1 || bad[0] != "-mt") args.insert(args.end(), {(d / "a.vok").string(), (d / "f.txt").string()});
        VokRun r = run_vok(d, args);
        EXPECT_EQ(r.code, 2) << bad[0];
        EXPECT_NE(r.err.find("-mt takes a thread count 1..256"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d / "a.vok"));
    }
    VokRun ok = run_vok(d, {"a", "-q", "-mt3", (d / "a.vok").string(), (d / "f.txt").string()});
    EXPECT_EQ(ok.code, 0) << ok.err;
}

}  // namespace
}  // namespace vok
