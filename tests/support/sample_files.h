// Sample files for the encoder tests: little-endian fields, and x86-like
// code alone or in a minimal PE file (what the x86 filter is planned for).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vok::testing {

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// x86-like code: calls and jumps to a few hundred functions (relative
// targets, as a compiler writes them) between random instruction bytes.
inline std::vector<uint8_t> x86_code(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> functions(300);
    for (auto& f : functions) f = rng() % uint32_t(n);
    std::vector<uint8_t> b;
    const uint8_t filler[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x5D, 0xC3, 0x83, 0xEC, 0x10, 0x31, 0xC0};
    while (b.size() + 5 < n) {
        if (rng() % 3 == 0) {
            uint32_t target = functions[rng() % functions.size()];
            uint32_t at = uint32_t(b.size()) + 5;
            b.push_back(rng() % 4 ? 0xE8 : 0xE9);
            uint32_t rel = target - at;
            for (int k = 0; k < 4; k++) b.push_back(uint8_t(rel >> (8 * k)));
        } else {
            int len = 1 + int(rng() % 6);
            for (int k = 0; k < len; k++) b.push_back(filler[rng() % sizeof filler]);
        }
    }
    b.resize(n, 0x90);
    return b;
}

// A minimal 32-bit PE file with one code section at file offset 0x400.
inline std::vector<uint8_t> pe_file(size_t code_size, uint32_t seed) {
    std::vector<uint8_t> f(0x400, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, 0x80);
    std::memcpy(&f[0x80], "PE\0\0", 4);
    put16(f, 0x84, 0x14C);  // i386
    put16(f, 0x86, 1);      // one section
    put16(f, 0x94, 0xE0);   // optional header size
    size_t sec = 0x84 + 20 + 0xE0;
    std::memcpy(&f[sec], ".text\0\0\0", 8);
    put32(f, sec + 16, uint32_t(code_size));
    put32(f, sec + 20, 0x400);
    put32(f, sec + 36, 0x60000020);
    std::vector<uint8_t> code = x86_code(code_size, seed);
    f.insert(f.end(), code.begin(), code.end());
    return f;
}

}  // namespace vok::testing
