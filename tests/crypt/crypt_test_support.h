// Helpers shared by the crypt tests: hex text, temporary files, running the
// system's tools (openssl, sha1sum, python3) as outside references, and a
// fixture parameter that runs a test on the portable and on the x86 path.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypt/crypt_cpu.h"

namespace vok::crypt_test {

inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}
inline std::string to_hex(const std::vector<uint8_t>& v) { return to_hex(v.data(), v.size()); }

// A scratch directory removed at the end of the test.
class TempDir {
public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("vok_crypt_test_" + std::to_string(getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

inline void write_file(const std::string& name, const std::vector<uint8_t>& data) {
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its standard output, or sets ok = false.
inline std::string run_command(const std::string& cmd, bool& ok) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ok = false;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ok = pclose(p) == 0;
    return out;
}

// Which kernels a parametrised test runs on.
enum class CryptPath { Portable, X86 };

inline std::string path_name(const ::testing::TestParamInfo<CryptPath>& info) {
    return info.param == CryptPath::Portable ? "Portable" : "X86";
}

// Selects the path in SetUp and restores the CPU's choice afterwards; the x86
// path is skipped (with a message) on CPUs without the instructions needed.
template <bool kNeedsAesni, bool kNeedsShani>
class CryptPathTest : public ::testing::TestWithParam<CryptPath> {
protected:
    void SetUp() override {
        if (GetParam() == CryptPath::Portable) {
            crypt_force_portable(true);
            ASSERT_FALSE(crypt_using_aesni());
            ASSERT_FALSE(crypt_using_shani());
            return;
        }
        crypt_force_portable(false);
        if (kNeedsAesni && !crypt_cpu_has_aesni()) GTEST_SKIP() << "CPU has no AES-NI; x86 AES path not tested";
        if (kNeedsShani && !crypt_cpu_has_shani()) GTEST_SKIP() << "CPU has no SHA-NI; x86 SHA-1 path not tested";
        if (kNeedsAesni) {
            ASSERT_TRUE(crypt_using_aesni());
        }
        if (kNeedsShani) {
            ASSERT_TRUE(crypt_using_shani());
        }
    }
    void TearDown() override { crypt_force_portable(false); }
};

using AesPathTest = CryptPathTest<true, false>;
using Sha1PathTest = CryptPathTest<false, true>;
using AllPathsTest = CryptPathTest<true, true>;

}  // namespace vok::crypt_test
