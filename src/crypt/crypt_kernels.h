// Internal: the block-level kernels behind the AES, SHA-1 and CRC-32 front ends, in a
// portable and (on x86) an instruction-set version, and the dispatcher that
// picks one. Round keys are 11 x 16 bytes in the standard byte order; the
// decryption schedule is the one of the equivalent inverse cipher (reversed,
// InvMixColumns applied to rounds 1..9), which is what both versions expect.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok::crypt_detail {

// Compresses `count` 64-byte blocks. When `tails` is not null, the last
// sixteen schedule words W[64..79] of block k are stored little-endian at
// tails + 64 k (tails may equal blocks: each block is read before its tail
// is written), which is the overwriting mode of the key derivation.
using Sha1CompressFn = void (*)(uint32_t state[5], const uint8_t* blocks, size_t count, uint8_t* tails);
using AesCbcFn = void (*)(const uint8_t* round_keys, uint8_t iv[16], uint8_t* data, size_t blocks);
// The CRC-32 register carried over `size` bytes (see crc32_update).
using Crc32Fn = uint32_t (*)(uint32_t crc, const uint8_t* data, size_t size);

struct CryptKernels {
    Sha1CompressFn sha1_compress;
    AesCbcFn aes_cbc_encrypt;
    AesCbcFn aes_cbc_decrypt;
    Crc32Fn crc32_update;
};

// The kernels in use (selected on first call, see crypt_cpu.h).
const CryptKernels& kernels();

void sha1_compress_portable(uint32_t state[5], const uint8_t* blocks, size_t count, uint8_t* tails);
void aes_cbc_encrypt_portable(const uint8_t* round_keys, uint8_t iv[16], uint8_t* data, size_t blocks);
void aes_cbc_decrypt_portable(const uint8_t* round_keys, uint8_t iv[16], uint8_t* data, size_t blocks);
uint32_t crc32_update_portable(uint32_t crc, const uint8_t* data, size_t size);

// x86 (src/crypt/x86). On other processors the detectors return false and
// the kernels are never called.
bool x86_has_aesni();
bool x86_has_shani();
bool x86_has_pclmul();
void sha1_compress_shani(uint32_t state[5], const uint8_t* blocks, size_t count, uint8_t* tails);
void aes_cbc_encrypt_aesni(const uint8_t* round_keys, uint8_t iv[16], uint8_t* data, size_t blocks);
void aes_cbc_decrypt_aesni(const uint8_t* round_keys, uint8_t iv[16], uint8_t* data, size_t blocks);
uint32_t crc32_update_clmul(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace vok::crypt_detail
