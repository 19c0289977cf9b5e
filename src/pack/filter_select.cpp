// Filter selection: format probes, block cutting, trial compression.
#include "pack/filter_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/lz_format.h"
#include "pack/lz_encoder.h"

namespace vok {

namespace {

constexpr uint32_t kX86Block = 0x10000;     // x86 code is judged per 64 KiB
constexpr uint32_t kX86Sample = 0x8000;     // of which the first 32 KiB are tried
constexpr uint32_t kTableBlock = 0x10000;
constexpr double kTablePromise = 0.85;      // a whole file: delta must promise a clear gain
// The data around code (export, exception and relocation tables, symbols)
// changes its layout every few KiB; small blocks follow it, and the trial
// alone decides.
constexpr uint32_t kGapBlock = 0x1000;
constexpr double kGapPromise = 0.99;
constexpr uint32_t kRepeatSpan = 16;        // a repeat the LZ stage surely takes
constexpr uint32_t kRepeatWindow = lz::kWindowSize;  // repeats are looked for this far (the LZ window)
constexpr uint32_t kAudioUnit = 1024;       // audio is judged in units of this many bytes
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
// limit of the filters that write behind their input; blocks shorter than
// `min_length` are left out.
std::vector<FilterBlock> cut_blocks(uint64_t start, uint64_t length, uint32_t unit, const FilterBlock& proto,
                                    uint32_t min_length) {
    std::vector<FilterBlock> blocks;
    if (unit == 0 || unit >= kBehindFilterLimit) return blocks;
    const uint32_t block = (kBehindFilterLimit - 1) / unit * unit;
    for (uint64_t s = start; s < start + length; s += block) {
        FilterBlock b = proto;
        b.start = s;
        b.length = uint32_t(std::min<uint64_t>(block, start + length - s));
        if (b.length >= min_length) blocks.push_back(b);
    }
    return blocks;
}

// Applies `blocks` (in order, inside [first, first + n)) to a copy of that
// range and returns its trial size, or SIZE_MAX.
size_t blocks_trial(const uint8_t* data, uint64_t first, size_t n, const std::vector<FilterBlock>& blocks) {
    std::vector<uint8_t> copy(data + first, data + first + n);
    for (const FilterBlock& b : blocks)
        if (!filter_forward(copy.data() + (b.start - first), b)) return SIZE_MAX;
    return trial_size(copy.data(), n);
}

// The region is filtered as a whole when a contiguous prefix of a few
// blocks compresses smaller filtered: raw samples and pixels often match
// across block boundaries, which isolated blocks would not show.
void plan_behind(const uint8_t* data, uint64_t start, uint64_t length, uint32_t unit, FilterBlock proto,
                 std::vector<FilterBlock>& out) {
    std::vector<FilterBlock> blocks = cut_blocks(start, length, unit, proto, 256);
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

// Icons and bitmaps in an executable's resources: 24-bit ones take the
// image predictor with their row length, 32-bit ones a byte delta, across a
// pixel (4) or down a column (the row length), 8-bit ones (palette indices)
// a byte delta down a column, which pays where rows repeat with small
// changes; each image keeps the choice
// that compresses best on its own, and none when none pays for its records.
void plan_images(const uint8_t* data, const std::vector<ImageRegion>& images, std::vector<FilterBlock>& out) {
    for (const ImageRegion& im : images) {
        FilterBlock protos[2];
        size_t count = 0;
        if (im.bpp == 24) {
            protos[count].filter = kFilterRgbPredict;
            protos[count].r0 = im.stride + 3;
            protos[count++].r1 = 0;  // blocks start at a row; green is a pixel's second byte
        } else if (im.bpp == 8) {
            protos[count].filter = kFilterByteDelta;
            protos[count++].r0 = im.stride;
        } else {
            protos[count].filter = kFilterByteDelta;
            protos[count++].r0 = 4;
            protos[count].filter = kFilterByteDelta;
            protos[count++].r0 = im.stride;
        }
        const size_t n = size_t(im.length);
        size_t best_size = trial_size(data + im.start, n);
        std::vector<FilterBlock> best;
        for (size_t i = 0; i < count; i++) {
            std::vector<FilterBlock> blocks = cut_blocks(im.start, im.length, im.stride, protos[i], 16);
            if (blocks.empty()) continue;
            size_t t = blocks_trial(data, im.start, n, blocks);
            if (t != SIZE_MAX && t + blocks.size() * kRecordCost < best_size) {
                best_size = t + blocks.size() * kRecordCost;
                best = std::move(blocks);
            }
        }
        out.insert(out.end(), best.begin(), best.end());
    }
}

// Marks the bytes of [p, p + n) that lie in a string of kRepeatSpan bytes
// found more than once in the range: the LZ stage will copy them.
std::vector<uint8_t> repeated_bytes(const uint8_t* p, size_t n) {
    std::vector<uint8_t> covered(n, 0);
    if (n < kRepeatSpan) return covered;
    const size_t count = n - kRepeatSpan + 1;
    std::vector<uint64_t> hash(count);
    for (size_t i = 0; i < count; i++) {
        uint64_t h = 0xCBF29CE484222325ull;  // 64-bit FNV-1a over the span
        for (uint32_t j = 0; j < kRepeatSpan; j++) h = (h ^ p[i + j]) * 0x100000001B3ull;
        hash[i] = h;
    }
    // The values found more than once, from one pass over the sorted hashes;
    // in sound they are few, and looking a position up among them stays in
    // the cache where a search of all the hashes would not.
    std::vector<uint64_t> sorted = hash;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint64_t> twice;
    for (size_t i = 1; i < count; i++)
        if (sorted[i] == sorted[i - 1] && (twice.empty() || twice.back() != sorted[i])) twice.push_back(sorted[i]);
    if (twice.empty()) return covered;
    const uint64_t low = twice.front(), high = twice.back();
    for (size_t i = 0; i < count; i++) {
        if (hash[i] < low || hash[i] > high || !std::binary_search(twice.begin(), twice.end(), hash[i])) continue;
        std::fill(covered.begin() + long(i), covered.begin() + long(i + kRepeatSpan), uint8_t(1));
    }
    return covered;
}

// Sound whose samples repeat (silence, a synthesiser's stored waveforms)
// is left to the LZ stage, which copies it from earlier samples better than
// it could code prediction residuals, and whose residuals would no longer
// match. The rest is predicted: runs of units of about 1 KiB in which
// few bytes repeat, cut into blocks. The filter is kept when a prefix of
// those blocks compresses smaller filtered than plain.
void plan_audio(const uint8_t* data, uint64_t start, uint64_t length, uint32_t align, const FilterBlock& proto,
                std::vector<FilterBlock>& out) {
    if (align == 0 || align >= kAudioUnit) return;
    const uint32_t unit = kAudioUnit / align * align;
    std::vector<FilterBlock> blocks;
    for (uint64_t w = start; w < start + length; w += kRepeatWindow) {
        const uint64_t w_end = std::min<uint64_t>(start + length, w + kRepeatWindow);
        std::vector<uint8_t> covered = repeated_bytes(data + w, size_t(w_end - w));
        uint64_t run = UINT64_MAX;
        for (uint64_t s = w;; s = std::min(s + unit, w_end)) {
            bool predict = false;
            if (s < w_end) {
                const size_t n = size_t(std::min<uint64_t>(unit, w_end - s));
                size_t repeated = 0;
                for (size_t i = 0; i < n; i++) repeated += covered[size_t(s - w) + i];
                predict = repeated * 5 < n;  // under a fifth repeats
            }
            if (predict && run == UINT64_MAX) run = s;
            if (!predict && run != UINT64_MAX) {
                for (const FilterBlock& b : cut_blocks(run, s - run, align, proto, 64)) blocks.push_back(b);
                run = UINT64_MAX;
            }
            if (s == w_end) break;
        }
    }
    if (blocks.empty()) return;
    // Judge on a prefix of up to three blocks, each against its plain bytes.
    const size_t probe = std::min<size_t>(blocks.size(), 3);
    size_t raw = 0, filtered = 0;
    for (size_t i = 0; i < probe; i++) {
        raw += trial_size(data + blocks[i].start, blocks[i].length);
        size_t t = blocks_trial(data, blocks[i].start, blocks[i].length, {blocks[i]});
        if (t == SIZE_MAX) return;
        filtered += t + kRecordCost;
    }
    if (filtered >= raw) return;
    out.insert(out.end(), blocks.begin(), blocks.end());
}

// Byte delta over [from, to) in blocks of `unit`, for a block whose best
// width brings its order-0 entropy below `promise` times the plain one and
// whose trial compression then shrinks.
void plan_tables(const uint8_t* data, uint64_t from, uint64_t to, uint32_t unit, double promise,
                 std::vector<FilterBlock>& out) {
    for (uint64_t s = from; s + 1024 <= to; s += unit) {
        uint32_t n = uint32_t(std::min<uint64_t>(unit, to - s));
        double plain = entropy_bits(data + s, n);
        std::vector<uint8_t> tmp(n);
        uint32_t best_width = 0;
        double best = plain * promise;  // delta must promise a gain
        for (uint32_t width : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 20u, 24u, 32u}) {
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

// Sorted by start, without blocks that overlap an earlier one.
std::vector<FilterBlock> in_order(std::vector<FilterBlock> blocks) {
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const FilterBlock& a, const FilterBlock& b) { return a.start < b.start; });
    std::vector<FilterBlock> out;
    for (const FilterBlock& b : blocks)
        if (out.empty() || b.start >= out.back().start + out.back().length) out.push_back(b);
    return out;
}

}  // namespace

size_t trial_size(const uint8_t* data, size_t size) {
    // One encoder per thread, reset for every sample: a new one would take
    // its tables and buffers (over a megabyte) for each trial.
    thread_local LzEncoder enc(EncodeOptions{1, false});
    enc.reset();
    thread_local std::vector<uint8_t> out;
    out.clear();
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

std::vector<ImageRegion> pe_resource_images(const uint8_t* d, size_t size) {
    std::vector<ImageRegion> images;
    if (size < 0x40 || d[0] != 'M' || d[1] != 'Z') return images;
    const uint64_t pe = rd32(d + 0x3C);
    if (pe + 24 > size || std::memcmp(d + pe, "PE\0\0", 4) != 0) return images;
    const uint64_t coff = pe + 4, opt = coff + 20;
    const uint32_t sections = rd16(d + coff + 2), opt_size = rd16(d + coff + 16);
    if (opt + opt_size > size || opt_size < 2) return images;
    const uint32_t magic = rd16(d + opt);
    const uint64_t dirs = opt + (magic == 0x20B ? 112 : 96);  // the data directories
    const uint64_t dir_count_at = dirs - 4;
    if (magic != 0x10B && magic != 0x20B) return images;
    if (dirs + 24 > opt + opt_size || rd32(d + dir_count_at) < 3) return images;
    const uint32_t rsrc_rva = rd32(d + dirs + 16);  // entry 2: resources
    const uint64_t sec = opt + opt_size;
    auto file_offset = [&](uint32_t rva) -> uint64_t {
        for (uint32_t i = 0; i < sections && sec + 40 * (i + 1) <= size; i++) {
            const uint8_t* s = d + sec + 40 * i;
            uint32_t vsize = rd32(s + 8), va = rd32(s + 12), raw_size = rd32(s + 16), raw_ptr = rd32(s + 20);
            uint32_t span = std::max(vsize, raw_size);
            if (rva >= va && rva - va < span && rva - va < raw_size) return uint64_t(raw_ptr) + (rva - va);
        }
        return UINT64_MAX;
    };
    const uint64_t base = rsrc_rva ? file_offset(rsrc_rva) : UINT64_MAX;
    if (base >= size) return images;
    // Directory tree: type, name, language, then data entries. Depth and
    // entry count are bounded so that a damaged tree cannot loop.
    struct Dir {
        uint32_t offset;
        int depth;
    };
    std::vector<Dir> stack{{0, 0}};
    size_t visited = 0;
    while (!stack.empty() && visited < 100000) {
        Dir dir = stack.back();
        stack.pop_back();
        const uint64_t at = base + dir.offset;
        if (at + 16 > size) continue;
        const uint32_t entries = rd16(d + at + 12) + rd16(d + at + 14);
        for (uint32_t k = 0; k < entries && at + 16 + 8 * (k + 1) <= size; k++, visited++) {
            const uint32_t target = rd32(d + at + 16 + 8 * k + 4);
            if (target & 0x80000000u) {
                if (dir.depth < 2) stack.push_back({target & 0x7FFFFFFFu, dir.depth + 1});
                continue;
            }
            if (base + target + 8 > size) continue;
            const uint32_t data_rva = rd32(d + base + target), data_len = rd32(d + base + target + 4);
            const uint64_t fo = file_offset(data_rva);
            if (fo >= size || data_len < 40 || size - fo < 40 || rd32(d + fo) != 40) continue;
            const int32_t w = int32_t(rd32(d + fo + 4)), h = int32_t(rd32(d + fo + 8));
            const uint32_t bpp = rd16(d + fo + 14);
            if (rd16(d + fo + 12) != 1 || (bpp != 8 && bpp != 24 && bpp != 32) || rd32(d + fo + 16) != 0 ||
                w <= 0 || w > 0x10000 || h == 0 || h < -0x10000 || h > 0x10000)
                continue;
            const uint64_t stride = (uint64_t(w) * (bpp / 8) + 3) & ~uint64_t(3);
            uint64_t colours = rd32(d + fo + 32);
            if (bpp == 8 && colours == 0) colours = 256;
            const uint64_t pixels = fo + 40 + colours * 4;
            const uint64_t end = std::min<uint64_t>(fo + data_len, size);
            if (pixels >= end || stride >= kBehindFilterLimit) continue;
            uint64_t rows = uint64_t(h < 0 ? -int64_t(h) : h);
            // An icon's height counts its transparency mask as well.
            if (rows * stride > end - pixels) rows /= 2;
            rows = std::min<uint64_t>(rows, (end - pixels) / stride);
            if (rows < 2) continue;
            images.push_back({pixels, rows * stride, uint32_t(stride), bpp});
        }
    }
    std::sort(images.begin(), images.end(),
              [](const ImageRegion& a, const ImageRegion& b) { return a.start < b.start; });
    // Two entries may share data; keep the first of overlapping images.
    std::vector<ImageRegion> out;
    for (const ImageRegion& im : images)
        if (out.empty() || im.start >= out.back().start + out.back().length) out.push_back(im);
    return out;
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
        std::vector<ImageRegion> images = pe_resource_images(data, size);
        plan_images(data, images, out);
        // Tables elsewhere (exception and relocation tables, symbol data).
        std::vector<FilterRegion> taken = code;
        for (const ImageRegion& im : images) taken.push_back({im.start, im.length});
        taken = merged(std::move(taken));
        uint64_t at = 0;
        for (const FilterRegion& r : taken) {
            if (r.start > at) plan_tables(data, at, r.start, kGapBlock, kGapPromise, out);
            at = std::max(at, r.start + r.length);
        }
        if (at < size) plan_tables(data, at, size, kGapBlock, kGapPromise, out);
        return in_order(std::move(out));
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
        plan_audio(data, wav.samples, wav.length, wav.block_align, proto, out);
        return out;
    }
    plan_tables(data, 0, size, kTableBlock, kTablePromise, out);
    return out;
}

}  // namespace vok
