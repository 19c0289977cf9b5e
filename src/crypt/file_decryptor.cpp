// FileDecryptor: AES-128 CBC decryption in place, chained across calls.
#include "crypt/file_decryptor.h"

#include <cstring>

#include "crypt/secure_zero.h"

namespace vok {

FileDecryptor::FileDecryptor() { clear(); }

FileDecryptor::~FileDecryptor() { clear(); }

void FileDecryptor::clear() {
    secure_zero(&schedule_, sizeof schedule_);
    secure_zero(iv_, sizeof iv_);
}

void FileDecryptor::set_key(const uint8_t key[16], const uint8_t iv[16]) {
    // Builds the reversed, InvMixColumns-adjusted schedule of the equivalent inverse cipher, which
    // aes128_cbc_decrypt expects.
    aes128_decrypt_schedule(key, schedule_);
    std::memcpy(iv_, iv, sizeof iv_);
}

size_t FileDecryptor::decrypt_blocks(uint8_t* data, size_t n) {
    size_t blocks = n / kAesBlockSize;
    // The trailing n % 16 bytes are left as they are, and iv_ ends as the last ciphertext block so
    // the next call continues the stream; n = 40 decrypts 2 blocks and returns 32.
    aes128_cbc_decrypt(schedule_, iv_, data, blocks);
    return blocks * kAesBlockSize;
}

}  // namespace vok
