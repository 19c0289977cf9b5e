// The writing side of encryption: AES-128 CBC encryption of an entry's
// packed data (or of a block header) under the key the reader derives, and
// random salts.
//
// An encrypted stream is the plaintext padded to a whole number of 16-byte
// blocks; the padding bytes are not part of the entry's sizes' meaning but
// the packed size stored in the header counts them (the reader decrypts whole
// blocks). Pad with anything; zeros are customary.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"
#include "crypt/key_derivation.h"

namespace vok {

class FileEncryptor {
public:
    FileEncryptor();
    FileEncryptor(const FileEncryptor&) = delete;
    FileEncryptor& operator=(const FileEncryptor&) = delete;
    ~FileEncryptor();

    // Derives key and IV exactly as the reader does for this version (the
    // entry's decoder version for file data, crypt_version for headers;
    // >= 36 selects plain SHA-1). salt is null or kSaltSize bytes. False for
    // an empty password or a version below 29.
    bool init(const char* password, const uint8_t* salt, unsigned version);
    // Starts a stream from an already derived key and IV.
    void set_key(const uint8_t key[16], const uint8_t iv[16]);

    // Encrypts the floor(n / 16) whole blocks at data in place and returns the
    // bytes encrypted. The chaining value carries over to the next call.
    size_t encrypt_blocks(uint8_t* data, size_t n);

    static constexpr size_t padded_size(size_t n) { return (n + kAesBlockSize - 1) & ~(kAesBlockSize - 1); }

private:
    Aes128Schedule schedule_;
    uint8_t iv_[16];
};

// A fresh random salt from the system's secure generator; false if none.
bool make_salt(uint8_t salt[kSaltSize]);

}  // namespace vok
