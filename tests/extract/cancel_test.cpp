// Cancel at random moments of an extraction, through the scripted front end:
// the user presses Cancel while pump N runs, N drawn at random over a whole
// run, in archives that are solid or not and whose file data is encrypted or
// not. Every stopped run must end with 255, leave each file it wrote
// identical to its source (the one being written is deleted) and no file
// open.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "archive/format.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "pack/crypt_writer.h"
#include "pack/lz_encoder.h"
#include "support/sfx_fixture.h"

namespace vok {
namespace {

using namespace vok::test;

struct Config {
    const char* name;
    bool solid;
    const char* password;  // null: not encrypted
};

// LZ-coded entries, one solid stream or each on its own, AES-encrypted under
// `password` when given (one salt for all: the key is derived once).
void write_archive(const fs::path& path, const std::vector<Item>& items, const Config& c) {
    std::vector<uint8_t> image(4096, 0xCC);
    ArchiveWriter w;
    ASSERT_TRUE(w.create(path.string(), &image));
    ASSERT_TRUE(w.write_archive_block(c.solid ? fmt::kArcSolid : 0));
    EncodeOptions eo;
    LzEncoder enc(eo);
    bool first = true;
    for (const Item& it : items) {
        WriterEntry e;
        e.name = it.name;
        e.packing_method = 0x33;
        e.solid = c.solid && !first;
        std::vector<uint8_t> body;
        enc.encode(reinterpret_cast<const uint8_t*>(it.data.data()), it.data.size(), e.solid, body);
        first = false;
        if (c.password) {
            e.encrypted = e.has_salt = true;
            e.decoder_version = kCryptVersionNew;
            for (int i = 0; i < 8; i++) e.salt[i] = static_cast<uint8_t>(0x51 * i + 7);
            FileEncryptor fe;
            ASSERT_TRUE(fe.init(c.password, e.salt, kCryptVersionNew));
            body.resize(FileEncryptor::padded_size(body.size()), 0);
            fe.encrypt_blocks(body.data(), body.size());
        }
        ASSERT_TRUE(w.begin_entry(e));
        ASSERT_TRUE(w.write_data(body.data(), body.size()));
        ASSERT_TRUE(w.end_entry(it.data.size(), crc32(it.data.data(), it.data.size())));
    }
    ASSERT_TRUE(w.write_end_block());
    ASSERT_TRUE(w.close());
}

class CancelAtRandom : public ::testing::TestWithParam<Config> {
protected:
    TempDir dir_;
};

TEST_P(CancelAtRandom, EveryStopEndsWith255AndLeavesOnlyWholeFiles) {
    const Config& c = GetParam();
    std::vector<Item> items;
    const size_t sizes[] = {300, 90000, 400000, 20000, 700000, 5000};
    for (size_t i = 0; i < std::size(sizes); i++)
        items.push_back({"f" + std::to_string(i) + ".txt",
                         i == 3 ? random_bytes(sizes[i], 40) : sample_text(sizes[i], static_cast<uint32_t>(i))});
    const fs::path sfx = dir_ / "setup.exe";
    write_archive(sfx, items, c);
    std::map<std::string, std::string> source;
    for (const Item& it : items) source[it.name] = it.data;

    // A run without a stop counts the pumps and must extract everything.
    ScriptedFrontEnd probe;
    probe.use_fast_clock();
    if (c.password) probe.passwords = {c.password};
    ASSERT_EQ(run_in(probe, sfx, dir_ / "probe"), 0) << probe.all();
    for (const Item& it : items) ASSERT_EQ(read_file(dir_ / "probe" / it.name), it.data) << it.name;
    ASSERT_GT(probe.pumps, 50);

    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " over " + std::to_string(probe.pumps) + " pumps");
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(1, probe.pumps);
    size_t least = items.size(), most = 0;
    for (int point = 0; point < 50; point++) {
        // The first and the last pump always, the others at random.
        const int at = point == 0 ? 1 : point == 1 ? probe.pumps : pick(rng);
        SCOPED_TRACE("Cancel at pump " + std::to_string(at));
        const fs::path dest = dir_ / ("stop" + std::to_string(point));
        ScriptedFrontEnd ui;
        ui.use_fast_clock();
        if (c.password) ui.passwords = {c.password};
        ui.stop_at_pump = at;
        EXPECT_EQ(run_in(ui, sfx, dest), 255) << ui.all();
        EXPECT_EQ(ui.run.files().count(), 0);
        const std::vector<std::string> left = files_below(dest);
        // A stop seen before the end unwinds through the finishing step; one
        // at the last pump, after the last check, finds everything extracted
        // and still ends the run as cancelled.
        if (left.size() < items.size()) {
            EXPECT_EQ(ui.finish_calls, 1);
        }
        for (const std::string& name : left) {
            auto it = source.find(name);
            ASSERT_NE(it, source.end()) << name;
            const std::string got = read_file(dest / name);
            EXPECT_TRUE(got == it->second)
                << name << " left unfinished: " << got.size() << " of " << it->second.size() << " bytes";
        }
        least = std::min(least, left.size());
        most = std::max(most, left.size());
        fs::remove_all(dest);
    }
    // The first pump comes before any file is whole, the last after all.
    EXPECT_EQ(least, 0u);
    EXPECT_EQ(most, items.size());
}

INSTANTIATE_TEST_SUITE_P(Archives, CancelAtRandom,
                         ::testing::Values(Config{"plain", false, nullptr}, Config{"solid", true, nullptr},
                                           Config{"encrypted", false, "secret"},
                                           Config{"solid_encrypted", true, "secret"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vok
