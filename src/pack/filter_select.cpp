// Filter selection: format probes, block cutting, trial compression.
#include "pack/filter_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/lz_encoder.h"

namespace vok {

namespace {

constexpr uint32_t kX86Block = 0x10000;     // x86 code is judged per 64 KiB
constexpr uint32_t kX86Sample = 0x8000;     // of which the first 32 KiB are tried
constexpr uint32_t kTableBlock = 0x10000;
constexpr size_t kRecordCost = 8;           // a record, roughly, in bytes

uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }
uint64_t rd64(const uint8_t* p) { return rd32(p) | uint64_t(rd32(p + 4)) << 32; }

void add_region(std::vector<FilterRegion>& out, uint64_t start, uint64_t length, size_t size) {
    if (start >= size || length == 0) return;
    if (length > size - start) length = size - start;
    out.push_back({start, length});
}

std::vector<FilterRegion> merged(std::vector<FilterRegion> r) {
    std::sort(r.begin(), r.end(), [](const FilterRegion& a, const FilterRegion& b) { return a.start < b.start; });
    std::vector<FilterRegion> out;
    for (const FilterRegion& x : r) {
        if (!out.empty() && x.start <= out.back().start + out.back().length) {
            uint64_t end = std::max(out.back().start + out.back().length, x.start + x.length);
            out.back().length = end - out.back().start;
        } else {
            out.push_back(x);
        }
    }
    return out;
}

double entropy_bits(const uint8_t* p, size_t n) {
    uint32_t count[256] = {};
    for (size_t i = 0; i < n; i++) count[p[i]]++;
    double bits = 0;
    for (uint32_t c : count)
        if (c) bits -= c * std::log2(double(c) / double(n));
    return bits;
}

// Size with the filter applied to a copy of [p, p + n), or SIZE_MAX.
size_t filtered_trial(const uint8_t* p, size_t n, const FilterBlock& b) {
    std::vector<uint8_t> copy(p, p + n);
    FilterBlock sample = b;
    sample.length = uint32_t(n);
    if (!filter_forward(copy.data(), sample)) return SIZE_MAX;
    return trial_size(copy.data(), n);
}

void plan_x86(const uint8_t* data, size_t size, const FilterRegion& r, std::vector<FilterBlock>& out) {
    for (uint64_t s = r.start; s < r.start + r.length; s += kX86Block) {
        uint32_t n = uint32_t(std::min<uint64_t>(kX86Block, r.start + r.length - s));
        if (n < 64) continue;
        uint32_t m = std::min(n, kX86Sample);
        size_t plain = trial_size(data + s, m);
        FilterBlock best;
        size_t best_size = plain > kRecordCost ? plain - kRecordCost : 0;
        for (StandardFilter f : {kFilterX86Call, kFilterX86CallJump}) {
            FilterBlock b;
            b.start = s;
            b.length = n;
            b.filter = f;
            size_t t = filtered_trial(data + s, m, b);
            if (t < best_size) {
                best_size = t;
                best = b;
            }
        }
        if (best.filter != kFilterNone) out.push_back(best);
    }
}

// Cuts [start, start + length) into blocks of `unit`-aligned size below the
// limit. The region is filtered as a whole when a contiguous prefix of a few
// blocks compresses smaller filtered: raw samples and pixels often match
// across block boundaries, which isolated blocks would not show.
void plan_behind(const uint8_t* data, uint64_t start, uint64_t length, uint32_t unit, FilterBlock proto,
                 std::vector<FilterBlock>& out) {
    if (unit == 0 || unit >= kBehindFilterLimit) return;
    const uint32_t block = (kBehindFilterLimit - 1) / unit * unit;
    std::vector<FilterBlock> blocks;
    for (uint64_t s = start; s < start + length; s += block) {
        FilterBlock b = proto;
        b.start = s;
        b.length = uint32_t(std::min<uint64_t>(block, start + length - s));
        if (b.length >= 256) blocks.push_back(b);
    }
    if (blocks.empty()) return;
    const size_t probe = std::min<size_t>(blocks.size(), 3);
    uint64_t first = blocks[0].start;
    uint64_t end = blocks[probe - 1].start + blocks[probe - 1].length;
    std::vector<uint8_t> filtered(data + first, data + end);
    for (size_t i = 0; i < probe; i++) {
        FilterBlock b = blocks[i];
        if (!filter_forward(filtered.data() + (b.start - first), b)) return;
    }
    size_t raw = trial_size(data + first, size_t(end - first));
    if (trial_size(filtered.data(), filtered.size()) + probe * kRecordCost >= raw) return;
    out.insert(out.end(), blocks.begin(), blocks.end());
}

void plan_tables(const uint8_t* data, size_t size, std::vector<FilterBlock>& out) {
    for (uint64_t s = 0; s + 1024 <= size; s += kTableBlock) {
        uint32_t n = uint32_t(std::min<uint64_t>(kTableBlock, size - s));
        double plain = entropy_bits(data + s, n);
        std::vector<uint8_t> tmp(n);
        uint32_t best_width = 0;
        double best = plain * 0.85;  // delta must promise a clear gain
        for (uint32_t width : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
            byte_delta_forward(data + s, tmp.data(), n, width);
            double e = entropy_bits(tmp.data(), n);
            if (e < best) {
                best = e;
                best_width = width;
            }
        }
        if (!best_width) continue;
        FilterBlock b;
        b.start = s;
        b.length = n;
        b.filter = kFilterByteDelta;
        b.r0 = best_width;
        size_t t = filtered_trial(data + s, n, b);
        if (t != SIZE_MAX && t + kRecordCost < trial_size(data + s, n)) out.push_back(b);
    }
}

}  // namespace

size_t trial_size(const uint8_t* data, size_t size) {
    EncodeOptions o;
    o.level = 1;
    o.filters = false;
    LzEncoder enc(o);
    std::vector<uint8_t> out;
    enc.encode(data, size, false, out);
    return out.size();
}

std::vector<FilterRegion> x86_code_regions(const uint8_t* d, size_t size) {
    std::vector<FilterRegion> r;
    if (size >= 0x40 && d[0] == 'M' && d[1] == 'Z') {
        uint64_t pe = rd32(d + 0x3C);
        if (pe + 24 > size || std::memcmp(d + pe, "PE\0\0", 4) != 0) return r;
        uint64_t coff = pe + 4;
        uint32_t machine = rd16(d + coff), sections = rd16(d + coff + 2), opt = rd16(d + coff + 16);
        if (machine != 0x14C && machine != 0x8664) return r;
        uint64_t sec = coff + 20 + opt;
        for (uint32_t i = 0; i < sections && sec + 40 * (i + 1) <= size; i++) {
            const uint8_t* s = d + sec + 40 * i;
            uint32_t raw_size = rd32(s + 16), raw_ptr = rd32(s + 20), ch = rd32(s + 36);
            if (ch & 0x20000020u) add_region(r, raw_ptr, raw_size, size);
        }
    } else if (size >= 64 && std::memcmp(d, "\x7F" "ELF", 4) == 0 && d[5] == 1) {
        bool is64 = d[4] == 2;
        uint32_t machine = rd16(d + 18);
        if (machine != 3 && machine != 62) return r;
        uint64_t shoff = is64 ? rd64(d + 40) : rd32(d + 32);
        uint32_t shentsize = rd16(d + (is64 ? 58 : 46)), shnum = rd16(d + (is64 ? 60 : 48));
        if (shentsize < (is64 ? 64u : 40u)) return r;
        for (uint32_t i = 0; i < shnum; i++) {
            uint64_t at = shoff + uint64_t(i) * shentsize;
            if (at + shentsize > size) break;
            const uint8_t* s = d + at;
            uint32_t type = rd32(s + 4);
            uint64_t flags = is64 ? rd64(s + 8) : rd32(s + 8);
            uint64_t off = is64 ? rd64(s + 24) : rd32(s + 16);
            uint64_t len = is64 ? rd64(s + 32) : rd32(s + 20);
            if ((flags & 4) && type != 8) add_region(r, off, len, size);
        }
    }
    return merged(r);
}

BmpLayout bmp_layout(const uint8_t* d, size_t size) {
    BmpLayout b;
    if (size < 54 || d[0] != 'B' || d[1] != 'M') return b;
    uint32_t off = rd32(d + 10), dib = rd32(d + 14);
    int32_t width = int32_t(rd32(d + 18)), height = int32_t(rd32(d + 22));
    if (dib < 40 || rd16(d + 28) != 24 || rd32(d + 30) != 0 || width <= 0 || height == 0) return b;
    uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    if (off >= size || stride >= kBehindFilterLimit) return b;
    rows = std::min<uint64_t>(rows, (size - off) / stride);
    if (rows < 2) return b;
    b.ok = true;
    b.pixels = off;
    b.stride = uint32_t(stride);
    b.rows = uint32_t(rows);
    return b;
}

WavLayout wav_layout(const uint8_t* d, size_t size) {
    WavLayout w;
    if (size < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return w;
    uint32_t align = 0;
    bool pcm16 = false;
    for (uint64_t at = 12; at + 8 <= size;) {
        uint32_t len = rd32(d + at + 4);
        const uint8_t* body = d + at + 8;
        if (std::memcmp(d + at, "fmt ", 4) == 0 && len >= 16 && at + 8 + 16 <= size) {
            uint32_t format = rd16(body), channels = rd16(body + 2);
            align = rd16(body + 12);
            pcm16 = (format == 1 || format == 0xFFFE) && rd16(body + 14) == 16 && channels > 0 &&
                    align == channels * 2;
        } else if (std::memcmp(d + at, "data", 4) == 0) {
            if (!pcm16) return w;
            w.samples = at + 8;
            w.length = std::min<uint64_t>(len, size - w.samples);
            w.length -= w.length % align;
            w.block_align = align;
            w.ok = w.length > 0;
            return w;
        }
        at += 8 + uint64_t(len) + (len & 1);
    }
    return w;
}

std::vector<FilterBlock> plan_filters(const uint8_t* data, size_t size) {
    std::vector<FilterBlock> out;
    std::vector<FilterRegion> code = x86_code_regions(data, size);
    if (!code.empty()) {
        for (const FilterRegion& r : code) plan_x86(data, size, r, out);
        return out;
    }
    BmpLayout bmp = bmp_layout(data, size);
    if (bmp.ok) {
        FilterBlock proto;
        proto.filter = kFilterRgbPredict;
        proto.r0 = bmp.stride + 3;
        proto.r1 = 0;  // blocks start at a row, a pixel's first byte; green is its second
        plan_behind(data, bmp.pixels, uint64_t(bmp.stride) * bmp.rows, bmp.stride, proto, out);
        return out;
    }
    WavLayout wav = wav_layout(data, size);
    if (wav.ok) {
        FilterBlock proto;
        proto.filter = kFilterAudioPredict;
        proto.r0 = wav.block_align;
        plan_behind(data, wav.samples, wav.length, wav.block_align, proto, out);
        return out;
    }
    plan_tables(data, size, out);
    return out;
}

}  // namespace vok
