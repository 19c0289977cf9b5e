// SHA-1 (FIPS 180-1) with the two behaviours the key derivation needs.
//
// preserve_input = true is ordinary SHA-1. preserve_input = false is the
// variant used by keys of format versions below 36: a 64-byte block is
// compressed in place, its words replaced by their big-endian readings and
// then by the message schedule, so that afterwards it holds W[64..79] as
// little-endian words. The digest is the same either way; what differs is
// that update_in_place() leaves that mark on every whole block it compresses
// straight from the caller's data, and a caller that hashes the same buffer
// again (the key derivation does, 262144 times) sees the changed bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

class Sha1 {
public:
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kDigestSize = 20;

    explicit Sha1(bool preserve_input = true) : preserve_input_(preserve_input) { reset(); }
    Sha1(const Sha1&) = default;  // the key derivation finalises copies
    Sha1& operator=(const Sha1&) = default;
    ~Sha1();

    void reset();
    bool preserve_input() const { return preserve_input_; }

    // Hashes n bytes; the data is never written.
    void update(const void* data, size_t n);
    // Hashes n bytes; with preserve_input false, each whole 64-byte block taken
    // directly from data (not through the internal block) is left holding its
    // last sixteen schedule words. With preserve_input true it is update().
    void update_in_place(void* data, size_t n);

    // Pads, outputs the five state words h0..h4 and clears the context (it is
    // then as after reset()).
    void final(uint32_t digest[5]);
    // The same digest as the usual 20 bytes (each word big-endian).
    void final_bytes(uint8_t digest[kDigestSize]);

    // One-shot ordinary SHA-1.
    static void digest(const void* data, size_t n, uint8_t out[kDigestSize]);

private:
    void update_impl(const uint8_t* data, uint8_t* writable, size_t n);

    uint32_t state_[5];
    uint64_t count_;  // bytes hashed so far
    uint8_t block_[kBlockSize];
    bool preserve_input_;
};

// What compressing a block in the overwriting mode leaves in it: its words read
// big-endian, expanded by the SHA-1 message schedule with W[t] stored over word
// t mod 16, end up as W[64..79] stored little-endian.
void sha1_overwrite_block(uint8_t block[Sha1::kBlockSize]);

}  // namespace vok
