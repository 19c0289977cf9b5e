#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crypt/file_decryptor.h"
#include "crypt/key_derivation.h"
#include "crypt_test_support.h"
#include "sha1_literal.h"
#include "support/oracle.h"

namespace vok::crypt_test {
namespace {

// Password units that use both bytes of a unit now and then, never 0.
std::u16string test_units(size_t n, unsigned seed) {
    std::u16string s;
    uint32_t x = 2463534242u + seed;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        char16_t u = (x % 5 == 0) ? char16_t(0x100 + x % 0xD000) : char16_t(0x21 + x % 0x5E);
        s += u;
    }
    return s;
}

const uint8_t kSalt[8] = {0x9C, 0x01, 0x5A, 0x77, 0xE3, 0x00, 0x42, 0xFF};

struct Case {
    size_t units;
    bool salted;
};

std::string case_name(const Case& c) {
    return std::to_string(c.units) + (c.salted ? " units + salt" : " units");
}

size_t raw_length(const Case& c) { return 2 * std::min<size_t>(c.units, 127) + (c.salted ? 8 : 0); }

DerivedKey ours(const Case& c, bool preserve_input) {
    std::u16string u = test_units(c.units, unsigned(c.units));
    DerivedKey k;
    derive_key_units(u.data(), u.size(), c.salted ? kSalt : nullptr, preserve_input, k);
    return k;
}

std::string key_text(const DerivedKey& k) { return to_hex(k.key, 16) + " " + to_hex(k.iv, 16); }

// Runs tests/crypt/key_reference.py over the cases; "" entries on failure.
std::vector<std::string> python_reference(const std::vector<Case>& cases, const char* mode) {
    TempDir dir;
    std::string input;
    for (const Case& c : cases) {
        std::u16string u = test_units(c.units, unsigned(c.units));
        std::string line;
        for (char16_t unit : u) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%s%x", line.empty() ? "" : ",", unsigned(unit));
            line += buf;
        }
        if (line.empty()) line = "-";
        line += c.salted ? " " + to_hex(kSalt, 8) : std::string(" -");
        input += line + " " + mode + "\n";
    }
    write_file(dir.file("cases"), std::vector<uint8_t>(input.begin(), input.end()));
    bool ok = true;
    std::string out = run_command(
        "python3 " VOK_SOURCE_DIR "/tests/crypt/key_reference.py < " + dir.file("cases"), ok);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!ok) lines.clear();
    return lines;
}

// Plain mode (version 36) over a spread of lengths, with and without salt,
// against hashlib. Up to 64 raw bytes the older mode must agree with it.
TEST(KeyDerivation, MatchesPythonReferencePlainMode) {
    VOK_REQUIRE_ORACLE("python3");
    std::vector<Case> cases;
    for (size_t n : {0, 1, 2, 7, 31, 32, 33, 63, 64, 65, 100, 127, 128, 200}) cases.push_back({n, false});
    for (size_t n : {0, 1, 28, 29, 32, 40, 63, 127, 200}) cases.push_back({n, true});
    std::vector<std::string> ref = python_reference(cases, "plain");
    ASSERT_EQ(ref.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(case_name(cases[i]));
        EXPECT_EQ(key_text(ours(cases[i], true)), ref[i]);
        if (raw_length(cases[i]) <= 64) {
            EXPECT_EQ(key_text(ours(cases[i], false)), ref[i]);
        }
    }
}

// The older mode where it differs (raw longer than 64 bytes), against the
// Python model of the block rewriting; a 40-unit password with salt (88 raw
// bytes) is the typical case.
TEST(KeyDerivation, MatchesPythonReferenceOverwritingMode) {
    VOK_REQUIRE_ORACLE("python3");
    const std::vector<Case> cases = {{33, false}, {32, true}, {40, true}};
    std::vector<std::string> ref = python_reference(cases, "overwrite");
    ASSERT_EQ(ref.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(case_name(cases[i]));
        DerivedKey old_mode = ours(cases[i], false);
        EXPECT_EQ(key_text(old_mode), ref[i]);
        EXPECT_NE(key_text(old_mode), key_text(ours(cases[i], true)));
    }
}

// The derivation written out again over the literal in-place SHA-1.
DerivedKey literal_derivation(const Case& c) {
    std::u16string u = test_units(c.units, unsigned(c.units));
    if (u.size() > 127) u.resize(127);
    std::vector<uint8_t> raw;
    for (char16_t unit : u) {
        raw.push_back(uint8_t(unit & 0xFF));
        raw.push_back(uint8_t(unit >> 8));
    }
    if (c.salted) raw.insert(raw.end(), kSalt, kSalt + 8);
    LiteralSha1 h(false);
    DerivedKey k;
    for (uint32_t i = 0; i < 262144; i++) {
        h.update(raw.data(), raw.size());
        uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        h.update(counter, 3);
        if (i % 16384 == 0) {
            LiteralSha1 copy = h;
            uint8_t d[20];
            copy.final_bytes(d);
            k.iv[i / 16384] = d[19];
        }
    }
    uint8_t d[20];
    h.final_bytes(d);
    for (int w = 0; w < 4; w++)
        for (int b = 0; b < 4; b++) k.key[4 * w + b] = d[4 * w + 3 - b];
    return k;
}

// Long passwords in the older mode, where several blocks per round are
// rewritten, against the literal transcription.
TEST(KeyDerivation, OverwritingModeMatchesLiteralTranscription) {
    const Case kCases[] = {{65, false}, {29, true}, {200, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(case_name(c));
        EXPECT_EQ(key_text(ours(c, false)), key_text(literal_derivation(c)));
    }
}

// Both SHA-1 kernels give the same keys in both modes.
TEST(KeyDerivation, PortableAndX86PathsAgree) {
    if (!crypt_cpu_has_shani()) GTEST_SKIP() << "CPU has no SHA-NI; x86 SHA-1 path not tested";
    const Case kCases[] = {{5, false}, {40, true}};
    for (const Case& c : kCases) {
        for (bool preserve : {true, false}) {
            crypt_force_portable(true);
            DerivedKey a = ours(c, preserve);
            crypt_force_portable(false);
            DerivedKey b = ours(c, preserve);
            EXPECT_EQ(key_text(a), key_text(b)) << case_name(c) << " preserve " << preserve;
        }
    }
}

// A narrow password enters the derivation as its UTF-16 form, cut at 127
// units.
TEST(KeyDerivation, NarrowPasswordIsConvertedAndCut) {
    struct NarrowCase {
        std::string password;
        size_t units_used;
    };
    const NarrowCase kCases[] = {
        {"secret", 6},
        {std::string(127, 'x'), 127},
        {std::string(127, 'y') + "this tail is ignored", 127},
        {std::string(300, 'z'), 127},
    };
    for (const NarrowCase& c : kCases) {
        for (bool salted : {false, true}) {
            RecentKeys cache;
            DerivedKey narrow;
            ASSERT_TRUE(derive_key(c.password.c_str(), salted ? kSalt : nullptr, true, narrow, cache));
            std::u16string units(c.password.begin(), c.password.begin() + long(c.units_used));
            DerivedKey direct;
            derive_key_units(units.data(), units.size(), salted ? kSalt : nullptr, true, direct);
            EXPECT_EQ(key_text(narrow), key_text(direct)) << c.password.size() << " salted " << salted;
        }
    }
}

TEST(KeyDerivation, EmptyPasswordDerivesNothing) {
    RecentKeys cache;
    DerivedKey k;
    std::memset(&k, 0xAB, sizeof k);
    EXPECT_FALSE(derive_key("", kSalt, true, k, cache));
    EXPECT_FALSE(derive_key(nullptr, nullptr, false, k, cache));
    for (uint8_t b : k.key) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(cache.filled(), 0);
}

DerivedKey marked_key(uint8_t mark) {
    DerivedKey k;
    std::memset(k.key, mark, 16);
    std::memset(k.iv, mark ^ 0xFF, 16);
    return k;
}

// Lookups match on password bytes, salt presence and value, and mode only.
TEST(RecentKeys, MatchRules) {
    const uint8_t other_salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RecentKeys cache;
    cache.store("Secret", kSalt, true, marked_key(1));
    struct Probe {
        const char* password;
        const uint8_t* salt;
        bool preserve;
        bool hit;
    };
    const Probe kProbes[] = {
        {"Secret", kSalt, true, true},         {"secret", kSalt, true, false},
        {"Secret ", kSalt, true, false},       {"Secre", kSalt, true, false},
        {"Secret", nullptr, true, false},      {"Secret", other_salt, true, false},
        {"Secret", kSalt, false, false},
    };
    for (const Probe& p : kProbes) {
        DerivedKey out = marked_key(9);
        EXPECT_EQ(cache.lookup(p.password, p.salt, p.preserve, out), p.hit) << p.password;
        EXPECT_EQ(out.key[0], p.hit ? 1 : 9);
    }
    cache.store("Secret", nullptr, true, marked_key(2));
    DerivedKey out;
    ASSERT_TRUE(cache.lookup("Secret", nullptr, true, out));
    EXPECT_EQ(out.key[0], 2);
}

// derive_key takes a cached key without deriving: a planted entry comes back.
TEST(RecentKeys, DeriveKeyUsesTheCache) {
    RecentKeys cache;
    cache.store("pw", kSalt, false, marked_key(7));
    DerivedKey out;
    ASSERT_TRUE(derive_key("pw", kSalt, false, out, cache));
    EXPECT_EQ(key_text(out), key_text(marked_key(7)));
    EXPECT_EQ(cache.filled(), 1);
}

// Same password and salt with versions 29 and 36: two entries, and the
// second call of each is answered from the cache with the same key.
TEST(RecentKeys, VersionsOccupySeparateEntries) {
    RecentKeys cache;
    DerivedKey v29, v36, again;
    ASSERT_TRUE(derive_key("password", kSalt, key_preserves_input(29), v29, cache));
    ASSERT_TRUE(derive_key("password", kSalt, key_preserves_input(36), v36, cache));
    EXPECT_EQ(cache.filled(), 2);
    ASSERT_TRUE(derive_key("password", kSalt, false, again, cache));
    EXPECT_EQ(key_text(again), key_text(v29));
    EXPECT_EQ(cache.filled(), 2);
    // 16 raw + 8 salt bytes: the two modes agree.
    EXPECT_EQ(key_text(v29), key_text(v36));
}

// The fifth new entry replaces the oldest; passwords over 127 bytes are not kept.
TEST(RecentKeys, FifthEntryReplacesTheOldest) {
    RecentKeys cache;
    const char* kNames[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; i++) cache.store(kNames[i], nullptr, true, marked_key(uint8_t(i)));
    DerivedKey out;
    EXPECT_FALSE(cache.lookup("a", nullptr, true, out));
    for (int i = 1; i < 5; i++) {
        ASSERT_TRUE(cache.lookup(kNames[i], nullptr, true, out));
        EXPECT_EQ(out.key[0], i);
    }
    std::string long_password(128, 'q');
    cache.store(long_password.c_str(), nullptr, true, marked_key(42));
    EXPECT_FALSE(cache.lookup(long_password.c_str(), nullptr, true, out));
    ASSERT_TRUE(cache.lookup("b", nullptr, true, out));
}

}  // namespace
}  // namespace vok::crypt_test
