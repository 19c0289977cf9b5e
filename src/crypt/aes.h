// AES-128 (FIPS-197) in CBC mode, on whole 16-byte blocks in place. The
// portable code uses one 256-entry table per direction (the other three
// columns are rotations of it); AES-NI replaces it when the CPU has it
// (crypt_cpu.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

constexpr size_t kAesBlockSize = 16;
constexpr size_t kAes128KeySize = 16;
constexpr int kAes128Rounds = 10;

// An expanded AES-128 key: 11 round keys of 16 bytes in the standard byte
// order, either for encryption or (equivalent inverse cipher) for decryption.
struct Aes128Schedule {
    alignas(16) uint8_t round_keys[(kAes128Rounds + 1) * kAesBlockSize];
};

void aes128_encrypt_schedule(const uint8_t key[kAes128KeySize], Aes128Schedule& out);
void aes128_decrypt_schedule(const uint8_t key[kAes128KeySize], Aes128Schedule& out);

// CBC over `blocks` whole blocks in place. `iv` is the chaining value: on
// return it holds the last ciphertext block, so consecutive calls continue
// one stream. With a zero IV and one block these are plain block operations.
void aes128_cbc_encrypt(const Aes128Schedule& enc, uint8_t iv[kAesBlockSize], uint8_t* data, size_t blocks);
void aes128_cbc_decrypt(const Aes128Schedule& dec, uint8_t iv[kAesBlockSize], uint8_t* data, size_t blocks);

}  // namespace vok
