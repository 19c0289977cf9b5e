// FileEncryptor and salts for the archiver.
#include "pack/crypt_writer.h"

#include <cstring>

#include "crypt/secure_zero.h"
#include "os/os_random.h"

namespace vok {

// Key schedule and IV are wiped with secure_zero at construction and destruction.
FileEncryptor::FileEncryptor() {
    secure_zero(&schedule_, sizeof schedule_);
    secure_zero(iv_, sizeof iv_);
}

FileEncryptor::~FileEncryptor() {
    secure_zero(&schedule_, sizeof schedule_);
    secure_zero(iv_, sizeof iv_);
}

bool FileEncryptor::init(const char* password, const uint8_t* salt, unsigned version) {
    // Versions below kCryptVersionOld are refused; key_preserves_input(version) picks the
    // derivation, and the derived key is wiped after set_key copies it.
    if (version < kCryptVersionOld) return false;
    DerivedKey k;
    if (!derive_key(password, salt, key_preserves_input(version), k)) return false;
    set_key(k.key, k.iv);
    secure_zero(&k, sizeof k);
    return true;
}

void FileEncryptor::set_key(const uint8_t key[16], const uint8_t iv[16]) {
    aes128_encrypt_schedule(key, schedule_);
    std::memcpy(iv_, iv, sizeof iv_);
}

// Only whole 16-byte blocks are encrypted; a shorter tail is left as is and excluded from the
// returned count.
size_t FileEncryptor::encrypt_blocks(uint8_t* data, size_t n) {
    size_t blocks = n / kAesBlockSize;
    aes128_cbc_encrypt(schedule_, iv_, data, blocks);
    return blocks * kAesBlockSize;
}

bool make_salt(uint8_t salt[kSaltSize]) { return os::secure_random(salt, kSaltSize); }

}  // namespace vok
