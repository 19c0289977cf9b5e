// Differential fuzzing of the crypt kernels: for any key, IV and data, the
// portable and x86 paths must agree on CBC encryption and decryption, the
// two must invert each other, and SHA-1 must give one digest and one set of
// rewritten blocks in both modes and on both paths.
//
// Input: 16 key bytes, 16 IV bytes, 1 byte that splits the data between two
// calls, then the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypt/aes.h"
#include "crypt/crypt_cpu.h"
#include "crypt/sha1.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct PathResult {
    std::vector<uint8_t> encrypted, decrypted, rewritten;
    uint8_t digest_plain[20], digest_overwrite[20];
};

PathResult run(bool portable, const uint8_t* key, const uint8_t* iv, size_t split, const uint8_t* prefix,
               size_t prefix_len, const uint8_t* data, size_t n) {
    vok::crypt_force_portable(portable);
    PathResult r;
    size_t blocks = n / 16, first = split % (blocks + 1);
    vok::Aes128Schedule enc, dec;
    vok::aes128_encrypt_schedule(key, enc);
    vok::aes128_decrypt_schedule(key, dec);
    uint8_t chain[16];

    r.encrypted.assign(data, data + blocks * 16);
    std::memcpy(chain, iv, 16);
    vok::aes128_cbc_encrypt(enc, chain, r.encrypted.data(), first);
    vok::aes128_cbc_encrypt(enc, chain, r.encrypted.data() + 16 * first, blocks - first);

    std::vector<uint8_t> back = r.encrypted;
    std::memcpy(chain, iv, 16);
    vok::aes128_cbc_decrypt(dec, chain, back.data(), blocks);
    check(back == std::vector<uint8_t>(data, data + blocks * 16));

    r.decrypted.assign(data, data + blocks * 16);
    std::memcpy(chain, iv, 16);
    vok::aes128_cbc_decrypt(dec, chain, r.decrypted.data(), first);
    vok::aes128_cbc_decrypt(dec, chain, r.decrypted.data() + 16 * first, blocks - first);

    vok::Sha1 plain(true), overwrite(false);
    plain.update(data, n);
    plain.final_bytes(r.digest_plain);
    r.rewritten.assign(data, data + n);
    overwrite.update(prefix, prefix_len);
    overwrite.update_in_place(r.rewritten.data(), n);
    overwrite.final_bytes(r.digest_overwrite);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size < 33) return 0;
    const uint8_t* key = in;
    const uint8_t* iv = in + 16;
    size_t split = in[32];
    const uint8_t* data = in + 33;
    size_t n = size - 33;

    // The overwriting mode's direct blocks depend on the bytes hashed before:
    // a prefix of 0..63 bytes taken from the start of the input shifts them.
    size_t prefix_len = split % 64 < size ? split % 64 : size;
    PathResult a = run(true, key, iv, split, in, prefix_len, data, n);
    PathResult b = run(false, key, iv, split, in, prefix_len, data, n);
    vok::crypt_force_portable(false);
    check(a.encrypted == b.encrypted);
    check(a.decrypted == b.decrypted);
    check(a.rewritten == b.rewritten);
    check(std::memcmp(a.digest_plain, b.digest_plain, 20) == 0);
    check(std::memcmp(a.digest_overwrite, b.digest_overwrite, 20) == 0);

    // The overwriting mode hashes the bytes as given: its digest is the
    // plain digest of prefix + data.
    std::vector<uint8_t> joined(in, in + prefix_len);
    joined.insert(joined.end(), data, data + n);
    uint8_t d[20];
    vok::Sha1::digest(joined.data(), joined.size(), d);
    check(std::memcmp(d, a.digest_overwrite, 20) == 0);
    return 0;
}
