// Key derivation: SHA-1 over (password as UTF-16LE, salt, 3-byte round
// number) repeated 262144 times in one running context. Sixteen snapshots of
// the context, one every 16384 rounds, give one IV byte each; the final
// digest gives the key. Results are cached because every file of an archive
// usually shares password and salt.
#include "crypt/key_derivation.h"

#include <cstring>

#include "crypt/file_decryptor.h"
#include "crypt/secure_zero.h"
#include "crypt/sha1.h"
#include "fsys/text_encoding.h"

namespace vok {
namespace {

constexpr size_t kRawMax = 2 * kMaxPasswordUnits + kSaltSize;  // 262
// Narrow passwords are converted whole (up to this many bytes) before the
// cut to 127 units; 1023 bytes always yield more than 127 units.
constexpr size_t kNarrowMax = 1023;

inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void derive_key_units(const char16_t* units, size_t count, const uint8_t* salt, bool preserve_input,
                      DerivedKey& out) {
    if (count > kMaxPasswordUnits) count = kMaxPasswordUnits;
    // Three spare bytes: in the plain mode the round number is hashed in the
    // same update as the rest, which gives the same digest as two updates.
    uint8_t raw[kRawMax + 3];
    size_t len = 0;
    for (size_t i = 0; i < count; i++) {
        raw[len++] = uint8_t(units[i]);
        raw[len++] = uint8_t(units[i] >> 8);
    }
    if (salt) {
        std::memcpy(raw + len, salt, kSaltSize);
        len += kSaltSize;
    }

    Sha1 h(preserve_input);
    uint32_t digest[5];
    for (uint32_t i = 0; i < kKeyRounds; i++) {
        uint8_t* counter = raw + len;
        counter[0] = uint8_t(i);
        counter[1] = uint8_t(i >> 8);
        counter[2] = uint8_t(i >> 16);
        if (preserve_input) {
            h.update(raw, len + 3);
        } else {
            // raw itself is hashed, so blocks compressed straight from it are
            // changed for all later rounds; the round number is a separate
            // update, as it is never part of such a block.
            h.update_in_place(raw, len);
            h.update(counter, 3);
        }
        if (i % kIvStep == 0) {
            Sha1 snapshot(h);
            snapshot.final(digest);
            out.iv[i / kIvStep] = uint8_t(digest[4]);
        }
    }
    h.final(digest);
    for (int k = 0; k < 4; k++) store_le32(out.key + 4 * k, digest[k]);
    secure_zero(raw, sizeof raw);
    secure_zero(digest, sizeof digest);
}

RecentKeys::RecentKeys() : next_(0) { secure_zero(entries_, sizeof entries_); }

RecentKeys::~RecentKeys() { secure_zero(entries_, sizeof entries_); }

RecentKeys& RecentKeys::shared() {
    static RecentKeys cache;
    return cache;
}

bool RecentKeys::lookup(const char* password, const uint8_t* salt, bool preserve_input, DerivedKey& out) const {
    for (const Entry& e : entries_) {
        if (!e.used || e.mode != uint8_t(preserve_input) || e.salt_present != (salt ? 1 : 0)) continue;
        if (salt && std::memcmp(e.salt, salt, kSaltSize) != 0) continue;
        if (std::strcmp(e.password, password) != 0) continue;
        out = e.key;
        return true;
    }
    return false;
}

void RecentKeys::store(const char* password, const uint8_t* salt, bool preserve_input, const DerivedKey& key) {
    size_t n = std::strlen(password);
    if (n >= sizeof entries_[0].password) return;
    Entry& e = entries_[next_];
    secure_zero(&e, sizeof e);
    e.used = true;
    std::memcpy(e.password, password, n);
    e.salt_present = salt ? 1 : 0;
    if (salt) std::memcpy(e.salt, salt, kSaltSize);
    e.mode = uint8_t(preserve_input);
    e.key = key;
    next_ = (next_ + 1) % kEntries;
}

int RecentKeys::filled() const {
    int n = 0;
    for (const Entry& e : entries_) n += e.used ? 1 : 0;
    return n;
}

bool derive_key(const char* password, const uint8_t* salt, bool preserve_input, DerivedKey& out,
                RecentKeys& cache) {
    if (!password || !password[0]) return false;
    if (cache.lookup(password, salt, preserve_input, out)) return true;

    char narrow[kNarrowMax + 1];
    const char* text = password;
    if (std::strlen(password) > kNarrowMax) {
        std::memcpy(narrow, password, kNarrowMax);
        narrow[kNarrowMax] = 0;
        text = narrow;
    }
    char16_t wide[kNarrowMax + 1];
    wide[0] = 0;
    if (!ansi_to_wide(text, wide, int(kNarrowMax + 1))) wide[0] = 0;
    wide[kNarrowMax] = 0;
    size_t units = 0;
    while (units < kMaxPasswordUnits && wide[units]) units++;

    derive_key_units(wide, units, salt, preserve_input, out);
    cache.store(password, salt, preserve_input, out);
    secure_zero(narrow, sizeof narrow);
    secure_zero(wide, sizeof wide);
    return true;
}

bool derive_key(const char* password, const uint8_t* salt, bool preserve_input, bool old_method,
                FileDecryptor& decryptor, RecentKeys& cache) {
    if (old_method) return false;
    DerivedKey k;
    if (!derive_key(password, salt, preserve_input, k, cache)) return false;
    decryptor.set_key(k);
    secure_zero(&k, sizeof k);
    return true;
}

}  // namespace vok
