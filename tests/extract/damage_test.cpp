// Damaged archives never crash, hang or write outside the destination: every
// truncation of a small archive and many random bit flips are extracted, each
// in a run of its own, whose exit code must be one the system documents. The
// fatal paths unwind to the run's top, so no run ends the test process.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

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

// A small archive with a folder, stored and compressed files, a solid pair and
// a comment.
std::vector<uint8_t> sample_archive(const fs::path& dir) {
    std::string path = (dir / "sample.vok").string();
    ArchiveWriter w;
    EXPECT_TRUE(w.create(path));
    w.write_archive_block(0x0008);
    w.write_comment({'P', 'a', 't', 'h', '=', 'x'});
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
        w.begin_entry(e);
        w.write_data(body.data(), body.size());
        w.end_entry(it.data.size(), crc32(it.data.data(), it.data.size()));
    }
    w.write_end_block();
    w.close();
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Extracts `bytes` inside `dest` in a run of its own; returns the exit code.
// After the run no file of it may still be open.
int extract_in_run(const std::vector<uint8_t>& bytes, const fs::path& dest) {
    fs::create_directories(dest);
    write_file(dest.parent_path() / "case.vok", std::string(bytes.begin(), bytes.end()));
    ScriptedFrontEnd ui;
    ExtractOptions o;
    std::string d = dest.string() + "/";
    std::strcpy(o.destination, d.c_str());
    run_extraction(ui.run, (dest.parent_path() / "case.vok").c_str(), o);
    int code = ui.run.finish();
    EXPECT_EQ(ui.run.files().count(), 0);
    EXPECT_EQ(ui.finish_calls, ui.run.fatal() ? 1 : 0);
    return code;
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

TEST(DamagedArchive, EveryTruncation) {
    TempDir dir;
    std::vector<uint8_t> full = sample_archive(dir.path());
    for (size_t len = 0; len < full.size(); len++) {
        fs::path root = dir.path() / "t" / std::to_string(len);
        fs::path dest = root / "out";
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
        int code = extract_in_run(cut, dest);
        ASSERT_TRUE(documented(code)) << "length " << len << " exit " << code;
        expect_clean(root, dest, std::to_string(len));
        fs::remove_all(root);
    }
}

TEST(DamagedArchive, RandomBitFlips) {
    TempDir dir;
    std::vector<uint8_t> full = sample_archive(dir.path());
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 250; trial++) {
        std::vector<uint8_t> b = full;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < flips; k++) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        fs::path root = dir.path() / "f" / std::to_string(trial);
        int code = extract_in_run(b, root / "out");
        ASSERT_TRUE(documented(code)) << "trial " << trial << " exit " << code;
        expect_clean(root, root / "out", std::to_string(trial));
        fs::remove_all(root);
    }
}

TEST(DamagedArchive, IntactSampleExtracts) {
    TempDir dir;
    std::vector<uint8_t> full = sample_archive(dir.path());
    fs::path dest = dir / "ok" / "out";
    EXPECT_EQ(extract_in_run(full, dest), 0);
    EXPECT_EQ(read_file(dest / "dir" / "a.txt"), "stored bytes");
    EXPECT_TRUE(fs::exists(dest / "c.txt"));
}

}  // namespace
}  // namespace vok
