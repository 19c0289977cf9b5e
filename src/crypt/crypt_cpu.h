// Run-time choice between the portable crypt code and the x86 instruction-set
// paths (AES-NI for AES, SHA-NI for SHA-1, carry-less multiplication for
// CRC-32). The choice is made once, on first
// use, from the CPU's feature bits; tests and benchmarks can force the
// portable path to exercise and measure both.
#pragma once

namespace vok {

// True: every later AES, SHA-1 and CRC-32 call uses the portable code. False: back to
// the CPU-detected choice.
void crypt_force_portable(bool force);

// What the CPU offers (independent of the switch above).
bool crypt_cpu_has_aesni();
bool crypt_cpu_has_shani();
bool crypt_cpu_has_pclmul();

// What AES, SHA-1 and CRC-32 calls use right now.
bool crypt_using_aesni();
bool crypt_using_shani();
bool crypt_using_clmul();

}  // namespace vok
