// Kernel dispatch: one table of function pointers, filled on first use from
// the CPU's features and refilled when the portable switch changes.
#include "crypt/crypt_cpu.h"

#include <atomic>

#include "crypt/crypt_kernels.h"

namespace vok {
namespace crypt_detail {
namespace {

// `selected` is published last: a thread that finds it set sees the whole
// table (the archiver checksums on several threads; threads that select at
// the same time write the same values).
struct DispatchState {
    std::atomic<bool> selected{false};
    bool force_portable = false;
    bool has_aesni = false;
    bool has_shani = false;
    bool has_pclmul = false;
    CryptKernels active{};
};

DispatchState& state() {
    static DispatchState s;
    if (!s.selected.load(std::memory_order_acquire)) {
        s.has_aesni = x86_has_aesni();
        s.has_shani = x86_has_shani();
        s.has_pclmul = x86_has_pclmul();
        bool aes = s.has_aesni && !s.force_portable;
        bool sha = s.has_shani && !s.force_portable;
        s.active.sha1_compress = sha ? sha1_compress_shani : sha1_compress_portable;
        s.active.aes_cbc_encrypt = aes ? aes_cbc_encrypt_aesni : aes_cbc_encrypt_portable;
        s.active.aes_cbc_decrypt = aes ? aes_cbc_decrypt_aesni : aes_cbc_decrypt_portable;
        bool clmul = s.has_pclmul && !s.force_portable;
        s.active.crc32_update = clmul ? crc32_update_clmul : crc32_update_portable;
        s.selected.store(true, std::memory_order_release);
    }
    return s;
}

}  // namespace

const CryptKernels& kernels() { return state().active; }

}  // namespace crypt_detail

void crypt_force_portable(bool force) {
    crypt_detail::DispatchState& s = crypt_detail::state();
    s.force_portable = force;
    s.selected = false;
    crypt_detail::state();
}

bool crypt_cpu_has_aesni() { return crypt_detail::state().has_aesni; }
bool crypt_cpu_has_shani() { return crypt_detail::state().has_shani; }
bool crypt_cpu_has_pclmul() { return crypt_detail::state().has_pclmul; }

bool crypt_using_aesni() {
    return crypt_detail::kernels().aes_cbc_decrypt == crypt_detail::aes_cbc_decrypt_aesni;
}
bool crypt_using_shani() {
    return crypt_detail::kernels().sha1_compress == crypt_detail::sha1_compress_shani;
}
bool crypt_using_clmul() {
    return crypt_detail::kernels().crc32_update == crypt_detail::crc32_update_clmul;
}

}  // namespace vok
