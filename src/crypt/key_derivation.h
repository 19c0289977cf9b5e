// Key derivation for encrypted entries and block headers: an AES-128 key and
// CBC IV from a password and an optional 8-byte salt by 262144 rounds of
// SHA-1, and the process-wide cache of the last four derivations.
//
// Version rule (all callers): preserve_input = (version >= 36), where version
// is the entry's decoder version for file data and comments, and the
// archive's crypt_version for encrypted block headers. Entries of decoder
// versions below 29 use an older method that is not supported (old_method).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

class FileDecryptor;

constexpr size_t kSaltSize = 8;
constexpr size_t kMaxPasswordUnits = 127;  // UTF-16 units that enter the derivation
constexpr uint32_t kKeyRounds = 0x40000;   // 262144
constexpr uint32_t kIvStep = kKeyRounds / 16;

// The two versions that encrypt: the older keeps the derivation's input
// unchanged only from the newer on.
constexpr unsigned kCryptVersionOld = 29;
constexpr unsigned kCryptVersionNew = 36;

constexpr bool key_preserves_input(unsigned version) { return version >= kCryptVersionNew; }

struct DerivedKey {
    uint8_t key[16];
    uint8_t iv[16];
};

// The derivation itself, without the cache, from UTF-16 units (at most the
// first kMaxPasswordUnits are used; the units need no terminator). salt is
// null or kSaltSize bytes.
void derive_key_units(const char16_t* units, size_t count, const uint8_t* salt, bool preserve_input,
                      DerivedKey& out);

// The last four derivations. Entries are matched on the password bytes, the
// salt (or its absence) and preserve_input. Passwords longer than 127 bytes
// are not cached.
class RecentKeys {
public:
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds keep more: the archives of a corpus carry many salts, and
    // each derivation costs a fifth of a second under the sanitizers.
    static constexpr int kEntries = 256;
#else
    static constexpr int kEntries = 4;
#endif

    RecentKeys();
    RecentKeys(const RecentKeys&) = delete;
    RecentKeys& operator=(const RecentKeys&) = delete;
    ~RecentKeys();

    bool lookup(const char* password, const uint8_t* salt, bool preserve_input, DerivedKey& out) const;
    void store(const char* password, const uint8_t* salt, bool preserve_input, const DerivedKey& key);
    // Number of entries filled so far (0..4).
    int filled() const;

    // The one cache of the process (never cleared).
    static RecentKeys& shared();

private:
    struct Entry {
        bool used;
        uint8_t salt_present;
        uint8_t mode;
        uint8_t salt[kSaltSize];
        char password[128];
        DerivedKey key;
    };
    Entry entries_[kEntries];
    int next_;
};

// Key and IV for a narrow password (the system's ANSI code page; UTF-8 on
// POSIX): looked up in `cache`, else converted to UTF-16, cut to 127 units,
// derived and stored in the cache. False, with `out` untouched, when the
// password is empty or null.
bool derive_key(const char* password, const uint8_t* salt, bool preserve_input, DerivedKey& out,
                RecentKeys& cache = RecentKeys::shared());

// Sets up `decryptor` for a new stream: nothing happens (false) when the
// password is empty or old_method is set; otherwise the key schedule and IV
// are set from derive_key() and the result is true.
bool derive_key(const char* password, const uint8_t* salt, bool preserve_input, bool old_method,
                FileDecryptor& decryptor, RecentKeys& cache = RecentKeys::shared());

}  // namespace vok
