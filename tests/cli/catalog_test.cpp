// The message catalog from the archiver's side: the template's keys, the
// shipped German translation, and `vok sfx --catalog` read back by the real
// Linux module.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;

// The build supplies this directory; it holds both the vok archiver and the vok-sfx module run
// below.
const std::string kBin = VOK_BINARY_DIR;
// The line that every catalog block starts with: it is the template's first line and also the
// first line of the block written behind the module.
const std::string kMarker = std::string("**") + "*messages**";

struct ShellRun {
    int code = -1;
    std::string out;
};

// Runs a shell command line in `dir`, standard output captured, standard error dropped.
ShellRun shell(const TempDir& dir, const std::string& cmd) {
    // Standard input comes from /dev/null, so no prompt can wait for input. Standard error goes to
    // dir/stderr, which later checks read, and each call overwrites that file.
    std::string full = "cd '" + dir.str() + "' && " + cmd + " </dev/null 2>" + (dir / "stderr").string();
    ShellRun r;
    FILE* p = popen(full.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reading until end of file lets the child finish before pclose waits for it.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    // A process killed by a signal gives -1, the same value as a popen that failed.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Undoes the catalog escapes \n, \r, \t, \" and \\; any other backslash, or one at the very end,
// is kept as it is along with the character after it.
std::string unescape(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[i + 1], r = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '"' || n == '\\' ? n : 0;
            if (r) {
                o += r;
                i++;
                continue;
            }
        }
        o += s[i];
    }
    return o;
}

// The key of a catalog entry is the CRC32 of the bytes, started from 0 and written as eight
// zero-padded lowercase hex digits.
std::string zlib_key(const std::string& bytes) {
    char k[9];
    std::snprintf(k, sizeof k, "%08lx", crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                               static_cast<uInt>(bytes.size())));
    return k;
}

struct Entry {
    std::string section;  // kind and context, as the section line names them
    std::string key, text;
    bool example;         // a commented example line
};

// A line starting with "# [" sets the section. Any other line, with or without a leading "# ", is
// an entry only if it has the form key="text"; 28968711="Close" yields key 28968711 and text
// Close, and every other line is ignored.
std::vector<Entry> entries_of(const std::string& catalog) {
    std::vector<Entry> v;
    std::istringstream in(catalog);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# [", 0) == 0) {
            // If the closing bracket is missing, the rest of the line becomes the section name.
            section = line.substr(3, line.find(']') - 3);
            continue;
        }
        bool example = line.rfind("# ", 0) == 0;
        std::string body = example ? line.substr(2) : line;
        // find_first_not_of returning 8 means the first eight characters are hex digits; a length
        // of 11 leaves room for the key, the equals sign and the quotes around an empty text.
        if (body.size() >= 11 && body[8] == '=' && body[9] == '"' && body.back() == '"' &&
            body.find_first_not_of("0123456789abcdef") == 8)
            v.push_back({section, body.substr(0, 8), unescape(body.substr(10, body.size() - 11)), example});
    }
    return v;
}

TEST(CatalogTemplate, EveryKeyIsTheCrcOfWhatItSays) {
    TempDir dir;
    ShellRun r = shell(dir, "'" + kBin + "/vok' sfx --catalog-template");
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.out.rfind(kMarker + "\n", 0), 0u) << "the marker line comes first";
    std::vector<Entry> entries = entries_of(r.out);
    std::map<std::string, int> per_section;
    // Real entries are keyed by the CRC of the section name followed by the text. The example
    // lines are the $LTR direction entry, keyed by the section plus LTR, and each dialog's scaling
    // entry, keyed by the section name alone.
    for (const Entry& e : entries) {
        if (!e.example) {
            EXPECT_EQ(e.key, zlib_key(e.section + e.text)) << e.section << " " << e.text;
            per_section[e.section]++;
        } else if (e.section == "$LTR") {
            EXPECT_EQ(e.key, zlib_key("$LTRLTR"));
            EXPECT_EQ(e.text, "RTL");
        } else {
            EXPECT_EQ(e.key, zlib_key(e.section)) << "scaling entry of " << e.section;  // empty text
            EXPECT_EQ(e.text, "100*100");
        }
    }
    // Ids 100 to 155 without 122 and 135..149: 40 string-table texts.
    EXPECT_EQ(per_section["s"], 40);
    EXPECT_EQ(per_section["$STARTDLG"], 6);
    EXPECT_EQ(per_section["$REPLACEFILEDLG"], 10);
    EXPECT_EQ(per_section.size(), 7u);  // s and six dialogs
    // Known answers from outside this code.
    EXPECT_NE(r.out.find("\n28968711=\"Close\"\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n# 50a17ae8=\"RTL\"\n"), std::string::npos);
    EXPECT_NE(r.out.find("=\"Errors encountered while performing the operation\\nLook at"), std::string::npos);
}

// Each template text must have a German entry that differs from it, except OK. The German file may
// not hold extra keys, since its map size must equal the number of template texts.
TEST(CatalogTemplate, ShippedGermanTranslatesEveryText) {
    TempDir dir;
    ShellRun r = shell(dir, "'" + kBin + "/vok' sfx --catalog-template");
    std::vector<Entry> english = entries_of(r.out);
    std::vector<Entry> german = entries_of(read_file(std::string(VOK_SOURCE_DIR) + "/examples/catalog-de.txt"));
    std::map<std::string, std::string> de;
    for (const Entry& e : german)
        if (!e.example) de[e.key] = e.text;
    size_t texts = 0;
    for (const Entry& e : english) {
        if (e.example) continue;
        texts++;
        auto it = de.find(e.key);
        ASSERT_NE(it, de.end()) << "not translated: " << e.text;
        if (e.text != "OK") {
            EXPECT_NE(it->second, e.text);
        }
        // The format directives stay, in the same order.
        auto directives = [](const std::string& s) {
            std::string d;
            // Each % is collected with the character after it, so "%s of %d" becomes "%s%d".
            for (size_t i = s.find('%'); i != std::string::npos; i = s.find('%', i + 1)) d += s.substr(i, 2);
            return d;
        };
        EXPECT_EQ(directives(it->second), directives(e.text)) << e.text;
    }
    EXPECT_EQ(de.size(), texts);
}

// A sanitizer build's module is too large to find an archive behind it.
bool module_can_carry_an_archive() {
    // A module of 512 KiB less 64 bytes or more counts as unable to carry an archive.
    return std::filesystem::file_size(kBin + "/vok-sfx") < 512 * 1024 - 64;
}

TEST(CatalogSfx, ModuleReadsTheWrittenBlock) {
    if (!module_can_carry_an_archive()) GTEST_SKIP() << "the module is a sanitizer build, too large to join";
    TempDir dir;
    write_file(dir / "src" / "hello.txt", "hello\n");
    ASSERT_EQ(shell(dir, "cd src && '" + kBin + "/vok' a -q ../a.vok .").code, 0);
    // The catalog has no marker line and no final line end, and the check of the block below
    // expects the writer to add both.
    write_file(dir / "de.txt", "28968711=\"Schliessen\"\r\nc2f7663d=\"Entpacke \\\"%s\\\"\"");  // no marker, no line end
    ShellRun made = shell(dir, "'" + kBin + "/vok' sfx --module '" + kBin + "/vok-sfx' --catalog de.txt a.vok setup");
    ASSERT_EQ(made.code, 0);
    EXPECT_NE(made.out.find("+ catalog "), std::string::npos);

    // The block sits right behind the module, the marker line first, and ends
    // with a line end before the archive.
    std::string module = read_file(kBin + "/vok-sfx"), setup = read_file(dir / "setup");
    // The output starts with the module's bytes, unchanged.
    ASSERT_EQ(setup.compare(0, module.size(), module), 0);
    std::string block = kMarker + "\n28968711=\"Schliessen\"\r\nc2f7663d=\"Entpacke \\\"%s\\\"\"\n";
    EXPECT_EQ(setup.compare(module.size(), block.size(), block), 0);
    // The archive follows the block directly, starting with its Vok! signature.
    EXPECT_EQ(setup.compare(module.size() + block.size(), 4, "Vok!"), 0);

    std::filesystem::create_directories(dir / "run");
    ShellRun ran = shell(dir, "cd run && ../setup -y");
    EXPECT_EQ(ran.code, 0);
    std::string log = ran.out + read_file(dir / "stderr");
    // The translated progress text, with the name in quotes, must appear, and the English
    // Extracting must be absent from both the output and the error stream.
    EXPECT_NE(log.find("Entpacke \"hello.txt\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Extracting"), std::string::npos) << log;
    EXPECT_EQ(read_file(dir / "run" / "hello.txt"), "hello\n");

    // The shipped translation, as it is.
    ASSERT_EQ(shell(dir, "'" + kBin + "/vok' sfx -q --module '" + kBin + "/vok-sfx' --catalog '" VOK_SOURCE_DIR
                         "/examples/catalog-de.txt' a.vok setup-de").code, 0);
    std::filesystem::create_directories(dir / "run-de");
    ran = shell(dir, "cd run-de && ../setup-de -y");
    EXPECT_EQ(ran.code, 0);
    log = ran.out + read_file(dir / "stderr");
    // The shipped German text for the same key prints the name without quotes.
    EXPECT_NE(log.find("Entpacke hello.txt"), std::string::npos) << log;
}

TEST(CatalogSfx, RefusesCatalogsTheModuleCannotRead) {
    TempDir dir;
    write_file(dir / "src" / "x", "x");
    ASSERT_EQ(shell(dir, "cd src && '" + kBin + "/vok' a -q ../a.vok .").code, 0);
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"big.txt", std::string(65536 - 14, 'x'), "the module reads at most 65536"},  // 65537 with the marker line
        {"nul.txt", std::string("28968711=\"a\0b\"\n", 16), "NUL"},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.bytes);
        ShellRun r = shell(dir, "'" + kBin + "/vok' sfx --module '" + kBin + "/vok-sfx' --catalog " + c.name + " a.vok out");
        // Each refusal exits with code 2, names its reason on standard error and leaves no output
        // file behind.
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_NE(read_file(dir / "stderr").find(c.why), std::string::npos) << read_file(dir / "stderr");
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    }
    // One byte less fits.
    if (!module_can_carry_an_archive()) return;
    // 65521 bytes plus the 14-byte marker line and the appended line end come to exactly 65536.
    write_file(dir / "fits.txt", std::string(65536 - 15, 'x'));
    EXPECT_EQ(shell(dir, "'" + kBin + "/vok' sfx -q --module '" + kBin + "/vok-sfx' --catalog fits.txt a.vok out").code,
              0);
}

TEST(CatalogSfx, ModuleHoldsNeitherMarkerNorSignature) {
    // Otherwise the module would find a catalog, or stop its search, inside itself.
    std::string module = read_file(kBin + "/vok-sfx");
    ASSERT_GT(module.size(), 100000u);
    EXPECT_EQ(module.find(kMarker), std::string::npos);
    // The length is given so that all six signature bytes take part in the search.
    EXPECT_EQ(module.find(std::string("Vok!\x1a\x07", 6)), std::string::npos);
}

}  // namespace
}  // namespace vok
