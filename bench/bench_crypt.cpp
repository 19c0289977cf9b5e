// Crypt benchmark: AES-128-CBC decryption throughput of the x86 (AES-NI) and
// portable paths next to `openssl speed`, the time of one key derivation
// (262144 SHA-1 rounds) on the SHA-NI and portable paths, and CRC-32 over
// 1 MiB buffers on the carry-less-multiplication and portable paths next to
// zlib's crc32().
//
//   cmake -S . -B build-crypt -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON
//   cmake --build build-crypt --target bench_crypt && build-crypt/bench_crypt
#include <zlib.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/crc32.h"
#include "crypt/crypt_cpu.h"
#include "crypt/key_derivation.h"

namespace {

// Process CPU time, as `openssl speed` divides by CPU time too (unless given
// -elapsed); on a shared machine this keeps other load out of the figures.
struct Clock {
    using time_point = std::clock_t;
    static time_point now() { return std::clock(); }
};

double seconds_since(Clock::time_point t0) { return double(std::clock() - t0) / CLOCKS_PER_SEC; }

// MB/s (10^6 bytes per CPU second) of `step`, which handles `bytes` per call,
// run repeatedly for about `budget` seconds; the best of three runs.
template <typename Step>
double best_mbps(double budget, size_t bytes_per_call, Step step) {
    double best = 0;
    for (int run = 0; run < 3; run++) {
        size_t bytes = 0;
        auto t0 = Clock::now();
        double elapsed = 0;
        do {
            for (int k = 0; k < 16; k++) {
                step();
                bytes += bytes_per_call;
            }
            elapsed = seconds_since(t0);
        } while (elapsed < budget / 3);
        double mbps = double(bytes) / elapsed / 1e6;
        if (mbps > best) best = mbps;
    }
    return best;
}

// Decrypting a 16 KiB buffer in place.
double aes_decrypt_mbps(double budget) {
    std::vector<uint8_t> buf(16384);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 131 + 7);
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; i++) key[i] = uint8_t(i * 17), iv[i] = uint8_t(i);
    vok::Aes128Schedule dec;
    vok::aes128_decrypt_schedule(key, dec);
    return best_mbps(budget, buf.size(), [&] { vok::aes128_cbc_decrypt(dec, iv, buf.data(), buf.size() / 16); });
}

// `openssl speed -evp ALGORITHM` over 16 KiB blocks, in MB/s: the figure of
// the output line that starts with `row`; 0 when it cannot be run.
double openssl_speed_mbps(const char* algorithm_args, const char* row) {
    std::string cmd = std::string("openssl speed -evp ") + algorithm_args + " -bytes 16384 -seconds 2 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    double kbps = 0;
    while (std::fgets(line, sizeof line, p)) {
        char name[64];
        double v;
        if (std::sscanf(line, "%63s %lfk", name, &v) == 2 && std::strcmp(name, row) == 0) kbps = v;
    }
    pclose(p);
    return kbps / 1000.0;
}

// CPU milliseconds for one uncached derivation; the best of `runs`.
double derivation_ms(const char* password, const uint8_t* salt, bool preserve_input, int runs) {
    double best = 1e9;
    for (int r = 0; r < runs; r++) {
        vok::RecentKeys cache;  // empty: every call derives
        vok::DerivedKey k;
        auto t0 = Clock::now();
        vok::derive_key(password, salt, preserve_input, k, cache);
        double ms = seconds_since(t0) * 1e3;
        if (ms < best) best = ms;
    }
    return best;
}

// `checksum` over a 1 MiB buffer. The result feeds the next call so that no
// call can be left out.
template <typename Checksum>
double crc_mbps(double budget, Checksum checksum) {
    std::vector<uint8_t> buf(1u << 20);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 2654435761u >> 13);
    uint32_t sink = 0;
    double mbps = best_mbps(budget, buf.size(), [&] {
        buf[0] = uint8_t(sink);
        sink = checksum(buf.data(), buf.size());
    });
    if (sink == 0x12345678u) std::printf(" ");  // keeps the result alive
    return mbps;
}

}  // namespace

int main() {
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string long_password(127, 'L');
    std::printf("CPU: AES-NI %s, SHA-NI %s, PCLMULQDQ %s\n", vok::crypt_cpu_has_aesni() ? "yes" : "no",
                vok::crypt_cpu_has_shani() ? "yes" : "no", vok::crypt_cpu_has_pclmul() ? "yes" : "no");

    std::printf("\nCRC-32, 1 MiB buffers (MB/s)\n");
    auto ours = [](const uint8_t* p, size_t n) { return vok::crc32(p, n); };
    auto zlib = [](const uint8_t* p, size_t n) { return uint32_t(::crc32(0L, p, uInt(n))); };
    vok::crypt_force_portable(false);
    double crc_clmul = vok::crypt_using_clmul() ? crc_mbps(1.0, ours) : 0;
    vok::crypt_force_portable(true);
    double crc_portable = crc_mbps(1.0, ours);
    vok::crypt_force_portable(false);
    double crc_zlib = crc_mbps(1.0, zlib);
    if (crc_clmul > 0) std::printf("  vok carry-less  %9.0f\n", crc_clmul);
    std::printf("  vok portable    %9.0f\n", crc_portable);
    std::printf("  zlib crc32()    %9.0f\n", crc_zlib);
    if (crc_clmul > 0) std::printf("  carry-less / zlib = %.2f (goal >= 1.0)\n", crc_clmul / crc_zlib);
    std::printf("  portable / zlib = %.2f\n", crc_portable / crc_zlib);
    const char* crc_area = "CRC-32, MB/s over 1 MiB buffers (peer: zlib crc32())";
    if (crc_clmul > 0)
        std::printf("RESULT\t%s\tcarry-less multiplication\t%.0f\t%.0f\t%.2f\n", crc_area, crc_clmul, crc_zlib,
                    crc_clmul / crc_zlib);
    std::printf("RESULT\t%s\tportable (slicing by 8)\t%.0f\t%.0f\t%.2f\n", crc_area, crc_portable, crc_zlib,
                crc_portable / crc_zlib);

    std::printf("\nAES-128-CBC decryption, 16 KiB buffers (MB/s)\n");
    vok::crypt_force_portable(false);
    double x86 = vok::crypt_using_aesni() ? aes_decrypt_mbps(1.5) : 0;
    vok::crypt_force_portable(true);
    double portable = aes_decrypt_mbps(1.5);
    vok::crypt_force_portable(false);
    double openssl = openssl_speed_mbps("aes-128-cbc -decrypt", "AES-128-CBC");
    if (x86 > 0) std::printf("  vok AES-NI      %9.0f\n", x86);
    std::printf("  vok portable    %9.0f\n", portable);
    if (openssl > 0) {
        std::printf("  openssl speed   %9.0f\n", openssl);
        if (x86 > 0) std::printf("  AES-NI / openssl = %.2f (goal >= 0.5)\n", x86 / openssl);
    }
    const char* aes_area = "AES-128-CBC decryption, MB/s over 16 KiB buffers (peer: openssl speed -evp)";
    if (openssl > 0) {
        if (x86 > 0)
            std::printf("RESULT\t%s\tAES-NI\t%.0f\t%.0f\t%.2f\n", aes_area, x86, openssl, x86 / openssl);
        std::printf("RESULT\t%s\tportable\t%.0f\t%.0f\t%.3f\n", aes_area, portable, openssl, portable / openssl);
    }

    struct Derivation {
        const char* what;
        const char* password;
        const uint8_t* salt;
        bool preserve;
    };
    const Derivation kDerivations[] = {
        {"8 chars + salt, version 36", "password", salt, true},
        {"8 chars + salt, version 29", "password", salt, false},
        {"127 chars + salt, version 36", long_password.c_str(), salt, true},
        {"127 chars + salt, version 29", long_password.c_str(), salt, false},
    };
    double sha1_openssl = openssl_speed_mbps("sha1", "sha1");
    std::printf("\nKey derivation, 262144 rounds (ms, best of 3); openssl SHA-1 %.0f MB/s\n", sha1_openssl);
    std::printf("  %-30s %10s %10s\n", "", "SHA-NI", "portable");
    for (const Derivation& d : kDerivations) {
        vok::crypt_force_portable(false);
        double fast = vok::crypt_using_shani() ? derivation_ms(d.password, d.salt, d.preserve, 3) : 0;
        vok::crypt_force_portable(true);
        double slow = derivation_ms(d.password, d.salt, d.preserve, 3);
        vok::crypt_force_portable(false);
        std::printf("  %-30s %10.1f %10.1f\n", d.what, fast, slow);
        // The peer: OpenSSL's SHA-1 over the bytes the derivation hashes
        // (262144 rounds of the UTF-16 password, the salt and a 3-byte
        // round number), at its speed on long buffers.
        if (sha1_openssl > 0 && fast > 0) {
            double bytes = 262144.0 * double(2 * std::strlen(d.password) + 8 + 3);
            double peer_ms = bytes / (sha1_openssl * 1e6) * 1e3;
            std::printf("RESULT\tKey derivation, ms (peer: openssl SHA-1 over the same bytes)\t%s, SHA-NI\t%.1f\t%.1f\t%.2f\n",
                        d.what, fast, peer_ms, fast / peer_ms);
        }
    }
    return 0;
}
