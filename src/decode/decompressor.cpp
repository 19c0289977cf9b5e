// Decompressor: table reading, the LZ main loop and output.
//
// Why the main loop is fast: the bit position and the output position live
// in locals (written back before any call that reads them), symbols come
// from the direct lookup of HuffmanTable with one 32-bit load per peek, and
// match copies that stay inside the window use word copies instead of the
// masked byte loop. Results are identical to the byte-by-byte rules.
#include "decode/decompressor.h"

#include <cstring>

namespace vok {

using namespace lz;

namespace {

// A refill needs the byte position to be at most this far beyond input_end;
// anything the hot loop or read_tables can reach stays inside the slack.
static_assert(BitReader::kSlack >= 20 + 8 + 16);

// The flush test of the main loop: hand data on once the output is within
// this many bytes of overwriting data not yet flushed (the longest match
// is 260 bytes in an LZ block).
constexpr uint32_t kFlushMargin = 260;

inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Copies with 16-byte steps (8-byte steps for distances 8..15, an 8-byte
// pattern for distance 1), exactly as the byte-by-byte copy would. The steps
// may write up to 15 bytes past the match; those bytes are read before and
// stored back after it, so the window is left as if they had never been
// touched: data not yet handed on may lie there, and so may bytes that a
// later match reaches with a distance close to the window size (its source
// lies just ahead of its output). Each step reads bytes at least one step
// behind what it writes, so all are final, and none of the 16 saved bytes.
// The source must lie behind the output without wrapping and the steps
// inside the window; other short distances (2..7, and 0: a recent distance
// never set, whose copy leaves the bytes as they are) return false: the
// exact copy handles them.
inline bool copy_match_wide(uint8_t* win, uint32_t out, uint32_t length, uint32_t distance) {
    if (distance > out || out + length + 16 > kWindowSize || (distance < 8 && distance != 1)) return false;
    uint8_t* d = win + out;
    const uint8_t* s = d - distance;  // no wrap: distance <= out
    uint8_t after[16];
    std::memcpy(after, d + length, 16);
    if (__builtin_expect(distance >= 16, 1)) {
        for (uint32_t i = 0; i < length; i += 16) {
            uint8_t t[16];
            std::memcpy(t, s + i, 16);
            std::memcpy(d + i, t, 16);
        }
    } else if (distance >= 8) {
        for (uint32_t i = 0; i < length; i += 8) {
            uint64_t t;
            std::memcpy(&t, s + i, 8);
            std::memcpy(d + i, &t, 8);
        }
    } else {  // distance 1
        const uint64_t t = s[0] * 0x0101010101010101ull;
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, &t, 8);
    }
    std::memcpy(d + length, after, 16);
    return true;
}

// Copies `length` bytes from distance `distance` behind `out`, exactly as the
// byte-by-byte masked copy would. Returns the output position after the
// match, not masked: above kWindowSize when the match ran past the window's
// end (the caller masks it, noting the wrap: see mark_window()).
inline uint32_t copy_match(uint8_t* win, uint32_t out, uint32_t length, uint32_t distance) {
    uint32_t src = (out - distance) & kWindowMask;
    if (src + length <= kWindowSize && out + length <= kWindowSize) {
        uint8_t* d = win + out;
        const uint8_t* s = win + src;
        uint32_t gap = (out - src) & kWindowMask;  // distance modulo the window
        if (gap >= length) {
            // The source lies behind (no overlap) or, when the distance
            // reaches back past the window's start, ahead of the output,
            // where the ranges may overlap: a forward copy, as memmove does.
            std::memmove(d, s, length);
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
        return out + length;
    }
    const uint32_t end = out + length;
    for (uint32_t i = 0; i < length; i++) {
        win[out] = win[src];
        out = (out + 1) & kWindowMask;
        src = (src + 1) & kWindowMask;
    }
    return end;
}

}  // namespace

namespace {

constexpr size_t kInputBytes = size_t(BitReader::kBufferSize) + BitReader::kSlack;

}  // namespace

Decompressor::Decompressor(PackedSource& source, UnpackedSink& sink, const BlockAllocator& blocks)
    : blocks_(blocks), filters(blocks), source_(source), sink_(sink) {}

Decompressor::~Decompressor() {
    if (window && blocks_.release_zeroed) {
        // Zero again, the window can serve the next decoder as it comes
        // from allocate(): clearing the few kilobytes a small file wrote
        // costs far less than unmapping and mapping 4 MiB again.
        std::memset(window, 0, window_used_);
        blocks_.release_zeroed(window, kWindowSize);
    } else if (window) {
        blocks_.release(window, kWindowSize);
    }
    if (input.buffer) blocks_.release(input.buffer, kInputBytes);
}

bool Decompressor::init() {
    // The format leaves unwritten window bytes undefined; zero keeps runs
    // reproducible. A new window comes zeroed from the block allocator (the
    // model heaps' source): every output byte passes through the window,
    // and with 4 KiB pages a long file pays a page fault per 4 KiB of
    // output on the first pass, a measurable share of PPM decoding.
    if (!window) {
        window = static_cast<uint8_t*>(blocks_.allocate(kWindowSize));
    } else {
        std::memset(window, 0, window_used_);
    }
    window_used_ = 0;
    if (!input.buffer) input.buffer = static_cast<uint8_t*>(blocks_.allocate(kInputBytes));
    if (!window || !input.buffer) return out_of_memory_failure();
    out_of_memory_ = false;
    reset(false);
    return true;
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
    if (!accepts_version(version) || out_of_memory_) return;
    if ((!window || !input.buffer) && !init()) return;
    reset(solid);
    if (!refill()) return;
    if (!solid || !tables_ready) {
        if (!read_tables()) return;
    }
    // After an allocation failure the window holds data that never went
    // out; it stays there.
    if (!decode_loop() || out_of_memory_) return;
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
    const uint8_t* const in = input.buffer;
    // Decoder state in locals: window stores may alias any member, so the
    // compiler would otherwise reload members after every output byte.
    uint32_t out = out_pos;
    // Bits: `bitbuf` holds the next `bitsleft` bits of the stream at its top;
    // `ip` is the next byte to load. A refill tops the buffer up to at
    // least 56 bits without a branch: whole new bytes are ORed in below the
    // valid bits (bits already present are ORed with themselves).
    const uint8_t* ip;
    uint64_t bitbuf;
    uint32_t bitsleft;
    auto refill_bits = [&] {
        bitbuf |= load_be64(ip) >> bitsleft;
        ip += (63 - bitsleft) >> 3;
        bitsleft |= 56;
    };
    auto bit_position = [&] { return uint32_t(ip - in) * 8 - bitsleft; };
    auto set_bits = [&](uint32_t bp) {
        ip = in + (bp >> 3);
        bitbuf = 0;
        bitsleft = 0;
        refill_bits();
        bitbuf <<= (bp & 7);
        bitsleft -= bp & 7;
    };
    auto take = [&](uint32_t n) {  // n = 1..16 bits
        uint32_t v = uint32_t(bitbuf >> (64 - n));
        bitbuf <<= n;
        bitsleft -= n;
        return v;
    };
    // A symbol from its direct-lookup entry `e` (looked up from the top
    // bits of bitbuf) or, for a code longer than the lookup, the limit
    // search on the next 16 bits.
    auto finish = [&](const HuffmanTable& t, uint32_t e) {
        uint32_t len = e >> HuffmanTable::kQuickLengthShift, sym = e & HuffmanTable::kQuickSymbolMask;
        if (__builtin_expect(len == 0, 0)) sym = decode_long(t, uint32_t(bitbuf >> 48) & 0xFFFE, len);
        bitbuf <<= len;
        bitsleft -= len;
        return sym;
    };
    // The tables do not change inside a fast stretch, but window stores may
    // alias them: their lookup arrays and shifts are held in locals.
    struct Lookup {
        const HuffmanTable* table;
        const uint16_t* quick;
        uint32_t shift;
    };
    auto lookup_of = [](const HuffmanTable& t) { return Lookup{&t, t.quick, 64 - t.quick_bits}; };
    auto decode = [&](const Lookup& l) { return finish(*l.table, l.quick[bitbuf >> l.shift]); };
    set_bits(input.bit_position());
    int32_t refill_at = input.refill_mark;
    uint32_t rd0 = recent_distances[0], rd1 = recent_distances[1];
    uint32_t rd2 = recent_distances[2], rd3 = recent_distances[3];
    uint32_t rep_dist = repeat_distance, rep_len = repeat_length;
    uint32_t low_last = uint32_t(last_low_bits);
    int32_t low_run = low_bits_run;

    // Locals go back to the members before any call that uses them, and come
    // back after calls that may change them.
    auto save = [&] {
        out_pos = mark_window(out);
        input.set_bit_position(bit_position());
        recent_distances[0] = rd0;
        recent_distances[1] = rd1;
        recent_distances[2] = rd2;
        recent_distances[3] = rd3;
        repeat_distance = rep_dist;
        repeat_length = rep_len;
        last_low_bits = int32_t(low_last);
        low_bits_run = low_run;
    };
    auto load = [&] {
        out = out_pos;
        set_bits(input.bit_position());
        refill_at = input.refill_mark;
        rd0 = recent_distances[0];
        rd1 = recent_distances[1];
        rd2 = recent_distances[2];
        rd3 = recent_distances[3];
        rep_dist = repeat_distance;
        rep_len = repeat_length;
        low_last = uint32_t(last_low_bits);
        low_run = low_bits_run;
    };

    for (;;) {
        // The checks made before every item: refill, flush, block kind.
        out = mark_window(out);
        if (int32_t(bit_position() >> 3) > refill_at) {
            save();
            if (!refill()) break;
            load();
        }
        if (flushed_pos != out && ((flushed_pos - out) & kWindowMask) < kFlushMargin) {
            save();
            flush_output();
            if (produced_size > expected_size || out_of_memory_) return false;
        }
        if (block_mode == BlockMode::kPpm) {
            save();
            bool ok = decode_ppm_items();
            load();
            if (!ok) break;
            continue;
        }

        // Fast stretch: while the input stays before the refill mark and the
        // output before `stop`, the checks above would pass for every item,
        // so items follow one another without them. `stop` is the first
        // output position that would trigger a flush (fewer than
        // kFlushMargin bytes before flushed_pos) or the end of the window.
        uint32_t stop = kWindowSize;
        if (flushed_pos != out) {
            uint32_t gap = (flushed_pos - out) & kWindowMask;
            uint32_t s = out + gap - (kFlushMargin - 1);
            if (s < stop) stop = s;
        }
        // The bit position lies at most 8 bytes behind ip, so ip <= ip_limit
        // implies the input is before the refill mark.
        const uint8_t* const ip_limit = in + (refill_at < 0 ? 0 : refill_at);
        auto copy = [&](uint32_t length, uint32_t distance) {
            if (copy_match_wide(win, out, length, distance)) return out + length;
            return copy_match(win, out, length, distance);
        };
        const Lookup main = lookup_of(main_table), dist = lookup_of(distance_table);
        const Lookup low = lookup_of(low_distance_table), rep = lookup_of(repeat_length_table);
        // The main symbol's lookup entry is read as soon as the previous item
        // is consumed, before the refill: the refill only adds bits below the
        // valid ones, so the entry stays right, and the load no longer waits
        // for it. That needs quick_bits (<= 12) valid bits after every item.
        // The longest item after its last refill is a long match's distance:
        // a slot code (<= 15 bits), 14 extra bits and a low-bits code (<= 15),
        // 44 of the >= 56 bits the refill left, so >= 12 remain.
        static_assert(56 - (kMaxCodeLength + 14 + kMaxCodeLength) >= HuffmanTable::kQuickBits);
        refill_bits();
        uint32_t entry = main.quick[bitbuf >> main.shift];
        uint32_t sym;
        do {
            refill_bits();  // >= 56 bits: the main symbol, length bits and 36 more
            sym = finish(main_table, entry);
            if (sym < 256) {
                win[out++] = uint8_t(sym);
                continue;
            }
            uint32_t length, distance;
            if (sym >= kSymLongFirst) {
                uint32_t i = sym - kSymLongFirst;
                length = kLengthBase[i] + 3u;
                if (uint32_t n = kLengthExtra[i]) length += take(n);

                refill_bits();  // the distance takes up to 15 + 14 + 15 bits
                uint32_t slot = decode(dist);
                distance = kDistanceBase[slot] + 1;
                uint32_t n = kDistanceExtra[slot];
                if (slot >= 10) {
                    if (n > 4) distance += take(n - 4) << 4;
                    if (low_run > 0) {
                        low_run--;
                        distance += low_last;
                    } else {
                        uint32_t l = decode(low);
                        if (l == uint32_t(kLowRunSymbol)) {
                            low_run = kLowRunLength;
                            distance += low_last;
                        } else {
                            distance += l;
                            low_last = l;
                        }
                    }
                } else if (n > 0) {
                    distance += take(n);
                }
                if (distance >= kLongDistance1) {
                    length++;
                    if (distance >= kLongDistance2) length++;
                }
                rd3 = rd2;
                rd2 = rd1;
                rd1 = rd0;
                rd0 = distance;
            } else if (sym >= kSymShortFirst) {
                uint32_t i = sym - kSymShortFirst;
                distance = kShortBase[i] + 1u + take(kShortExtra[i]);
                length = 2;
                rd3 = rd2;
                rd2 = rd1;
                rd1 = rd0;
                rd0 = distance;
            } else if (sym >= kSymRecentFirst) {
                switch (sym - kSymRecentFirst) {
                case 0:
                    distance = rd0;
                    break;
                case 1:
                    distance = rd1;
                    rd1 = rd0;
                    rd0 = distance;
                    break;
                case 2:
                    distance = rd2;
                    rd2 = rd1;
                    rd1 = rd0;
                    rd0 = distance;
                    break;
                default:
                    distance = rd3;
                    rd3 = rd2;
                    rd2 = rd1;
                    rd1 = rd0;
                    rd0 = distance;
                    break;
                }
                uint32_t r = decode(rep);
                if (r >= uint32_t(kRepeatLengthSymbols)) r = 0;  // unreachable: the table has 28 symbols
                length = kLengthBase[r] + 2u;
                if (uint32_t n = kLengthExtra[r]) length += take(n);
            } else if (sym == uint32_t(kSymRepeatLast)) {
                if (rep_len == 0) continue;
                out = copy(rep_len, rep_dist);
                continue;
            } else {
                break;  // 256 or 257: handled below with the members current
            }
            rep_dist = distance;
            rep_len = length;
            out = copy(length, distance);
        } while ((entry = main.quick[bitbuf >> main.shift], ip <= ip_limit && out < stop));
        if (sym < kSymEndOfBlock || sym > kSymFilterRecord) continue;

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
        if (filters.out_of_memory()) out_of_memory_ = true;
        return;
    }
    write_range(flushed_pos, out_pos);
    flushed_pos = out_pos;
}

bool Decompressor::read_filter_record_lz() {
    uint8_t flags = uint8_t(input.read_bits(8));
    int32_t n = FilterScheduler::body_length(flags, [&] { return int32_t(input.read_bits(8)); });
    uint8_t* body = filters.body_buffer(size_t(n));
    if (!body) return out_of_memory_failure();
    for (int32_t i = 0; i < n; i++) {
        if (input.byte_pos >= input.input_end - 1 && !refill() && i != n - 1) return false;
        body[i] = uint8_t(input.read_bits(8));
    }
    return parse_filter_record(flags, body, size_t(n));
}

bool Decompressor::parse_filter_record(uint8_t flags, const uint8_t* body, size_t n) {
    if (filters.parse_record(flags, body, n, out_pos, flushed_pos)) return true;
    if (filters.out_of_memory()) out_of_memory_ = true;
    return false;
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

bool Decompressor::read_ppm_block_header() {
    if (ppm.start_block(escape_symbol)) return true;
    if (ppm.out_of_memory()) out_of_memory_ = true;
    return false;
}

bool Decompressor::decode_ppm_items() {
    uint8_t* const win = window;
    const int32_t escape = escape_symbol;
    uint32_t out = out_pos;
    // The main loop flushes before an item when the output is fewer than
    // kFlushMargin bytes behind flushed_pos (flushed_pos == out_pos means
    // nothing is pending, i.e. a whole window ahead). A literal advances the
    // output by one, so the first position that needs that check is `stop`;
    // the window's end also hands back (the main loop masks out_pos). When
    // the output already sits inside the margin (a flush stopped at an
    // incomplete filter block), only one item is decoded, as the main loop
    // would.
    uint32_t gap = (flushed_pos - out) & kWindowMask;
    if (gap == 0) gap = kWindowSize;
    uint32_t stop = gap >= kFlushMargin ? out + gap - (kFlushMargin - 1) : out + 1;
    if (stop > kWindowSize) stop = kWindowSize;
    do {
        int c = ppm.next_symbol();
        if (c < 0) {
            out_pos = mark_window(out);
            ppm_failed = true;
            return false;
        }
        if (c == escape) {
            out_pos = mark_window(out);
            return decode_ppm_command();
        }
        win[out++] = uint8_t(c);
    } while (out < stop && input.byte_pos <= input.refill_mark);
    out_pos = mark_window(out);
    return true;
}

bool Decompressor::decode_ppm_command() {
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
            if (!body) return out_of_memory_failure();
            for (int32_t i = 0; i < n; i++) {
                int b = ppm.next_symbol();
                if (b < 0) return false;
                body[i] = uint8_t(b);
            }
            return parse_filter_record(uint8_t(flags), body, size_t(n));
        }
        case ppm_block::kEscMatch: {
            int b[4];
            for (int& v : b) {
                v = ppm.next_symbol();
                if (v < 0) return false;
            }
            uint32_t distance = ((uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2])) + 2;
            out_pos = mark_window(copy_match(window, out_pos, uint32_t(b[3]) + 32, distance));
            return true;
        }
        case ppm_block::kEscRun: {
            int b = ppm.next_symbol();
            if (b < 0) return false;
            out_pos = mark_window(copy_match(window, out_pos, uint32_t(b) + 4, 1));
            return true;
        }
        default:
            // Any other code (1 included) stands for the escape byte itself.
            window[out_pos] = uint8_t(escape_symbol);
            out_pos = mark_window(out_pos + 1);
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
