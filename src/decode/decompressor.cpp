// Decompressor: table reading, the LZ main loop and output.
//
// Why the main loop is fast: the bit position and the output position live
// in locals (written back before any call that reads them), symbols come
// from the direct lookup of HuffmanTable with one 32-bit load per peek, and
// match copies that stay inside the window use word copies instead of the
// masked byte loop. Results are identical to the byte-by-byte rules.
#include "decode/decompressor.h"

#include <cstdlib>
#include <cstring>

#include "app/fatal.h"

namespace vok {

using namespace lz;

namespace {

// A refill needs the byte position to be at most this far beyond input_end;
// anything the hot loop or read_tables can reach stays inside the slack.
static_assert(BitReader::kSlack >= 20 + 8 + 4);

// The flush test of the main loop: hand data on once the output is within
// this many bytes of overwriting data not yet flushed (the longest match
// is 260 bytes in an LZ block).
constexpr uint32_t kFlushMargin = 260;

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The next 16 bits at absolute bit position bp (the buffer has slack behind it).
inline uint32_t peek16_at(const uint8_t* in, uint32_t bp) {
    return (load_be32(in + (bp >> 3)) << (bp & 7)) >> 16;
}

inline uint32_t read_bits_at(const uint8_t* in, uint32_t& bp, uint32_t n) {
    uint32_t v = peek16_at(in, bp) >> (16 - n);
    bp += n;
    return v;
}

inline uint32_t decode_at(const HuffmanTable& t, const uint8_t* in, uint32_t& bp) {
    uint32_t v = peek16_at(in, bp);
    uint32_t e = t.quick[v >> (16 - HuffmanTable::kQuickBits)];
    if (e >> 16) {
        bp += e >> 16;
        return e & 0xFFFF;
    }
    uint32_t length;
    uint32_t sym = decode_long(t, v & 0xFFFE, length);
    bp += length;
    return sym;
}

// Copies `length` bytes from distance `distance` behind `out`, exactly as the
// byte-by-byte masked copy would. Returns the new output position (masked).
inline uint32_t copy_match(uint8_t* win, uint32_t out, uint32_t length, uint32_t distance) {
    uint32_t src = (out - distance) & kWindowMask;
    if (src + length <= kWindowSize && out + length <= kWindowSize) {
        uint8_t* d = win + out;
        const uint8_t* s = win + src;
        uint32_t gap = (out - src) & kWindowMask;  // distance modulo the window
        if (gap >= length) {
            std::memcpy(d, s, length);  // ranges do not overlap
        } else if (gap >= 8 || gap == 0) {
            // Each 8-byte step reads only bytes written before it (or, with
            // gap 0, the bytes it rewrites unchanged).
            uint32_t i = 0;
            for (; i + 8 <= length; i += 8) {
                uint64_t t;
                std::memcpy(&t, s + i, 8);
                std::memcpy(d + i, &t, 8);
            }
            for (; i < length; i++) d[i] = s[i];
        } else if (gap == 1) {
            std::memset(d, s[0], length);
        } else {
            for (uint32_t i = 0; i < length; i++) d[i] = s[i];
        }
        return (out + length) & kWindowMask;
    }
    for (uint32_t i = 0; i < length; i++) {
        win[out] = win[src];
        out = (out + 1) & kWindowMask;
        src = (src + 1) & kWindowMask;
    }
    return out;
}

}  // namespace

Decompressor::Decompressor(PackedSource& source, UnpackedSink& sink)
    : source_(source), sink_(sink) {
    input.buffer =
        static_cast<uint8_t*>(checked_alloc(BitReader::kBufferSize + BitReader::kSlack));
    std::memset(input.buffer, 0, BitReader::kBufferSize + BitReader::kSlack);
}

Decompressor::~Decompressor() {
    std::free(window);
    std::free(input.buffer);
}

void Decompressor::init() {
    if (!window) window = static_cast<uint8_t*>(checked_alloc(kWindowSize));
    // The format leaves unwritten window bytes undefined; zero keeps runs
    // reproducible.
    std::memset(window, 0, kWindowSize);
    reset(false);
}

void Decompressor::reset(bool solid) {
    if (!solid) {
        tables_ready = false;
        for (auto& d : recent_distances) d = 0;
        repeat_distance = repeat_length = 0;
        std::memset(previous_lengths, 0, sizeof(previous_lengths));
        out_pos = flushed_pos = 0;
        escape_symbol = 2;
        block_mode = BlockMode::kLz;
        filters.reset();
    }
    input.byte_pos = input.bit_pos = 0;
    ppm_failed = false;
    produced_size = 0;
    input.input_end = input.refill_mark = 0;
}

bool Decompressor::refill() {
    int32_t remaining = input.input_end - input.byte_pos;
    if (remaining < 0) return false;
    if (input.byte_pos > 16384) {
        if (remaining > 0) std::memmove(input.buffer, input.buffer + input.byte_pos, size_t(remaining));
        input.byte_pos = 0;
        input.input_end = remaining;
    }
    int32_t want = (BitReader::kBufferSize - input.input_end) & ~15;
    int n = 0;
    if (want > 0) {
        n = source_.read_packed(input.buffer + input.input_end, want);
        if (n > want) n = want;  // a misbehaving source must not move input_end past the buffer
        if (n > 0) input.input_end += n;
    }
    input.refill_mark = input.input_end - 30;
    return n != -1;
}

void Decompressor::run(int version, bool solid) {
    if (version != 29 && version != 36) return;
    if (!window) init();
    reset(solid);
    if (!refill()) return;
    if (!solid || !tables_ready) {
        if (!read_tables()) return;
    }
    if (!decode_loop()) return;
    flush_output();
}

bool Decompressor::read_tables() {
    if (input.byte_pos > input.input_end - 25) {
        if (!refill()) return false;
    }
    input.align();
    uint32_t h = input.peek16();
    if (h & 0x8000) {
        block_mode = BlockMode::kPpm;
        return read_ppm_block_header();
    }
    block_mode = BlockMode::kLz;
    last_low_bits = 0;
    low_bits_run = 0;
    if (!(h & 0x4000)) std::memset(previous_lengths, 0, sizeof(previous_lengths));
    input.skip_bits(2);

    uint8_t level_lengths[kLevelSymbols];
    for (int i = 0; i < kLevelSymbols;) {
        uint32_t v = input.read_bits(4);
        if (v != 15) {
            level_lengths[i++] = uint8_t(v);
            continue;
        }
        uint32_t z = input.read_bits(4);
        if (z == 0) {
            level_lengths[i++] = 15;
        } else {
            for (uint32_t n = z + 2; n > 0 && i < kLevelSymbols; n--) level_lengths[i++] = 0;
        }
    }
    build_table(level_table, level_lengths, kLevelSymbols);

    uint8_t lengths[kTableSetSize];
    for (int i = 0; i < kTableSetSize;) {
        if (input.byte_pos > input.input_end - 5) {
            if (!refill()) return false;
        }
        uint32_t v = decode_symbol(level_table, input);
        if (v <= 15) {
            lengths[i] = uint8_t((previous_lengths[i] + v) & 15);
            i++;
        } else if (v == 16 || v == 17) {
            uint32_t n = v == 16 ? 3 + input.read_bits(3) : 11 + input.read_bits(7);
            if (i == 0) return false;  // nothing to repeat
            for (; n > 0 && i < kTableSetSize; n--, i++) lengths[i] = lengths[i - 1];
        } else {
            uint32_t n = v == 18 ? 3 + input.read_bits(3) : 11 + input.read_bits(7);
            for (; n > 0 && i < kTableSetSize; n--) lengths[i++] = 0;
        }
    }
    tables_ready = true;
    if (input.byte_pos > input.input_end) return false;

    build_table(main_table, lengths, kMainSymbols);
    build_table(distance_table, lengths + kDistanceTableOffset, kDistanceSymbols);
    build_table(low_distance_table, lengths + kLowDistanceTableOffset, kLowDistanceSymbols);
    build_table(repeat_length_table, lengths + kRepeatLengthTableOffset, kRepeatLengthSymbols);
    std::memcpy(previous_lengths, lengths, sizeof(previous_lengths));
    return true;
}

bool Decompressor::end_of_block() {
    uint32_t h = input.peek16();
    if (h & 0x8000) {
        input.skip_bits(1);
        tables_ready = false;
        return read_tables();
    }
    input.skip_bits(2);
    tables_ready = !(h & 0x4000);
    return false;
}

bool Decompressor::decode_loop() {
    uint8_t* const win = window;
    const uint8_t* in = input.buffer;
    uint32_t out = out_pos;
    uint32_t bp = input.bit_position();

    // Locals go back to the members before any call that uses them, and come
    // back after calls that may move them.
    auto save = [&] {
        out_pos = out & kWindowMask;
        input.set_bit_position(bp);
    };
    auto load = [&] {
        out = out_pos;
        bp = input.bit_position();
    };

    for (;;) {
        out &= kWindowMask;
        if (int32_t(bp >> 3) > input.refill_mark) {
            save();
            if (!refill()) break;
            load();
        }
        if (flushed_pos != out && ((flushed_pos - out) & kWindowMask) < kFlushMargin) {
            save();
            flush_output();
            if (produced_size > expected_size) return false;
        }
        if (block_mode == BlockMode::kPpm) {
            save();
            bool ok = decode_ppm_item();
            load();
            if (!ok) break;
            continue;
        }

        uint32_t sym = decode_at(main_table, in, bp);
        if (sym < 256) {
            win[out++] = uint8_t(sym);
            continue;
        }
        if (sym >= kSymLongFirst) {
            uint32_t i = sym - kSymLongFirst;
            uint32_t length = kLengthBase[i] + 3u;
            if (uint32_t n = kLengthExtra[i]) length += read_bits_at(in, bp, n);

            uint32_t slot = decode_at(distance_table, in, bp);
            uint32_t distance = kDistanceBase[slot] + 1;
            uint32_t n = kDistanceExtra[slot];
            if (n > 0) {
                if (slot >= 10) {
                    if (n > 4) distance += read_bits_at(in, bp, n - 4) << 4;
                    if (low_bits_run > 0) {
                        low_bits_run--;
                        distance += uint32_t(last_low_bits);
                    } else {
                        uint32_t l = decode_at(low_distance_table, in, bp);
                        if (l == uint32_t(kLowRunSymbol)) {
                            low_bits_run = kLowRunLength;
                            distance += uint32_t(last_low_bits);
                        } else {
                            distance += l;
                            last_low_bits = int32_t(l);
                        }
                    }
                } else {
                    distance += read_bits_at(in, bp, n);
                }
            }
            if (distance >= kLongDistance1) {
                length++;
                if (distance >= kLongDistance2) length++;
            }
            recent_distances[3] = recent_distances[2];
            recent_distances[2] = recent_distances[1];
            recent_distances[1] = recent_distances[0];
            recent_distances[0] = distance;
            repeat_distance = distance;
            repeat_length = length;
            out = copy_match(win, out, length, distance);
            continue;
        }
        if (sym >= kSymShortFirst) {
            uint32_t i = sym - kSymShortFirst;
            uint32_t distance = kShortBase[i] + 1u + read_bits_at(in, bp, kShortExtra[i]);
            recent_distances[3] = recent_distances[2];
            recent_distances[2] = recent_distances[1];
            recent_distances[1] = recent_distances[0];
            recent_distances[0] = distance;
            repeat_distance = distance;
            repeat_length = 2;
            out = copy_match(win, out, 2, distance);
            continue;
        }
        if (sym >= kSymRecentFirst) {
            uint32_t i = sym - kSymRecentFirst;
            uint32_t distance = recent_distances[i];
            for (; i > 0; i--) recent_distances[i] = recent_distances[i - 1];
            recent_distances[0] = distance;
            uint32_t r = decode_at(repeat_length_table, in, bp);
            if (r >= uint32_t(kRepeatLengthSymbols)) r = 0;  // unreachable: the table has 28 symbols
            uint32_t length = kLengthBase[r] + 2u;
            if (uint32_t n = kLengthExtra[r]) length += read_bits_at(in, bp, n);
            repeat_distance = distance;
            repeat_length = length;
            out = copy_match(win, out, length, distance);
            continue;
        }
        if (sym == uint32_t(kSymRepeatLast)) {
            if (repeat_length != 0) out = copy_match(win, out, repeat_length, repeat_distance);
            continue;
        }
        if (sym == uint32_t(kSymEndOfBlock)) {
            save();
            bool more = end_of_block();
            load();
            if (!more) break;
            continue;
        }
        // kSymFilterRecord
        save();
        bool ok = read_filter_record_lz();
        load();
        if (!ok) break;
    }
    // Every exit above leaves the members current.
    return true;
}

void Decompressor::flush_output() {
    if (filters.has_pending()) {
        filters.flush(window, out_pos, flushed_pos, filter_side);
        return;
    }
    write_range(flushed_pos, out_pos);
    flushed_pos = out_pos;
}

bool Decompressor::read_filter_record_lz() {
    uint8_t flags = uint8_t(input.read_bits(8));
    int32_t n = FilterScheduler::body_length(flags, [&] { return int32_t(input.read_bits(8)); });
    uint8_t* body = filters.body_buffer(size_t(n));
    for (int32_t i = 0; i < n; i++) {
        if (input.byte_pos >= input.input_end - 1 && !refill() && i != n - 1) return false;
        body[i] = uint8_t(input.read_bits(8));
    }
    return filters.parse_record(flags, body, size_t(n), out_pos, flushed_pos);
}

// ---- PPM blocks ----

// Byte-wise input for the range decoder. Past the buffer (corrupt data
// running beyond the packed stream) it yields zeros; the main loop's refill
// check then ends the file.
inline uint8_t Decompressor::PpmInput::next_byte() {
    BitReader& in = d->input;
    if (in.byte_pos > BitReader::kBufferSize - 30) d->refill();
    int32_t pos = in.byte_pos++;
    return pos < BitReader::kBufferSize + BitReader::kSlack ? in.buffer[pos] : 0;
}

bool Decompressor::read_ppm_block_header() { return ppm.start_block(escape_symbol); }

bool Decompressor::decode_ppm_item() {
    int c = ppm.next_symbol();
    if (c < 0) {
        ppm_failed = true;
        return false;
    }
    if (c != escape_symbol) {
        window[out_pos] = uint8_t(c);
        out_pos = (out_pos + 1) & kWindowMask;
        return true;
    }
    switch (ppm.next_symbol()) {
        case ppm_block::kEscNewTables:
            return read_tables();
        case ppm_block::kEscEndOfData:
        case -1:
            return false;
        case ppm_block::kEscFilter: {
            // The record's bytes are model symbols; any -1 fails it.
            int flags = ppm.next_symbol();
            if (flags < 0) return false;
            int32_t n = FilterScheduler::body_length(uint8_t(flags), [&] { return int32_t(ppm.next_symbol()); });
            if (n < 0) return false;
            uint8_t* body = filters.body_buffer(size_t(n));
            for (int32_t i = 0; i < n; i++) {
                int b = ppm.next_symbol();
                if (b < 0) return false;
                body[i] = uint8_t(b);
            }
            return filters.parse_record(uint8_t(flags), body, size_t(n), out_pos, flushed_pos);
        }
        case ppm_block::kEscMatch: {
            int b[4];
            for (int& v : b) {
                v = ppm.next_symbol();
                if (v < 0) return false;
            }
            uint32_t distance = ((uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2])) + 2;
            out_pos = copy_match(window, out_pos, uint32_t(b[3]) + 32, distance);
            return true;
        }
        case ppm_block::kEscRun: {
            int b = ppm.next_symbol();
            if (b < 0) return false;
            out_pos = copy_match(window, out_pos, uint32_t(b) + 4, 1);
            return true;
        }
        default:
            // Any other code (1 included) stands for the escape byte itself.
            window[out_pos] = uint8_t(escape_symbol);
            out_pos = (out_pos + 1) & kWindowMask;
            return true;
    }
}

void Decompressor::write_range(uint32_t start, uint32_t end) {
    if (start <= end) {
        emit(window + start, end - start);
    } else {
        emit(window + start, kWindowSize - start);
        emit(window, end);
    }
}

void Decompressor::emit(const uint8_t* bytes, size_t n) {
    if (produced_size >= expected_size) return;
    int64_t room = expected_size - produced_size;
    size_t pass = int64_t(n) < room ? n : size_t(room);
    if (pass > 0) sink_.write_unpacked(bytes, pass);
    produced_size += int64_t(n);
}

}  // namespace vok
