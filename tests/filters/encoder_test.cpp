// The encoder side: forward transforms, format probes, filter planning and
// LzEncoder -> Decompressor round trips with filters (x86 code in a PE file,
// a 24-bit BMP, a 16-bit WAV, a table), solid sequences, filters switched off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decode/decompressor.h"
#include "decode/filter_machine.h"
#include "decode/lz_stream_builder.h"
#include "pack/filter_encoder.h"
#include "pack/filter_forward.h"
#include "pack/filter_select.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/sample_files.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::pe_file;
using testing::put16;
using testing::put32;
using testing::x86_code;

Bytes bmp_file(uint32_t w, uint32_t h) {
    uint32_t stride = (w * 3 + 3) & ~3u;
    Bytes f(54 + size_t(stride) * h, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, 54);
    put32(f, 14, 40);
    put32(f, 18, w);
    put32(f, 22, h);
    put16(f, 26, 1);
    put16(f, 28, 24);
    std::mt19937 rng(5);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            size_t p = 54 + size_t(y) * stride + x * 3;
            double v = 128 + 60 * std::sin(x * 0.02) * std::cos(y * 0.03);
            f[p] = uint8_t(v * 0.5 + rng() % 5);
            f[p + 1] = uint8_t(v + rng() % 5);
            f[p + 2] = uint8_t(v * 0.8 + 30 + rng() % 5);
        }
    }
    return f;
}

Bytes wav_file(uint32_t frames, uint32_t channels) {
    Bytes f(44 + size_t(frames) * channels * 2, 0);
    std::memcpy(&f[0], "RIFF", 4);
    put32(f, 4, uint32_t(f.size() - 8));
    std::memcpy(&f[8], "WAVEfmt ", 8);
    put32(f, 16, 16);
    put16(f, 20, 1);
    put16(f, 22, channels);
    put32(f, 24, 44100);
    put32(f, 28, 44100 * channels * 2);
    put16(f, 32, channels * 2);
    put16(f, 34, 16);
    std::memcpy(&f[36], "data", 4);
    put32(f, 40, frames * channels * 2);
    std::mt19937 rng(9);
    for (uint32_t i = 0; i < frames; i++) {
        for (uint32_t c = 0; c < channels; c++) {
            double v = 8000 * std::sin(i * 0.01 * (c + 1)) + 3000 * std::sin(i * 0.057) + int(rng() % 64);
            put16(f, 44 + (size_t(i) * channels + c) * 2, uint32_t(int32_t(v)) & 0xFFFF);
        }
    }
    return f;
}

// Rows of 12-byte records with slowly changing fields.
Bytes table_file(size_t rows) {
    Bytes f;
    std::mt19937 rng(11);
    uint32_t a = 1000, b = 5000000;
    for (size_t r = 0; r < rows; r++) {
        a += rng() % 3;
        b += 100 + rng() % 50;
        uint8_t rec[12];
        std::memcpy(rec, &a, 4);
        std::memcpy(rec + 4, &b, 4);
        uint32_t c = uint32_t(r * 7 + rng() % 4);
        std::memcpy(rec + 8, &c, 4);
        f.insert(f.end(), rec, rec + 12);
    }
    return f;
}

Bytes decode(testing::VectorSource& src, testing::VectorSink& sink, Decompressor& dec, const Bytes& packed,
             size_t size, bool solid) {
    return testing::decode_file(dec, src, sink, packed, int64_t(size), solid);
}

struct Trip {
    size_t with = 0, without = 0;
    bool ok = false;
};

Trip round_trip(const Bytes& data, int level = 2) {
    Trip t;
    for (int filters = 0; filters < 2; filters++) {
        LzEncoder enc({level, filters == 1});
        Bytes packed;
        enc.encode(data.data(), data.size(), false, packed);
        testing::VectorSource src;
        testing::VectorSink sink;
        Decompressor dec(src, sink);
        dec.init();
        Bytes out = decode(src, sink, dec, packed, data.size(), false);
        if (out != data) return t;
        (filters ? t.with : t.without) = packed.size();
    }
    t.ok = true;
    return t;
}

TEST(FilterForward, X86FieldBecomesAbsolute) {
    // A call at block offset 0 whose field (at file position 0x1001) holds
    // the relative target 0x10: the encoder stores 0x1011.
    Bytes block = {0xE8, 0x10, 0, 0, 0, 0x90, 0x90, 0x90, 0x90};
    FilterBlock b;
    b.start = 0x1000;
    b.length = uint32_t(block.size());
    b.filter = kFilterX86Call;
    ASSERT_TRUE(filter_forward(block.data(), b));
    EXPECT_EQ(vm_read32(&block[1]), 0x1011u);
}

TEST(FilterForward, EveryFilterInvertsOnRandomBlocks) {
    std::mt19937 rng(21);
    const StandardFilter filters[] = {kFilterX86Call, kFilterX86CallJump, kFilterByteDelta, kFilterRgbPredict,
                                      kFilterAudioPredict};
    for (StandardFilter f : filters) {
        for (uint32_t length : {1u, 5u, 6u, 100u, 3333u, 70000u}) {
            Bytes data(length);
            for (auto& x : data) x = uint8_t(rng() % 3 == 0 ? 0xE8 : rng());
            FilterBlock b;
            b.start = rng() % 100000;
            b.length = length;
            b.filter = f;
            b.r0 = f == kFilterRgbPredict ? 3 * (1 + rng() % 30) + 3 : 1 + rng() % 4;
            b.r1 = rng() % 3;
            Bytes copy = data;
            // filter_forward checks itself against the decoder's routine.
            ASSERT_TRUE(filter_forward(copy.data(), b)) << f << " " << length;
        }
    }
}

TEST(FilterSelect, FormatProbes) {
    Bytes pe = pe_file(5000, 1);
    std::vector<FilterRegion> r = x86_code_regions(pe.data(), pe.size());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].start, 0x400u);
    EXPECT_EQ(r[0].length, 5000u);

    Bytes bmp = bmp_file(33, 20);
    BmpLayout bl = bmp_layout(bmp.data(), bmp.size());
    ASSERT_TRUE(bl.ok);
    EXPECT_EQ(bl.pixels, 54u);
    EXPECT_EQ(bl.stride, 100u);  // 99 bytes padded to 100
    EXPECT_EQ(bl.rows, 20u);

    Bytes wav = wav_file(1000, 2);
    WavLayout wl = wav_layout(wav.data(), wav.size());
    ASSERT_TRUE(wl.ok);
    EXPECT_EQ(wl.samples, 44u);
    EXPECT_EQ(wl.length, 4000u);
    EXPECT_EQ(wl.block_align, 4u);

    Bytes text(5000, 'a');
    EXPECT_TRUE(x86_code_regions(text.data(), text.size()).empty());
    EXPECT_FALSE(bmp_layout(text.data(), text.size()).ok);
    EXPECT_FALSE(wav_layout(text.data(), text.size()).ok);
}

TEST(FilterSelect, ElfCodeSections) {
    // ELF64 with a section table of three entries; the second is executable.
    Bytes f(0x2000, 0);
    std::memcpy(&f[0], "\x7F" "ELF", 4);
    f[4] = 2;
    f[5] = 1;
    put16(f, 18, 62);
    put32(f, 40, 0x1000);  // e_shoff
    put16(f, 58, 64);
    put16(f, 60, 3);
    size_t s1 = 0x1000 + 64;
    put32(f, s1 + 4, 1);         // PROGBITS
    put32(f, s1 + 8, 6);         // ALLOC | EXECINSTR
    put32(f, s1 + 24, 0x200);    // offset
    put32(f, s1 + 32, 0x300);    // size
    size_t s2 = 0x1000 + 128;
    put32(f, s2 + 4, 1);
    put32(f, s2 + 8, 2);         // ALLOC only
    put32(f, s2 + 24, 0x600);
    put32(f, s2 + 32, 0x100);
    std::vector<FilterRegion> r = x86_code_regions(f.data(), f.size());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].start, 0x200u);
    EXPECT_EQ(r[0].length, 0x300u);
}

// An ELF64 file as linkers write it: code from 0x1000, the section table
// at the end, so the code's place is known only from the file's last bytes.
Bytes elf_file(size_t code_size, uint32_t seed) {
    Bytes f(0x1000, 0);
    std::memcpy(&f[0], "\x7F" "ELF", 4);
    f[4] = 2;
    f[5] = 1;
    put16(f, 18, 62);
    Bytes code = x86_code(code_size, seed);
    f.insert(f.end(), code.begin(), code.end());
    size_t table = f.size();
    f.resize(table + 2 * 64, 0);
    put32(f, 40, uint32_t(table));  // e_shoff
    put16(f, 58, 64);
    put16(f, 60, 2);
    size_t s1 = table + 64;
    put32(f, s1 + 4, 1);                        // PROGBITS
    put32(f, s1 + 8, 6);                        // ALLOC | EXECINSTR
    put32(f, s1 + 24, 0x1000);                  // offset
    put32(f, s1 + 32, uint32_t(code_size));     // size
    return f;
}

TEST(FilterSelect, FilteredCopyPlansOnTheWholeFile) {
    // The trials that choose a coder take pieces from filtered_copy: a piece
    // of this file alone has no section table, so no filter would be found.
    Bytes elf = elf_file(200000, 11);
    Bytes whole = filtered_copy(elf.data(), elf.size());
    ASSERT_EQ(whole.size(), elf.size());
    EXPECT_EQ(0, std::memcmp(whole.data(), elf.data(), 0x1000));  // the header is not code
    EXPECT_NE(0, std::memcmp(whole.data() + 0x1000, elf.data() + 0x1000, 200000));
    const size_t piece = 64 * 1024;
    EXPECT_TRUE(filtered_copy(elf.data(), piece).empty());
    EXPECT_LT(trial_size(whole.data(), piece), trial_size(elf.data(), piece));
    // What the coder applies is what the copy shows.
    Bytes again;
    std::vector<FilterBlock> applied = apply_planned_filters(elf.data(), elf.size(), again);
    EXPECT_FALSE(applied.empty());
    EXPECT_EQ(again, whole);
    // Text plans no filter: no copy.
    Bytes text(5000, 'a');
    EXPECT_TRUE(filtered_copy(text.data(), text.size()).empty());
}

// Smooth pixels with a little noise: `bytes` per pixel, rows of `stride`.
void fill_pixels(Bytes& f, size_t at, uint32_t w, uint32_t h, uint32_t bytes, uint32_t stride, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t c = 0; c < bytes; c++) {
                double v = 120 + 50 * std::sin(x * 0.11 + c) + 40 * std::cos(y * 0.07 * (c + 1));
                f[at + size_t(y) * stride + x * bytes + c] = c == 3 ? 0xFF : uint8_t(v + rng() % 4);
            }
}

void put_dib(Bytes& f, size_t at, uint32_t w, uint32_t h, uint32_t bpp) {
    put32(f, at, 40);
    put32(f, at + 4, w);
    put32(f, at + 8, h);
    put16(f, at + 12, 1);
    put16(f, at + 14, bpp);
}

// A 32-bit PE file with a code section, a resource section holding a 32-bit
// icon (its height counts the mask), a 24-bit bitmap and an 8-bit one with
// its palette, and a table of 12-byte records behind the sections.
struct PeWithResources {
    Bytes file;
    size_t icon_pixels = 0, bitmap_pixels = 0, indexed_pixels = 0, table_at = 0;
};

PeWithResources pe_with_resources() {
    PeWithResources pe;
    const size_t code_size = 40000, code_at = 0x400;
    const size_t rsrc_at = code_at + ((code_size + 0x1FF) & ~size_t(0x1FF));
    const uint32_t rsrc_rva = 0x20000;
    const uint32_t icon_w = 48, icon_h = 48, bmp_w = 64, bmp_h = 40;
    const size_t icon_size = 40 + icon_w * 4 * icon_h + 8 * icon_h;  // pixels, then a 1-bit mask
    const size_t bmp_size = 40 + bmp_w * 3 * bmp_h;
    const size_t indexed_size = 40 + 256 * 4 + 32 * 32;  // 32 x 32, palette of 256
    const size_t tree = 16 + 3 * 8 + 3 * 16;            // root directory, three data entries
    const size_t icon_at = rsrc_at + tree, bmp_at = icon_at + icon_size, indexed_at = bmp_at + bmp_size;
    const size_t rsrc_size = tree + icon_size + bmp_size + indexed_size;
    Bytes& f = pe.file;
    f = pe_file(code_size, 7);
    f.resize(rsrc_at + rsrc_size, 0);
    put16(f, 0x86, 2);                  // two sections
    put16(f, 0x98, 0x10B);              // PE32 optional header
    put32(f, 0x98 + 92, 16);            // data directories
    put32(f, 0x98 + 96 + 16, rsrc_rva); // resources
    put32(f, 0x98 + 96 + 20, uint32_t(rsrc_size));
    size_t sec = 0x84 + 20 + 0xE0;
    put32(f, sec + 8, uint32_t(code_size));
    put32(f, sec + 12, 0x1000);
    sec += 40;
    std::memcpy(&f[sec], ".rsrc\0\0\0", 8);
    put32(f, sec + 8, uint32_t(rsrc_size));
    put32(f, sec + 12, rsrc_rva);
    put32(f, sec + 16, uint32_t(rsrc_size));
    put32(f, sec + 20, uint32_t(rsrc_at));
    put32(f, sec + 36, 0x40000040);
    // Root directory with three leaves, each a data entry (RVA, size).
    put16(f, rsrc_at + 14, 3);
    const size_t leaves[3][2] = {{icon_at, icon_size}, {bmp_at, bmp_size}, {indexed_at, indexed_size}};
    for (size_t i = 0; i < 3; i++) {
        const size_t entry = 16 + 3 * 8 + 16 * i;
        put32(f, rsrc_at + 16 + 8 * i, uint32_t(i + 1));
        put32(f, rsrc_at + 20 + 8 * i, uint32_t(entry));
        put32(f, rsrc_at + entry, uint32_t(rsrc_rva + (leaves[i][0] - rsrc_at)));
        put32(f, rsrc_at + entry + 4, uint32_t(leaves[i][1]));
    }
    put_dib(f, icon_at, icon_w, icon_h * 2, 32);
    fill_pixels(f, icon_at + 40, icon_w, icon_h, 4, icon_w * 4, 21);
    put_dib(f, bmp_at, bmp_w, bmp_h, 24);
    fill_pixels(f, bmp_at + 40, bmp_w, bmp_h, 3, bmp_w * 3, 22);
    put_dib(f, indexed_at, 32, 32, 8);  // colours used 0: all 256
    std::mt19937 rng(23);
    for (size_t i = 0; i < 256 * 4; i++) f[indexed_at + 40 + i] = uint8_t(rng());
    for (size_t y = 0; y < 32; y++)  // each row the one below plus 3, with a few changes
        for (size_t x = 0; x < 32; x++)
            f[indexed_at + 40 + 1024 + y * 32 + x] = uint8_t(x * x / 4 + y * 3 + (rng() % 16 == 0 ? 1 : 0));
    pe.icon_pixels = icon_at + 40;
    pe.bitmap_pixels = bmp_at + 40;
    pe.indexed_pixels = indexed_at + 40 + 1024;
    pe.table_at = f.size();
    Bytes table = table_file(3000);
    f.insert(f.end(), table.begin(), table.end());
    return pe;
}

TEST(FilterSelect, ResourceImagesOfAnExecutable) {
    PeWithResources pe = pe_with_resources();
    std::vector<ImageRegion> images = pe_resource_images(pe.file.data(), pe.file.size());
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].start, pe.icon_pixels);
    EXPECT_EQ(images[0].length, 48u * 4 * 48);  // the mask is left out
    EXPECT_EQ(images[0].stride, 48u * 4);
    EXPECT_EQ(images[0].bpp, 32u);
    EXPECT_EQ(images[1].start, pe.bitmap_pixels);
    EXPECT_EQ(images[1].length, 64u * 3 * 40);
    EXPECT_EQ(images[1].bpp, 24u);
    EXPECT_EQ(images[2].start, pe.indexed_pixels);  // behind the palette
    EXPECT_EQ(images[2].length, 32u * 32);
    EXPECT_EQ(images[2].bpp, 8u);

    // A header of another size is not taken for an image.
    Bytes damaged = pe.file;
    put32(damaged, pe.icon_pixels - 40, 41);
    EXPECT_EQ(pe_resource_images(damaged.data(), damaged.size()).size(), 2u);
}

TEST(FilterRoundTrip, ExecutableWithResourcesAndTables) {
    PeWithResources pe = pe_with_resources();
    std::vector<FilterBlock> plan = plan_filters(pe.file.data(), pe.file.size());
    bool code = false, icon = false, bitmap = false, indexed = false, table = false;
    uint64_t end = 0;
    for (const FilterBlock& b : plan) {
        EXPECT_GE(b.start, end) << "blocks in order, not overlapping";
        end = b.start + b.length;
        code |= b.start >= 0x400 && b.start < 0x400 + 40000 &&
                (b.filter == kFilterX86Call || b.filter == kFilterX86CallJump);
        icon |= b.start == pe.icon_pixels && b.filter == kFilterByteDelta;
        bitmap |= b.start == pe.bitmap_pixels && b.filter == kFilterRgbPredict && b.r0 == 64 * 3 + 3;
        indexed |= b.start == pe.indexed_pixels && b.filter == kFilterByteDelta && b.r0 == 32;
        table |= b.start >= pe.table_at && b.filter == kFilterByteDelta;
    }
    EXPECT_TRUE(code);
    EXPECT_TRUE(icon);
    EXPECT_TRUE(bitmap);
    EXPECT_TRUE(indexed);
    EXPECT_TRUE(table);
    for (int level : {1, 3, 5}) {
        Trip t = round_trip(pe.file, level);
        ASSERT_TRUE(t.ok) << "level " << level;
        EXPECT_LT(t.with, t.without) << "level " << level;
    }
}

TEST(FilterRoundTrip, SoundWithRepeatsIsPredictedOnlyWhereNew) {
    // 16-bit mono: a copy of the first 10000 frames at frame 30000 and
    // silence at 45000..50000 stay plain; the rest is predicted.
    Bytes wav = wav_file(60000, 1);
    std::memcpy(&wav[44 + 30000 * 2], &wav[44], 10000 * 2);
    std::memset(&wav[44 + 45000 * 2], 0, 5000 * 2);
    const size_t copy_at = 44 + 30000 * 2, silence_at = 44 + 45000 * 2;
    std::vector<FilterBlock> plan = plan_filters(wav.data(), wav.size());
    size_t predicted = 0;
    for (const FilterBlock& b : plan) {
        ASSERT_EQ(b.filter, kFilterAudioPredict);
        EXPECT_EQ(b.r0, 2u);
        EXPECT_EQ((b.start - 44) % 2, 0u) << "blocks start at a frame";
        // A unit at either edge of a repeated stretch may go either way.
        auto inside = [&](size_t from, size_t n) {
            return b.start + b.length > from + 2048 && b.start < from + n - 2048;
        };
        EXPECT_FALSE(inside(copy_at, 20000)) << b.start;
        EXPECT_FALSE(inside(silence_at, 10000)) << b.start;
        predicted += b.length;
    }
    EXPECT_GT(predicted, 60000u);  // the first copy and the other new sound
    for (int level : {1, 3}) {
        Trip t = round_trip(wav, level);
        ASSERT_TRUE(t.ok) << "level " << level;
        EXPECT_LT(t.with, t.without) << "level " << level;
    }
}

struct TripCase {
    const char* name;
    Bytes data;
    StandardFilter expect;
};

TEST(FilterRoundTrip, FilteredFilesDecodeAndShrink) {
    const TripCase cases[] = {
        {"pe", pe_file(150000, 2), kFilterX86CallJump},
        {"bmp", bmp_file(300, 200), kFilterRgbPredict},
        {"wav", wav_file(50000, 2), kFilterAudioPredict},
        {"table", table_file(15000), kFilterByteDelta},
    };
    for (const TripCase& c : cases) {
        std::vector<FilterBlock> plan = plan_filters(c.data.data(), c.data.size());
        bool found = false;
        for (const FilterBlock& b : plan) found |= b.filter == c.expect || (c.expect == kFilterX86CallJump && b.filter == kFilterX86Call);
        EXPECT_TRUE(found) << c.name;
        Trip t = round_trip(c.data);
        ASSERT_TRUE(t.ok) << c.name;
        EXPECT_LT(t.with, t.without) << c.name;
    }
}

TEST(FilterRoundTrip, SolidSequenceKeepsProgramsAcrossFiles) {
    // Three files, the second and third solid: programs sent with the first
    // file are reused (the records name them by number only).
    const Bytes files[] = {pe_file(150000, 3), bmp_file(200, 100), pe_file(120000, 4)};
    for (int filters = 0; filters < 2; filters++) {
        LzEncoder enc({2, filters == 1});
        testing::VectorSource src;
        testing::VectorSink sink;
        Decompressor dec(src, sink);
        dec.init();
        for (int i = 0; i < 3; i++) {
            Bytes packed;
            enc.encode(files[i].data(), files[i].size(), i > 0, packed);
            Bytes out = decode(src, sink, dec, packed, files[i].size(), i > 0);
            ASSERT_TRUE(out == files[i]) << "file " << i << " filters " << filters;
        }
    }
}

TEST(FilterRoundTrip, ModelFilesCarryTheirOwnRecords) {
    // One solid stream in which the context model codes filtered files
    // (records as escape 3) between LZ files that filter too: each coder's
    // first record after the other's replaces the decoder's programs, so
    // neither names a program by a number the decoder gives another meaning.
    // The model's files join LZ's history as the window holds them, filtered.
    struct Step {
        Bytes data;
        bool model;
    };
    const Step steps[] = {
        {pe_file(150000, 3), false},   // LZ sends the x86 program as number 1
        {wav_file(40000, 1), true},    // the model: forgets it, sends the audio program
        {bmp_file(200, 120), true},    // the model again, a new file: forgets again
        {pe_file(120000, 4), false},   // LZ: must send its program anew
        {pe_file(100000, 5), true},    // the model with x86 blocks
        {wav_file(30000, 2), false},   // LZ with the audio program
    };
    LzEncoder lz({3, true});
    PpmEncoder model(6, 16);
    testing::VectorSource src;
    testing::VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    for (size_t i = 0; i < std::size(steps); i++) {
        const Bytes& f = steps[i].data;
        Bytes packed;
        size_t records = 0;
        if (steps[i].model) {
            Bytes filtered;
            std::vector<FilterBlock> blocks = apply_planned_filters(f.data(), f.size(), filtered);
            ASSERT_FALSE(blocks.empty()) << "step " << i;
            records = blocks.size();
            ASSERT_TRUE(model.encode_filtered(filtered.data(), f.size(), blocks, packed)) << "step " << i;
            lz.append_history(filtered.data(), filtered.size());
        } else {
            bool model_next = i + 1 < std::size(steps) && steps[i + 1].model;
            lz.encode(f.data(), f.size(), i > 0, packed, model_next);
        }
        Bytes out = decode(src, sink, dec, packed, f.size(), i > 0);
        ASSERT_EQ(out.size(), f.size()) << "step " << i;
        EXPECT_TRUE(out == f) << "step " << i << " (" << records << " records)";
    }
}

// The model's race codes a filtered file in blocks (1 MiB; 64 KiB here): a
// record goes out once, ahead of its filter block, whichever block of the
// race reaches it first (here blocks straddle the first boundary or start
// within the records' lead of 4 KiB after it), and the part that ends the
// file sends the rest. A record sent twice filters its block twice; one left
// out leaves it filtered: either way the bytes come out wrong.
TEST(FilterRoundTrip, ModelRaceSendsEachRecordOnceAcrossItsBlocks) {
    const size_t kBlock = size_t(64) << 10;
    const Bytes original = x86_code(2 * kBlock + 20000, 11);
    const std::vector<FilterBlock> blocks = {
        {0, 6000, kFilterX86CallJump},
        {kBlock - 3000, 4000, kFilterX86CallJump},          // across the boundary
        {kBlock + 2000, 1500, kFilterX86Call},              // within the lead of the first block's end
        {kBlock + 30000, 5000, kFilterX86CallJump},         // in the second block
        {2 * kBlock - 100, 200, kFilterX86Call},            // across the second boundary
        {original.size() - 3000, 3000, kFilterX86Call},    // at the end of the file
    };
    Bytes filtered = original;
    for (const FilterBlock& b : blocks) ASSERT_TRUE(filter_forward(filtered.data() + b.start, b));
    struct Case {
        const char* name;
        int order;      // 0: both orders race
        bool keep_one;  // the first block decides, one order codes the rest
    };
    const Case cases[] = {{"race", 0, false}, {"long order kept", 22, true}, {"fixed order", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PpmRace race(filtered.data(), filtered.size(), 16, c.keep_one ? 0 : c.order, &blocks, kBlock);
        ASSERT_TRUE(race.step());
        EXPECT_EQ(race.position(), kBlock);
        if (c.keep_one) {
            ASSERT_TRUE(race.keep_only(c.order));
        }
        Bytes packed;
        int order = 0;
        ASSERT_TRUE(race.finish(packed, &order));
        if (c.keep_one || c.order != 0) {
            EXPECT_EQ(order, c.order);
        }
        testing::VectorSource src;
        testing::VectorSink sink;
        Decompressor dec(src, sink);
        dec.init();
        Bytes out = decode(src, sink, dec, packed, original.size(), false);
        ASSERT_EQ(out.size(), original.size());
        EXPECT_TRUE(out == original);
    }
}

TEST(FilterRoundTrip, FiltersOffWritesNoRecord) {
    Bytes data = bmp_file(300, 200);
    LzEncoder off({2, false}), on({2, true});
    Bytes a, b;
    off.encode(data.data(), data.size(), false, a);
    on.encode(data.data(), data.size(), false, b);
    EXPECT_LT(b.size(), a.size());
    // Without filters the stream is what a filter-free encoder writes.
    LzEncoder off2({2, false});
    Bytes c;
    off2.encode(data.data(), data.size(), false, c);
    EXPECT_EQ(a, c);
}

}  // namespace
}  // namespace vok
