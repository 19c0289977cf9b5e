// FileDecryptor: the AES-128 CBC state of one encrypted stream (a file's
// data, a comment, or an encrypted block header), decrypting in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"
#include "crypt/key_derivation.h"

namespace vok {

class FileDecryptor {
public:
    FileDecryptor();
    FileDecryptor(const FileDecryptor&) = delete;
    FileDecryptor& operator=(const FileDecryptor&) = delete;
    ~FileDecryptor();

    // Starts a new stream under this key and IV.
    void set_key(const uint8_t key[16], const uint8_t iv[16]);
    void set_key(const DerivedKey& k) { set_key(k.key, k.iv); }

    // Decrypts the floor(n / 16) whole blocks at data in place and returns the
    // bytes decrypted (n rounded down to a multiple of 16). The chaining
    // value carries over to the next call.
    size_t decrypt_blocks(uint8_t* data, size_t n);

    // Wipes key schedule and IV.
    void clear();

private:
    Aes128Schedule schedule_;
    uint8_t iv_[16];
};

// Convenience for the data pipe and the comment reader: the entry's decoder
// version selects the mode (>= 36 plain SHA-1) and the old method (< 29).
inline bool set_file_decryption(FileDecryptor& d, const char* password, const uint8_t* salt,
                                unsigned decoder_version) {
    return derive_key(password, salt, key_preserves_input(decoder_version), decoder_version < 29, d);
}

// For encrypted block headers: the archive's crypt_version selects the mode.
inline bool set_header_decryption(FileDecryptor& d, const char* password, const uint8_t* salt,
                                  unsigned crypt_version) {
    return derive_key(password, salt, key_preserves_input(crypt_version), false, d);
}

}  // namespace vok
