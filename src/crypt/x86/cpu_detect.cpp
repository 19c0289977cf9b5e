// CPU feature detection for the crypt kernels: AES-NI needs AES and SSE2;
// the SHA-NI kernel also uses SSSE3 (byte shuffle) and SSE4.1 (lane extract);
// the CRC-32 kernel needs PCLMULQDQ, and SSE4.1 as its file is compiled for it.
#include "crypt/crypt_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vok::crypt_detail {

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct X86Features {
    bool aesni = false;
    bool shani = false;
    bool pclmul = false;
};

X86Features detect() {
    X86Features f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    unsigned max_leaf = __get_cpuid_max(0, nullptr);
    if (max_leaf < 1 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    bool sse2 = (edx >> 26) & 1;
    bool ssse3 = (ecx >> 9) & 1;
    bool sse41 = (ecx >> 19) & 1;
    bool aes = (ecx >> 25) & 1;
    f.aesni = sse2 && aes;
    bool clmul = (ecx >> 1) & 1;
    f.pclmul = sse2 && ssse3 && sse41 && clmul;
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        bool sha = (ebx >> 29) & 1;
        f.shani = sse2 && ssse3 && sse41 && sha;
    }
    return f;
}

// Asked only while the dispatcher selects its kernels (crypt_cpu.cpp), which
// keeps the answer; no static here, whose first use several threads could race.
X86Features features() { return detect(); }

}  // namespace

bool x86_has_aesni() { return features().aesni; }
bool x86_has_shani() { return features().shani; }
bool x86_has_pclmul() { return features().pclmul; }

#else

bool x86_has_aesni() { return false; }
bool x86_has_shani() { return false; }
bool x86_has_pclmul() { return false; }

#endif

}  // namespace vok::crypt_detail
