// CRC-32. Where the processor multiplies without carries, the kernel of
// crypt/x86/crc32_clmul.cpp folds 64 bytes per step (chosen once, as the AES
// kernels are: crypt_cpu.h). The portable form here is slicing by 8: eight
// tables let one step fold eight input bytes with eight lookups and no
// carried dependency between them, several times faster than the
// byte-at-a-time loop. The tables (8 KiB) are computed on first use rather
// than stored: they would be a twentieth of the module's file.
#include "crypt/crc32.h"

#include <atomic>
#include <cstring>

#include "crypt/crypt_kernels.h"

namespace vok {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Entry i of the byte table: i through eight single-bit steps.
constexpr uint32_t byte_entry(uint32_t i) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ ((c & 1) ? kPolynomial : 0);
    return c;
}
// Table row 0x80 of the classic byte table is the polynomial itself.
static_assert(byte_entry(128) == kPolynomial);
static_assert(byte_entry(255) == 0x2D02EF8Du);

uint32_t kTables[8][256];
// Set once the tables are complete. The archiver may checksum on several
// threads at once: a thread that finds it set sees whole tables, and
// threads that fill them at the same time write the same values.
std::atomic<bool> tables_ready{false};

inline void ensure_tables() {
    if (tables_ready.load(std::memory_order_acquire)) return;
    for (uint32_t i = 0; i < 256; i++) kTables[0][i] = byte_entry(i);
    // t[k][i] is the register after byte i followed by k zero bytes.
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) kTables[k][i] = (kTables[k - 1][i] >> 8) ^ kTables[0][kTables[k - 1][i] & 0xFF];
    tables_ready.store(true, std::memory_order_release);
}

}  // namespace

namespace crypt_detail {

uint32_t crc32_update_portable(uint32_t crc, const uint8_t* p, size_t size) {
    ensure_tables();
    // Align to 8 bytes so the wide loads below are natural.
    while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
        size--;
    }
    while (size >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;  // little-endian: the register meets the first four bytes
        crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
              kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size > 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
        size--;
    }
    return crc;
}

}  // namespace crypt_detail

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    return crypt_detail::kernels().crc32_update(crc, static_cast<const uint8_t*>(data), size);
}

namespace {

// a * b modulo the polynomial, both in the reflected bit order (bit 31 is x^0).
uint32_t mult_mod_poly(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

}  // namespace

uint32_t crc32_shift(uint32_t crc, uint64_t length) {
    // Multiply by x^(8 * length): squares of x^8 picked by the bits of length.
    uint32_t power = 1u << 23;  // x^8
    while (length) {
        if (length & 1) crc = mult_mod_poly(power, crc);
        power = mult_mod_poly(power, power);
        length >>= 1;
    }
    return crc;
}

}  // namespace vok
