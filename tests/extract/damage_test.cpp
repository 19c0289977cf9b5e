// Damaged archives never crash, hang or write outside the destination: every
// truncation of a small archive and many random bit flips are extracted, each
// in a run of its own, whose exit code must be one the system documents. The
// fatal paths unwind to the run's top, so no run ends the test process.
// Damage that a check covers must not end with 0: the sample records where
// each block lies, so every case knows whether its damage can go unnoticed,
// and a run that ends with 0 must have extracted exactly the original files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "app/exit_status.h"
#include "app/run_context.h"
#include "crypt/crc32.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok {
namespace {

using namespace vok::test;
namespace fs = std::filesystem;

// Where each block of the sample lies, taken from the writer's position as it
// was written: [start, data) is the header, [data, end) the data area.
struct BlockSpan {
    std::string what;
    size_t start, data, end;
    bool packed = false;  // the data area is compressed
};

struct Sample {
    std::vector<uint8_t> bytes;
    std::vector<BlockSpan> blocks;            // marker, archive block, comment, entries, end block
    std::map<std::string, std::string> files; // what a clean extraction gives, by relative path
    std::set<std::string> folders;
    const BlockSpan& block(const std::string& what) const {
        for (const BlockSpan& b : blocks)
            if (b.what == what) return b;
        ADD_FAILURE() << "no block " << what;
        return blocks.front();
    }
};

// A small archive with a folder, stored and compressed files, a solid pair and
// a comment.
Sample sample_archive(const fs::path& dir) {
    Sample s;
    std::string path = (dir / "sample.vok").string();
    ArchiveWriter w;
    EXPECT_TRUE(w.create(path));
    s.blocks.push_back({"marker", 0, w.position(), w.position()});
    size_t at = w.position();
    w.write_archive_block(0x0008);
    s.blocks.push_back({"archive", at, w.position(), w.position()});
    const std::vector<uint8_t> comment = {'P', 'a', 't', 'h', '=', 'x'};
    at = w.position();
    w.write_comment(comment);
    s.blocks.push_back({"CMT", at, w.position() - comment.size(), w.position()});
    EncodeOptions eo;
    eo.level = 3;
    LzEncoder enc(eo);
    struct Item {
        const char* name;
        std::string data;
        bool packed;
    };
    std::string text;
    for (int i = 0; i < 40; i++) {
        text += "line ";
        text += static_cast<char>('0' + i % 7);
        text += " of the sample text\n";
    }
    Item items[] = {{"dir", "", false}, {"dir\\a.txt", "stored bytes", false}, {"b.txt", text, true},
                    {"c.txt", text + "tail", true}};
    bool first = true;
    for (const Item& it : items) {
        WriterEntry e;
        e.name = it.name;
        e.directory = it.data.empty() && !it.packed && std::string(it.name) == "dir";
        e.attributes = e.directory ? 0x10 : 0x20;
        e.mtime = WriterTime{true, 0x5A8C6000, true, 1234};
        std::vector<uint8_t> body(it.data.begin(), it.data.end());
        if (it.packed) {
            std::vector<uint8_t> packed;
            enc.encode(body.data(), body.size(), !first, packed);
            e.solid = !first;
            first = false;
            e.packing_method = 0x33;
            body = packed;
        }
        at = w.position();
        w.begin_entry(e);
        size_t data = w.position();
        w.write_data(body.data(), body.size());
        w.end_entry(it.data.size(), crc32(it.data.data(), it.data.size()));
        std::string rel = it.name;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        s.blocks.push_back({rel, at, data, w.position(), it.packed});
        if (e.directory)
            s.folders.insert(rel);
        else
            s.files[rel] = it.data;
    }
    at = w.position();
    w.write_end_block();
    s.blocks.push_back({"end", at, w.position(), w.position()});
    w.close();
    std::string bytes = read_file(path);
    s.bytes.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(s.blocks.back().end, s.bytes.size());
    return s;
}

// What one extraction gave: the exit code and the lines shown as errors.
struct Outcome {
    int code;
    std::string errors;
};

// Extracts `bytes` inside `dest` in a run of its own. After the run no file of
// it may still be open.
Outcome extract_in_run(const std::vector<uint8_t>& bytes, const fs::path& dest) {
    fs::create_directories(dest);
    write_file(dest.parent_path() / "case.vok", std::string(bytes.begin(), bytes.end()));
    ScriptedFrontEnd ui;
    ExtractOptions o;
    std::string d = dest.string() + "/";
    std::strcpy(o.destination, d.c_str());
    run_extraction(ui.run, (dest.parent_path() / "case.vok").c_str(), o);
    Outcome r{ui.run.finish(), {}};
    EXPECT_EQ(ui.run.files().count(), 0);
    EXPECT_EQ(ui.finish_calls, ui.run.fatal() ? 1 : 0);
    for (const auto& l : ui.lines)
        if (l.error) r.errors += l.text + "\n";
    return r;
}

// The files (with their bytes) and folders under `dest`, by relative path.
struct Tree {
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    bool operator==(const Tree&) const = default;
};

Tree tree_of(const fs::path& dest) {
    Tree t;
    for (auto& e : fs::recursive_directory_iterator(dest)) {
        std::string rel = fs::relative(e.path(), dest).generic_string();
        if (e.is_directory())
            t.folders.insert(rel);
        else
            t.files[rel] = read_file(e.path());
    }
    return t;
}

std::string describe(const Tree& t) {
    std::string r;
    for (const auto& f : t.folders) r += " [" + f + "]";
    for (const auto& [name, data] : t.files) r += " " + name + "(" + std::to_string(data.size()) + ")";
    return r.empty() ? " (nothing)" : r;
}

void expect_clean(const fs::path& root, const fs::path& dest, const std::string& what) {
    for (auto& e : fs::recursive_directory_iterator(root)) {
        fs::path p = e.path();
        if (p.filename() == "case.vok") continue;
        std::string rel = fs::relative(p, dest).string();
        EXPECT_NE(rel.rfind("..", 0), 0u) << what << ": " << p;
    }
}

bool documented(int code) {
    for (ExitCode c : {ExitCode::ok, ExitCode::warning, ExitCode::fatal, ExitCode::damaged_data,
                       ExitCode::write_failed, ExitCode::open_failed, ExitCode::out_of_memory,
                       ExitCode::create_failed, ExitCode::user_break})
        if (code == code_of(c)) return true;
    return false;
}

// Whether the damage of one byte may go unnoticed (exit code 0), and why;
// from the strictest to the most lenient.
enum class Cover {
    checked,       // a checksum or a structural check covers it: never 0
    reported,      // the archive block: its checksum fails with a line whose exit code is 0
    unread,        // nothing reads it during extraction: 0 allowed
    decoded,       // packed data: the CRC covers what it decodes to: 0 allowed with the right output
};

const char* cover_name(Cover c) {
    switch (c) {
        case Cover::checked: return "checked";
        case Cover::reported: return "reported";
        case Cover::unread: return "unread";
        case Cover::decoded: return "decoded";
    }
    return "?";
}

// What covers byte `at` of the sample, from where the writer put each block.
Cover cover_of(const Sample& s, size_t at) {
    for (const BlockSpan& b : s.blocks) {
        if (at < b.start || at >= b.end) continue;
        if (b.what == "marker") return Cover::checked;  // the archive is not found
        // The reader compares the archive block's checksum, but the failure
        // is a line with exit code 0 (the event table's rule) and the run goes on.
        if (b.what == "archive") return Cover::reported;
        // The end block's checksum is compared only when headers are encrypted.
        if (b.what == "end") return Cover::unread;
        if (at >= b.data) {
            // Extraction skips the comment's data (only the module's script reads it).
            if (b.what == "CMT") return Cover::unread;
            // Stored bytes are the content their CRC covers; packed bytes may
            // hold bits the decoder does not use (the last byte's padding, a
            // flag whose two values decode alike).
            return b.packed ? Cover::decoded : Cover::checked;
        }
        // The header checksum is compared only for file and service blocks: a
        // type changed into another one makes the block skipped, unchecked.
        // Behind a header with a data area the reader then lands in the data,
        // which is no header; behind the folder's header lies the next block.
        if (at == b.start + 2 && b.data == b.end) return Cover::unread;
        return Cover::checked;
    }
    ADD_FAILURE() << "byte " << at << " is in no block";
    return Cover::checked;
}

// Whatever the code, no file under an entry's name holds wrong bytes: an
// entry that fails its CRC is deleted. (A name damaged in its header, which
// the reader reports and still extracts, may add a file under another name;
// with code 0 the whole tree is compared instead.)
void expect_no_wrong_file(const Sample& s, const Tree& t, const std::string& what) {
    for (const auto& [name, data] : t.files) {
        auto it = s.files.find(name);
        if (it != s.files.end()) {
            EXPECT_EQ(data, it->second) << what << ": wrong bytes in " << name;
        }
    }
}

// Every truncation. The reader takes the end of the file between two blocks
// for the end of the archive (the end block is optional), so a cut right
// behind an entry — which includes cutting only the end block — is an intact
// shorter archive: 0 is allowed there, with exactly the entries before the
// cut extracted. Any other cut loses something that is checked: the archive
// block ("not an archive"), the comment (its data runs past the end), a
// header cut short (unexpected end), data cut short (CRC or unexpected end),
// part of the end block (unexpected end), or leaves nothing extracted.
TEST(DamagedArchive, EveryTruncation) {
    TempDir dir;
    Sample s = sample_archive(dir.path());
    std::map<size_t, Tree> whole_prefix;  // allowed length -> what it extracts
    Tree before;
    for (const BlockSpan& b : s.blocks) {
        if (b.what == "marker" || b.what == "archive" || b.what == "CMT" || b.what == "end") continue;
        if (s.folders.count(b.what)) before.folders.insert(b.what);
        if (s.files.count(b.what)) before.files[b.what] = s.files.at(b.what);
        if (b.what.find('/') != std::string::npos) before.folders.insert(b.what.substr(0, b.what.find('/')));
        whole_prefix[b.end] = before;
    }
    ASSERT_EQ(whole_prefix.size(), 4u);
    ASSERT_EQ(whole_prefix.rbegin()->first, s.block("end").start);
    int allowed_zero = 0;
    for (size_t len = 0; len < s.bytes.size(); len++) {
        fs::path root = dir.path() / "t" / std::to_string(len);
        fs::path dest = root / "out";
        std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + static_cast<long>(len));
        Outcome o = extract_in_run(cut, dest);
        ASSERT_TRUE(documented(o.code)) << "length " << len << " exit " << o.code;
        expect_clean(root, dest, std::to_string(len));
        Tree t = tree_of(dest);
        expect_no_wrong_file(s, t, "length " + std::to_string(len));
        auto allowed = whole_prefix.find(len);
        if (allowed == whole_prefix.end()) {
            EXPECT_NE(o.code, 0) << "length " << len << " of " << s.bytes.size() << " passed as intact:"
                                 << describe(t);
        } else if (o.code == 0) {
            allowed_zero++;
            EXPECT_EQ(t, allowed->second) << "length " << len << ":" << describe(t);
            EXPECT_EQ(o.errors, "") << "length " << len;
        }
        fs::remove_all(root);
    }
    // The cuts between entries do pass as shorter archives (the allowed set
    // is no wider than what happens): a reader that comes to require the end
    // block makes this 0, and the set above should then shrink to nothing.
    EXPECT_EQ(allowed_zero, 4);
}

// Random bit flips (one to three per trial). A flip where a check looks must
// end with a non-zero code; where nothing looks, 0 is allowed — and whenever
// the code is 0 the extracted files are exactly the originals.
TEST(DamagedArchive, RandomBitFlips) {
    TempDir dir;
    Sample s = sample_archive(dir.path());
    const Tree whole{s.files, s.folders};
    std::mt19937 rng(2024);
    std::map<Cover, int> zero_by_cover, nonzero_by_cover;
    for (int trial = 0; trial < 250; trial++) {
        std::vector<uint8_t> b = s.bytes;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < flips; k++) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The bytes that changed (two flips of one bit cancel) and the strictest cover among them.
        std::string where;
        bool changed = false, reported = false;
        Cover strictest = Cover::decoded;
        for (size_t at = 0; at < b.size(); at++) {
            if (b[at] == s.bytes[at]) continue;
            Cover c = cover_of(s, at);
            changed = true;
            reported = reported || c == Cover::reported;
            strictest = std::min(strictest, c);
            where += ' ';
            where += std::to_string(at);
            where += ':';
            where += cover_name(c);
        }
        bool checked = changed && strictest == Cover::checked;
        fs::path root = dir.path() / "f" / std::to_string(trial);
        Outcome o = extract_in_run(b, root / "out");
        std::string what = "trial " + std::to_string(trial) + " (bytes" + where + ") exit " + std::to_string(o.code);
        ASSERT_TRUE(documented(o.code)) << what;
        expect_clean(root, root / "out", what);
        Tree t = tree_of(root / "out");
        expect_no_wrong_file(s, t, what);
        if (!changed) {
            EXPECT_EQ(o.code, 0) << what;
            EXPECT_EQ(t, whole) << what;
        } else if (checked) {
            EXPECT_NE(o.code, 0) << what << " passed as intact:" << describe(t);
        } else if (o.code == 0) {
            EXPECT_EQ(t, whole) << what << ":" << describe(t);
            // The archive block's checksum failed: the line must have been shown.
            if (reported) {
                EXPECT_NE(o.errors, "") << what;
            }
        }
        if (changed) (o.code == 0 ? zero_by_cover : nonzero_by_cover)[strictest]++;
        fs::remove_all(root);
    }
    // The sweep reached every kind of byte, and the checked ones were never passed.
    for (Cover c : {Cover::checked, Cover::reported, Cover::unread, Cover::decoded})
        EXPECT_GT(zero_by_cover[c] + nonzero_by_cover[c], 0) << cover_name(c);
    EXPECT_EQ(zero_by_cover[Cover::checked], 0);
}

TEST(DamagedArchive, IntactSampleExtracts) {
    TempDir dir;
    Sample s = sample_archive(dir.path());
    fs::path dest = dir / "ok" / "out";
    Outcome o = extract_in_run(s.bytes, dest);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.errors, "");
    EXPECT_EQ(read_file(dest / "dir" / "a.txt"), "stored bytes");
    EXPECT_EQ(tree_of(dest), (Tree{s.files, s.folders}));
}

}  // namespace
}  // namespace vok
