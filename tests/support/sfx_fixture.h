// Self-extractors for host tests: an archive (stored, LZ- or PPM-coded
// entries, an optional script and header password) behind a stand-in for the
// module's image, and running the module's sequence on one in a folder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "archive/format.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/scripted_front_end.h"
#include "support/temp_dir.h"

namespace vok::test {

namespace fs = std::filesystem;

enum class Method { stored, lz, ppm };

struct Item {
    std::string name;
    std::string data;
    Method method = Method::stored;
};

// Text that compresses but not to nothing.
inline std::string sample_text(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"setup ", "module ", "archive ", "folder ", "install ", "\n", "volume ",
                                         "the ",   "of ",     "file ",    "data ",   "size ",    "copy "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    s.resize(n);
    return s;
}

// Bytes that do not compress: the stored path moves every one of them.
inline std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// A self-extractor as the module sees its own file: some bytes standing in
// for the module's image, then the archive (with a comment when given).
inline void write_sfx(const fs::path& path, const std::vector<Item>& items, const char* header_password = nullptr,
                      const std::string& script = "Silent=1") {
    std::vector<uint8_t> image(4096, 0xCC);
    ArchiveWriter w;
    ASSERT_TRUE(w.create(path.string(), &image));
    ASSERT_TRUE(w.write_archive_block(header_password ? vok::fmt::kArcEncryptedBlocks : 0, header_password ? kCryptVersionNew : 0));
    if (header_password) w.set_header_password(header_password, kCryptVersionNew);
    if (!script.empty()) {
        ASSERT_TRUE(w.write_comment(std::vector<uint8_t>(script.begin(), script.end())));
    }
    for (const Item& it : items) {
        WriterEntry e;
        e.name = it.name;
        std::vector<uint8_t> body(it.data.begin(), it.data.end());
        if (it.method == Method::lz) {
            EncodeOptions eo;
            LzEncoder enc(eo);
            std::vector<uint8_t> packed;
            enc.encode(body.data(), body.size(), false, packed);
            body = packed;
            e.packing_method = 0x33;
        } else if (it.method == Method::ppm) {
            std::vector<uint8_t> packed;
            ASSERT_TRUE(ppm_encode(body.data(), body.size(), 6, 16, packed));
            body = packed;
            e.packing_method = 0x33;
        }
        ASSERT_TRUE(w.begin_entry(e));
        ASSERT_TRUE(w.write_data(body.data(), body.size()));
        ASSERT_TRUE(w.end_entry(it.data.size(), crc32(it.data.data(), it.data.size())));
    }
    ASSERT_TRUE(w.write_end_block());
    ASSERT_TRUE(w.close());
}

// The module extracts into the current directory: each run gets its own.
class InDir {
public:
    explicit InDir(const fs::path& dir) : saved_(fs::current_path()) {
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~InDir() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

inline std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> r;
    for (auto& e : fs::recursive_directory_iterator(dir)) r.push_back(fs::relative(e.path(), dir).string());
    std::sort(r.begin(), r.end());
    return r;
}

// Runs the module's sequence on `sfx` with the current directory `dest`.
inline int run_in(ScriptedFrontEnd& ui, const fs::path& sfx, const fs::path& dest,
                  const char* command_line = "vok-sfx.exe") {
    InDir in(dest);
    return run_sequence(ui.run, command_line, sfx.c_str());
}


}  // namespace vok::test
