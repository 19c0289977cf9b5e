// Forward filter transforms, each the exact inverse of a built-in filter.
#include "pack/filter_forward.h"

#include <cstdlib>
#include <cstring>

#include "decode/filter_machine.h"
#include "decode/filter_standard.h"

namespace vok {

namespace {

// The decoder's rule for one x86 field: `a` read at file position `pos`.
uint32_t x86_decode_field(uint32_t a, uint32_t pos) {
    if (a & 0x80000000u) return ((a + pos) & 0x80000000u) == 0 ? a + 0x1000000u : a;
    return a < 0x1000000u ? a - pos : a;
}


}  // namespace

void x86_forward(uint8_t* data, uint32_t length, uint32_t file_pos, bool jumps) {
    if (length >= kInPlaceFilterLimit || length <= 4) return;
    // The decoder scans the same opcode positions: it skips each field, and
    // only fields change.
    for (uint32_t i = 0; i < length - 4;) {
        uint8_t b = data[i++];
        if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
        uint32_t pos = i + file_pos;
        uint32_t r = vm_read32(data + i);
        // decode is a bijection; its preimage of r is one of these.
        const uint32_t candidates[3] = {r + pos, r - 0x1000000u, r};
        for (uint32_t e : candidates) {
            if (x86_decode_field(e, pos) == r) {
                vm_write32(data + i, e);
                break;
            }
        }
        i += 4;
    }
}

void byte_delta_forward(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t channels) {
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < length; c++) {
        uint8_t prev = 0;
        for (uint32_t j = c; j < length; j += channels) {
            out[k++] = uint8_t(prev - in[j]);
            prev = in[j];
        }
    }
}

void rgb_forward(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t r0, uint32_t red_pos) {
    // The decoder predicts into dest and then adds green to its neighbours;
    // take the green out first, then predict from the result.
    uint8_t* dest = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    std::memcpy(dest, in, length);
    for (uint32_t i = red_pos; length >= 3 && i < length - 2; i += 3) {
        uint8_t g = in[i + 1];
        dest[i] = uint8_t(in[i] - g);
        dest[i + 2] = uint8_t(in[i + 2] - g);
    }
    const uint32_t width = r0 - 3;
    uint32_t k = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < length; i += 3) {
            uint32_t predicted = prev;
            int32_t u = int32_t(i - width);
            if (u >= 3 && uint32_t(u) < length) {
                predicted = rgb_prediction(prev, dest[u], dest[u - 3]);
            }
            out[k++] = uint8_t(predicted - dest[i]);
            prev = dest[i];
        }
    }
    std::free(dest);
}

void audio_forward(const uint8_t* in, uint8_t* out, uint32_t length, uint32_t channels) {
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < length; c++) {
        AudioPredictor p;
        for (uint32_t i = c; i < length; i += channels) {
            uint32_t predicted = p.predict();
            uint32_t cur = (predicted - in[i]) & 0xFF;
            out[k++] = uint8_t(cur);
            p.update(predicted - cur, cur);
        }
    }
}

bool filter_forward(uint8_t* data, const FilterBlock& b) {
    const uint32_t n = b.length;
    const bool behind = b.filter == kFilterByteDelta || b.filter == kFilterRgbPredict ||
                        b.filter == kFilterAudioPredict;
    if (n == 0 || n >= (behind ? kBehindFilterLimit : kInPlaceFilterLimit)) return false;
    // The machine's memory, kept per thread and cleared for each block: a
    // new zeroed block per call (the filter planning makes many) costs
    // fresh pages every time.
    thread_local struct VmScratch {
        uint8_t* mem = nullptr;
        ~VmScratch() { std::free(mem); }
    } scratch;
    if (!scratch.mem) scratch.mem = static_cast<uint8_t*>(std::malloc(kVmMemorySize + 4));
    uint8_t* mem = scratch.mem;
    if (!mem) return false;
    std::memset(mem, 0, kVmMemorySize + 4);
    switch (b.filter) {
    case kFilterX86Call:
    case kFilterX86CallJump:
        std::memcpy(mem, data, n);
        x86_forward(mem, n, uint32_t(b.start), b.filter == kFilterX86CallJump);
        break;
    case kFilterByteDelta: byte_delta_forward(data, mem, n, b.r0); break;
    case kFilterRgbPredict: rgb_forward(data, mem, n, b.r0, b.r1); break;
    case kFilterAudioPredict: audio_forward(data, mem, n, b.r0); break;
    default:
        return false;
    }
    // Check: the decoder's routine must give the original back.
    uint8_t* encoded = static_cast<uint8_t*>(std::malloc(n));
    std::memcpy(encoded, mem, n);
    vm_write32(mem + kVmOutputLengthAt, n);
    vm_write32(mem + kVmOutputOffsetAt, 0);
    uint32_t regs[8] = {b.r0, b.r1, 0, kVmGlobalBase, n, 0, uint32_t(b.start), kVmMemorySize};
    run_standard_filter(b.filter, mem, regs);
    uint32_t off = vm_read32(mem + kVmOutputOffsetAt), len = vm_read32(mem + kVmOutputLengthAt);
    bool ok = len == n && off + n <= kVmMemorySize && std::memcmp(mem + off, data, n) == 0;
    if (ok) std::memcpy(data, encoded, n);
    std::free(encoded);
    return ok;
}

}  // namespace vok
