// vok sfx and what may follow a self-extractor's archive. Code signing appends
// zero padding and a certificate table to the program; the reader stops only
// at an end block, so vok sfx must leave every archive it joins ending with
// one. Archives are built by hand from the format description
// (support/raw_archive.h), the expected end block too.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/raw_archive.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using namespace vok::test;

const std::string kVok = VOK_BINARY_DIR "/vok";
const std::string kModule = VOK_BINARY_DIR "/vok-sfx";

// The layout does not depend on the module: a small stand-in (a sanitizer
// build's module is too large to be joined at all).
std::string stand_in_module(const TempDir& dir) {
    std::string m(4000, 'M');
    write_file(dir / "module.bin", m);
    return m;
}

// Runs a command line (the temporary folder's names need no quoting); its
// exit code.
int run(const std::string& cmd) {
    int status = std::system((cmd + " </dev/null >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes stored_file(const std::string& name, const std::string& data, uint16_t flags = 0) {
    RawEntry e;
    e.flags = static_cast<uint16_t>(0x8000 | flags);
    e.name = bytes(name);
    e.data = bytes(data);
    return entry(e);
}

struct Case {
    const char* what;
    Bytes archive;
    const char* archive_name;
    const char* output_name;
    Bytes appended;  // what the output carries behind the archive
};

TEST(SfxEndBlock, AddedOnlyWhereTheChainEndsWithoutOne) {
    const Bytes head = [] { Bytes b = marker(); append(b, archive_block()); return b; }();
    auto with = [&](std::initializer_list<Bytes> parts) {
        Bytes b = head;
        for (const Bytes& p : parts) append(b, p);
        return b;
    };
    Bytes volume = marker();
    append(volume, archive_block(0x0001 | 0x0010 | 0x0100));  // first of numbered volumes
    append(volume, stored_file("split.bin", "the first part of a file", 0x0002));
    Bytes cut = with({stored_file("a.txt", "hello, world\n")});
    cut.resize(cut.size() - 3);
    Bytes encrypted = marker();
    append(encrypted, archive_block(0x0080));
    append(encrypted, Bytes(48, 0x5A));  // headers that cannot be read without the password

    const Case cases[] = {
        {"one file, no end block", with({stored_file("a.txt", "hello, world\n")}), "a.vok", "a-setup", end_block(0)},
        {"one file and its end block", with({stored_file("a.txt", "hello, world\n"), end_block(0)}), "b.vok",
         "b-setup", {}},
        {"nothing but the archive block", head, "c.vok", "c-setup", end_block(0)},
        {"a first volume whose last file goes on", volume, "set.part1.vok", "set.part1.exe", end_block(0x0001)},
        {"data cut short: left as it is", cut, "d.vok", "d-setup", {}},
        {"encrypted headers: left as they are", encrypted, "e.vok", "e-setup", {}},
    };
    TempDir dir;
    const std::string module = stand_in_module(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / c.archive_name, text(c.archive));
        ASSERT_EQ(run(kVok + " sfx -q --module " + (dir / "module.bin").string() + " " + (dir / c.archive_name).string() + " " +
                      (dir / c.output_name).string()),
                  0);
        EXPECT_EQ(read_file(dir / c.output_name), module + text(c.archive) + text(c.appended));
    }
}

// The appended end block is what lets the module and vok read past a
// signature: padding and a certificate-like table behind the archive.
TEST(SfxEndBlock, TrailingBytesBehindTheArchiveAreNotRead) {
    TempDir dir;
    Bytes archive = marker();
    append(archive, archive_block());
    append(archive, stored_file("a.txt", "hello, world\n"));
    write_file(dir / "a.vok", text(archive));
    std::string table(1536, '\0');
    for (size_t i = 0; i < table.size(); i++) table[i] = static_cast<char>((i * 131 + 7) >> 3);
    // Joins `module`, pads to a multiple of 8 and appends the table.
    auto signed_like = [&](const std::string& module, const std::string& name) {
        if (run(kVok + " sfx -q --module " + module + " " + (dir / "a.vok").string() + " " + (dir / name).string()))
            return false;
        std::string program = read_file(dir / name);
        program.append((8 - program.size() % 8) % 8, '\0');
        write_file(dir / name, program + table);
        fs::permissions(dir / name, fs::perms::owner_all);
        return true;
    };
    const std::string module = stand_in_module(dir);
    ASSERT_TRUE(signed_like((dir / "module.bin").string(), "stand-in"));
    EXPECT_EQ(run(kVok + " t " + (dir / "stand-in").string()), 0);
    if (fs::file_size(kModule) < 512 * 1024 - 64) {
        ASSERT_TRUE(signed_like(kModule, "setup"));
        fs::create_directories(dir / "out");
        EXPECT_EQ(run("cd " + (dir / "out").string() + " && " + (dir / "setup").string() + " -s"), 0);
        EXPECT_EQ(read_file(dir / "out" / "a.txt"), "hello, world\n");
    } else {
        std::printf("note: %s is a sanitizer build, too large to join: only vok t is checked here\n", kModule.c_str());
    }

    // The same bytes behind the archive as it came, without an end block, are
    // read as blocks (a damaged one, or one that runs past the end of the
    // file): what the added end block prevents.
    std::string bare = module + text(archive);
    bare.append((8 - bare.size() % 8) % 8, '\0');
    write_file(dir / "bare", bare + table);
    EXPECT_NE(run(kVok + " t " + (dir / "bare").string()), 0);
}

}  // namespace
}  // namespace vok
