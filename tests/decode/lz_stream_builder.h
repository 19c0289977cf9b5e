// Test-only tools for hand-made LZ streams.
//
// BitWriter writes most-significant-bit first. LzStreamBuilder writes each
// construct of the stream on purpose (table sets, literals, every match kind,
// file ends) and, for every construct, applies the decoding rules to a small
// reference model: a byte-by-byte window with masked positions, the recent
// distances and the low-bits run. The expected output of a test therefore
// comes from this model, never from the decoder under test.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/codec_io.h"
#include "decode/decompressor.h"

namespace vok::testing {

class BitWriter {
public:
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            cur_ = uint8_t((cur_ << 1) | ((value >> i) & 1));
            if (++fill_ == 8) {
                bytes_.push_back(cur_);
                cur_ = 0;
                fill_ = 0;
            }
        }
    }
    void align() {
        while (fill_ != 0) put(0, 1);
    }
    size_t bit_count() const { return bytes_.size() * 8 + size_t(fill_); }
    // The bytes so far, the last partial byte padded with zeros.
    std::vector<uint8_t> finish() {
        align();
        std::vector<uint8_t> out;
        out.swap(bytes_);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    int fill_ = 0;
};

// Canonical codes from code lengths: shorter codes first, equal lengths in
// symbol order, each length's first code following the previous length's.
struct CodeBook {
    std::vector<uint32_t> code;
    std::vector<int> length;

    static CodeBook from_lengths(const uint8_t* lengths, int n) {
        CodeBook b;
        b.code.assign(size_t(n), 0);
        b.length.assign(size_t(n), 0);
        int count[16] = {};
        for (int i = 0; i < n; i++) count[lengths[i]]++;
        count[0] = 0;
        uint32_t next[16] = {};
        uint32_t c = 0;
        for (int L = 1; L < 16; L++) {
            c = (c + uint32_t(count[L - 1])) << 1;
            next[L] = c;
        }
        for (int i = 0; i < n; i++) {
            b.length[size_t(i)] = lengths[i];
            if (lengths[i]) b.code[size_t(i)] = next[lengths[i]]++;
        }
        return b;
    }
    void write(BitWriter& w, int symbol) const {
        EXPECT_NE(length[size_t(symbol)], 0) << "symbol " << symbol << " has no code";
        w.put(code[size_t(symbol)], length[size_t(symbol)]);
    }
};

// The decoding rules, applied byte by byte.
struct ReferenceModel {
    static constexpr uint32_t kSize = lz::kWindowSize;
    std::vector<uint8_t> window = std::vector<uint8_t>(kSize, 0);
    uint32_t pos = 0;
    uint32_t recent[4] = {};
    uint32_t repeat_distance = 0, repeat_length = 0;
    int last_low = 0, low_run = 0;
    std::vector<uint8_t> output;  // everything produced by the current file

    void put(uint8_t b) {
        window[pos] = b;
        pos = (pos + 1) % kSize;
        output.push_back(b);
    }
    void copy(uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; i++) put(window[(pos + kSize - distance % kSize) % kSize]);
    }
    void push_distance(uint32_t d) {
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = d;
    }
};

// Lengths of the four alphabets in one array, as they are sent.
using TableSet = std::array<uint8_t, 404>;

class LzStreamBuilder {
public:
    // Fixed format tables, written out independently of the decoder's.
    static constexpr uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,   8,   10,
                                                 12, 14, 16, 20, 24, 28, 32, 40,  48,  56,
                                                 64, 80, 96, 112, 128, 160, 192, 224};
    static constexpr int kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                             2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    static constexpr uint32_t kDistanceBase[60] = {
        0,       1,       2,       3,       4,       6,       8,       12,      16,
        24,      32,      48,      64,      96,      128,     192,     256,     384,
        512,     768,     1024,    1536,    2048,    3072,    4096,    6144,    8192,
        12288,   16384,   24576,   32768,   49152,   65536,   98304,   131072,  196608,
        262144,  327680,  393216,  458752,  524288,  589824,  655360,  720896,  786432,
        851968,  917504,  983040,  1048576, 1310720, 1572864, 1835008, 2097152, 2359296,
        2621440, 2883584, 3145728, 3407872, 3670016, 3932160};
    static constexpr int kDistanceExtra[60] = {
        0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
        9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16,
        16, 16, 16, 16, 16, 16, 16, 16, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};
    static constexpr uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static constexpr int kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

    ReferenceModel model;
    BitWriter w;
    TableSet previous{};  // lengths of the last table set sent
    bool use_level_runs = true;
    std::array<uint8_t, 20> level_lengths = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                             5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

    // Sends a table header. `delta` codes the lengths as changes to the
    // previous set (which the decoder still holds).
    void tables(const TableSet& lengths, bool delta) {
        w.align();
        w.put(0, 1);  // LZ block
        w.put(delta ? 1 : 0, 1);
        write_level_lengths();
        CodeBook level = CodeBook::from_lengths(level_lengths.data(), 20);
        TableSet base{};
        if (delta) base = previous;
        for (int i = 0; i < 404;) {
            int run_same = 1, run_zero = 0;
            while (i + run_zero < 404 && lengths[size_t(i + run_zero)] == 0) run_zero++;
            if (i > 0) {
                while (i + run_same < 404 && lengths[size_t(i + run_same)] == lengths[size_t(i - 1)])
                    run_same++;
            }
            if (i > 0 && lengths[size_t(i)] == lengths[size_t(i - 1)] && use_level_runs && run_same >= 3) {
                int n = run_same > 138 ? 138 : run_same;
                if (n <= 10) {
                    level.write(w, 16);
                    w.put(uint32_t(n - 3), 3);
                } else {
                    level.write(w, 17);
                    w.put(uint32_t(n - 11), 7);
                }
                i += n;
            } else if (use_level_runs && run_zero >= 3) {
                int n = run_zero > 138 ? 138 : run_zero;
                if (n <= 10) {
                    level.write(w, 18);
                    w.put(uint32_t(n - 3), 3);
                } else {
                    level.write(w, 19);
                    w.put(uint32_t(n - 11), 7);
                }
                i += n;
            } else {
                level.write(w, (lengths[size_t(i)] - base[size_t(i)]) & 15);
                i++;
            }
        }
        previous = lengths;
        main = CodeBook::from_lengths(lengths.data(), 299);
        dist = CodeBook::from_lengths(lengths.data() + 299, 60);
        low = CodeBook::from_lengths(lengths.data() + 359, 17);
        rep = CodeBook::from_lengths(lengths.data() + 376, 28);
        model.last_low = 0;
        model.low_run = 0;
    }

    void literal(uint8_t b) {
        main.write(w, b);
        model.put(b);
    }
    void literals(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) literal(b);
    }

    // Long match: length slot and its extra value; distance slot, the extra
    // value above the low 4 bits (slots >= 10) or all extra bits (slots < 10),
    // and for slots >= 10 the low-distance symbol (0..16) to send; -1 when the
    // run of symbol 16 supplies the low bits and no symbol is sent.
    void long_match(int length_slot, uint32_t length_extra, int dist_slot, uint32_t dist_extra,
                    int low_symbol) {
        main.write(w, 271 + length_slot);
        EXPECT_LT(length_extra, 1u << kLengthExtra[length_slot]);
        if (kLengthExtra[length_slot]) w.put(length_extra, kLengthExtra[length_slot]);
        uint32_t length = kLengthBase[length_slot] + 3 + length_extra;
        dist.write(w, dist_slot);
        int n = kDistanceExtra[dist_slot];
        uint32_t distance = kDistanceBase[dist_slot] + 1;
        EXPECT_LT(dist_extra, 1u << (dist_slot >= 10 && n >= 4 ? n - 4 : n));
        if (n > 0 && dist_slot >= 10) {
            if (n > 4) {
                w.put(dist_extra, n - 4);
                distance += dist_extra << 4;
            }
            if (model.low_run > 0) {
                EXPECT_EQ(low_symbol, -1) << "the run supplies the low bits";
                model.low_run--;
                distance += uint32_t(model.last_low);
            } else {
                EXPECT_GE(low_symbol, 0);
                low.write(w, low_symbol);
                if (low_symbol == 16) {
                    model.low_run = 15;
                    distance += uint32_t(model.last_low);
                } else {
                    distance += uint32_t(low_symbol);
                    model.last_low = low_symbol;
                }
            }
        } else if (n > 0) {
            w.put(dist_extra, n);
            distance += dist_extra;
        }
        if (distance >= 0x2000) length++;
        if (distance >= 0x40000) length++;
        model.push_distance(distance);
        model.repeat_distance = distance;
        model.repeat_length = length;
        model.copy(length, distance);
    }

    // Long match by length (3..) and distance (1..4194304), choosing slots;
    // uses a low symbol unless a symbol-16 run is active.
    void match(uint32_t length, uint32_t distance) {
        uint32_t adjust = (distance >= 0x2000) + (distance >= 0x40000);
        EXPECT_GE(length, 3 + adjust);
        uint32_t l = length - 3 - adjust;
        int ls = 27;
        while (kLengthBase[ls] > l) ls--;
        uint32_t d = distance - 1;
        int ds = 59;
        while (kDistanceBase[ds] > d) ds--;
        uint32_t extra = d - kDistanceBase[ds];
        if (ds >= 10) {
            int low_symbol = model.low_run > 0 ? -1 : int(extra & 15);
            if (model.low_run > 0) {
                EXPECT_EQ(extra & 15, uint32_t(model.last_low));
            }
            long_match(ls, l - kLengthBase[ls], ds, extra >> 4, low_symbol);
        } else {
            long_match(ls, l - kLengthBase[ls], ds, extra, -1);
        }
    }

    void short_match(int slot, uint32_t extra) {
        main.write(w, 263 + slot);
        EXPECT_LT(extra, 1u << kShortExtra[slot]);
        w.put(extra, kShortExtra[slot]);
        uint32_t distance = kShortBase[slot] + 1 + extra;
        model.push_distance(distance);
        model.repeat_distance = distance;
        model.repeat_length = 2;
        model.copy(2, distance);
    }

    // Symbols 259..262: recent distance `index`, length slot and extra value.
    void recent_match(int index, int length_slot, uint32_t length_extra) {
        main.write(w, 259 + index);
        rep.write(w, length_slot);
        EXPECT_LT(length_extra, 1u << kLengthExtra[length_slot]);
        if (kLengthExtra[length_slot]) w.put(length_extra, kLengthExtra[length_slot]);
        uint32_t distance = model.recent[index];
        for (int i = index; i > 0; i--) model.recent[i] = model.recent[i - 1];
        model.recent[0] = distance;
        uint32_t length = kLengthBase[length_slot] + 2 + length_extra;
        model.repeat_distance = distance;
        model.repeat_length = length;
        model.copy(length, distance);
    }

    void repeat_last() {
        main.write(w, 258);
        if (model.repeat_length) model.copy(model.repeat_length, model.repeat_distance);
    }

    // Symbol 257 and a filter record (flags, length extension, body) as
    // 8-bit fields. The record changes no output by itself.
    void filter_record(uint8_t flags_high, const std::vector<uint8_t>& body) {
        main.write(w, 257);
        size_t n = body.size();
        if (n == 0) {  // only the 16-bit form says 0
            w.put(flags_high | 7, 8);
            w.put(0, 8);
            w.put(0, 8);
        } else if (n <= 6) {
            w.put(flags_high | uint8_t(n - 1), 8);
        } else if (n <= 262) {
            w.put(flags_high | 6, 8);
            w.put(uint32_t(n - 7), 8);
        } else {
            w.put(flags_high | 7, 8);
            w.put(uint32_t(n >> 8), 8);
            w.put(uint32_t(n & 0xFF), 8);
        }
        for (uint8_t b : body) w.put(b, 8);
    }

    // Symbol 256 with bit 15 set, then a new table set.
    void new_tables(const TableSet& lengths, bool delta) {
        main.write(w, 256);
        w.put(1, 1);
        tables(lengths, delta);
    }

    // Ends the file's data: symbol 256, bit 15 clear, bit 14 = the next solid
    // file starts with its own table set. Returns the packed bytes and the
    // expected output; the model keeps its window for a solid continuation.
    struct File {
        std::vector<uint8_t> packed;
        std::vector<uint8_t> expected;
    };
    File end_file(bool next_has_tables) {
        main.write(w, 256);
        w.put(0, 1);
        w.put(next_has_tables ? 1 : 0, 1);
        return take_file();
    }
    // The packed bytes and expected output so far, without an end code.
    File take_file() {
        File f{w.finish(), {}};
        f.expected.swap(model.output);
        return f;
    }

    CodeBook main, dist, low, rep;

private:
    void write_level_lengths() {
        for (int i = 0; i < 20;) {
            uint8_t v = level_lengths[size_t(i)];
            if (v == 0) {
                int n = 0;
                while (i + n < 20 && level_lengths[size_t(i + n)] == 0 && n < 17) n++;
                if (n >= 3) {
                    w.put(15, 4);
                    w.put(uint32_t(n - 2), 4);
                    i += n;
                    continue;
                }
            }
            if (v == 15) {
                w.put(15, 4);
                w.put(0, 4);
            } else {
                w.put(v, 4);
            }
            i++;
        }
    }
};

// A table set in which every symbol of every alphabet has a code, with a mix
// of short codes and codes longer than the decoder's direct lookup.
inline TableSet full_table_set() {
    TableSet t{};
    // Main: 256 literals and 43 commands. Literals 'a'..'d' get 4 bits, other
    // literals 9 bits, commands 12 bits: Kraft sum 4/16 + 252/512 + 43/4096 < 1.
    for (int i = 0; i < 256; i++) t[size_t(i)] = 9;
    for (int c = 'a'; c <= 'd'; c++) t[size_t(c)] = 4;
    for (int i = 256; i < 299; i++) t[size_t(i)] = 12;
    for (int i = 0; i < 60; i++) t[size_t(299 + i)] = i < 4 ? 3 : 7;    // 4/8 + 56/128
    for (int i = 0; i < 17; i++) t[size_t(359 + i)] = i < 8 ? 4 : 5;    // 8/16 + 9/32
    for (int i = 0; i < 28; i++) t[size_t(376 + i)] = i < 2 ? 2 : 13;  // 2/4 + 26/8192
    return t;
}

// Packed input one file after the other; records the sizes asked for.
class VectorSource : public PackedSource {
public:
    std::vector<uint8_t> data;
    size_t pos = 0;
    size_t chunk = 1u << 30;  // largest piece handed out per call
    std::vector<int> requests;
    int read_packed(uint8_t* dst, int count) override {
        requests.push_back(count);
        size_t n = data.size() - pos;
        if (n > size_t(count)) n = size_t(count);
        if (n > chunk) n = chunk;
        std::memcpy(dst, data.data() + pos, n);
        pos += n;
        return int(n);
    }
};

class VectorSink : public UnpackedSink {
public:
    std::vector<uint8_t> data;
    void write_unpacked(const uint8_t* p, size_t n) override { data.insert(data.end(), p, p + n); }
};

// Decodes one file (or the next file of a solid sequence) with `dec`.
inline std::vector<uint8_t> decode_file(Decompressor& dec, VectorSource& src, VectorSink& sink,
                                        const std::vector<uint8_t>& packed, int64_t expected_size,
                                        bool solid, int version = lz::kVersion29) {
    src.data = packed;
    src.pos = 0;
    sink.data.clear();
    dec.set_expected_size(expected_size);
    dec.run(version, solid);
    return sink.data;
}

}  // namespace vok::testing
