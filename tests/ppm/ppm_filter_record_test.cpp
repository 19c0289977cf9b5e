// Filter records carried inside a PPM block: the escape byte, command 3, then
// the record (flags, length, body) as model symbols, through the
// Decompressor. The stored block is made from the wanted output with forward
// transforms written here from the filters' decoding rules, so the expected
// output does not come from the encoder's own filter code.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "decode/decompressor.h"
#include "decode/filter_standard.h"
#include "decode/lz_stream_builder.h"
#include "decode/ppm_decoder.h"
#include "pack/filter_asm.h"
#include "pack/filter_programs.h"
#include "ppm/ppm_test_support.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;
using ppm_test::DataKind;

constexpr int kEscape = 0xE5;

// The inverse of x86_call's decoding over one block at file position
// `file_pos`: each 4-byte field after an 0xE8 (scanned as the decoder scans)
// gets the value that the decoder turns back into the wanted one.
void x86_call_forward(Bytes& block, int64_t file_pos) {
    const int64_t kRange = int64_t(1) << 24;
    for (size_t i = 0; i + 4 < block.size();) {
        if (block[i++] != 0xE8) continue;
        int64_t pos = file_pos + int64_t(i);
        int32_t want = int32_t(uint32_t(block[i]) | uint32_t(block[i + 1]) << 8 | uint32_t(block[i + 2]) << 16 |
                               uint32_t(block[i + 3]) << 24);
        int64_t stored = want;
        if (want >= -pos && want < kRange - pos) {
            stored = want + pos;  // decoded as stored - pos
        } else if (want >= kRange - pos && want < kRange) {
            stored = want - kRange;  // negative, decoded as stored + 2^24
        }
        for (int k = 0; k < 4; k++) block[i + size_t(k)] = uint8_t(uint64_t(stored) >> (8 * k));
        i += 4;
    }
}

// The inverse of byte_delta: channel c's bytes (every channels-th output
// byte from c on) are stored one channel after the other, each as the
// difference to the channel's previous byte, negated.
void byte_delta_forward(Bytes& block, uint32_t channels) {
    Bytes stored;
    for (uint32_t c = 0; c < channels; c++) {
        uint8_t prev = 0;
        for (size_t j = c; j < block.size(); j += channels) {
            stored.push_back(uint8_t(prev - block[j]));
            prev = block[j];
        }
    }
    block = stored;
}

struct FilterUse {
    StandardFilter filter;
    uint32_t channels;  // byte_delta's R0
};

// The escape byte, command 3 and one record as the symbols of a PPM block.
// The record brings a new program (numbered `program`), the block's distance
// ahead and length, R0 when `channels` is given, and the bytecode.
std::vector<int> record_symbols(int program, uint32_t ahead, uint32_t length, const FilterUse& use,
                                const Bytes& bytecode) {
    uint8_t flags = 0x80 | 0x20;
    FilterBitWriter body;
    body.put_number(uint32_t(program));
    body.put_number(ahead);
    body.put_number(length);
    if (use.filter == kFilterByteDelta) {
        flags |= 0x10;
        body.put_bits(1, 7);  // register mask: R0 only
        body.put_number(use.channels);
    }
    body.put_number(uint32_t(bytecode.size()));
    for (uint8_t b : bytecode) body.put_byte(b);

    const Bytes& bytes = body.bytes();
    size_t n = bytes.size();
    std::vector<int> s = {kEscape, ppm_block::kEscFilter};
    if (n <= 6) {
        s.push_back(flags | int(n - 1));
    } else if (n <= 262) {
        s.insert(s.end(), {flags | 6, int(n - 7)});
    } else {
        s.insert(s.end(), {flags | 7, int(n >> 8), int(n & 0xFF)});
    }
    s.insert(s.end(), bytes.begin(), bytes.end());
    return s;
}

// Literal bytes as symbols: the escape byte itself goes as (escape, 1).
void literal_symbols(const uint8_t* p, size_t n, std::vector<int>& s) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] == kEscape) {
            s.insert(s.end(), {kEscape, 1});
        } else {
            s.push_back(p[i]);
        }
    }
}

Bytes decode_ppm(const std::vector<int>& symbols, size_t expected_size) {
    std::vector<int> all = symbols;
    all.insert(all.end(), {kEscape, ppm_block::kEscEndOfData});
    Bytes packed;
    ppm_test::SymbolBlockWriter w;
    w.block(ppm_block::kFlagPpm | ppm_block::kFlagReset | ppm_block::kFlagEscape | ppm_block::code_for_order(6), 1,
            kEscape, all, packed);
    testing::VectorSource src;
    testing::VectorSink sink;
    Decompressor dec(src, sink);
    dec.init();
    return testing::decode_file(dec, src, sink, packed, int64_t(expected_size), false);
}

struct RecordCase {
    const char* name;
    size_t before;                  // output bytes before the records
    uint32_t ahead;                 // the block starts this far after the records
    uint32_t length;                // block length
    std::vector<FilterUse> chain;   // one record per filter, all for the same block, in this order
    size_t after;                   // output bytes after the block
};

const RecordCase kRecordCases[] = {
    {"x86_call_on_a_middle_range", 3000, 0, 6000, {{kFilterX86Call, 0}}, 2000},
    {"byte_delta_ahead_of_the_output", 700, 123, 4000, {{kFilterByteDelta, 3}}, 500},
    {"x86_call_block_starting_at_the_file_start", 0, 0, 5000, {{kFilterX86Call, 0}}, 100},
    // The second filter runs on the first one's output.
    {"byte_delta_then_x86_call_chained", 1500, 40, 6000, {{kFilterByteDelta, 2}, {kFilterX86Call, 0}}, 1000},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class PpmFilterRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(PpmFilterRecord, FilteredBlockMatchesTheWantedOutput) {
    const RecordCase& c = GetParam();
    // Table-like data with frequent 0xE8 bytes and varied field values.
    Bytes want = ppm_test::make_data(DataKind::kBinary, c.before + c.ahead + c.length + c.after, c.length);
    size_t start = c.before + c.ahead;
    Bytes block(want.begin() + long(start), want.begin() + long(start + c.length));
    // The decoder runs the chain first to last, so the stored block is made
    // by the forward transforms last to first.
    for (auto it = c.chain.rbegin(); it != c.chain.rend(); ++it) {
        if (it->filter == kFilterX86Call) x86_call_forward(block, int64_t(start));
        if (it->filter == kFilterByteDelta) byte_delta_forward(block, it->channels);
    }
    ASSERT_NE(block, Bytes(want.begin() + long(start), want.begin() + long(start + c.length)))
        << "the filters must change the block";

    std::vector<int> symbols;
    literal_symbols(want.data(), c.before, symbols);
    int program = 1;
    for (const FilterUse& use : c.chain) {
        auto r = record_symbols(program++, c.ahead, c.length, use, standard_filter_program(use.filter));
        symbols.insert(symbols.end(), r.begin(), r.end());
    }
    literal_symbols(want.data() + c.before, c.ahead, symbols);
    literal_symbols(block.data(), block.size(), symbols);
    literal_symbols(want.data() + start + c.length, c.after, symbols);

    Bytes got = decode_ppm(symbols, want.size());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "first difference at " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, PpmFilterRecord, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// A record with damaged bytecode (one byte changed) is neither a built-in
// filter nor a valid program: its block passes through unchanged, and the
// data after it still decodes. A record that names a program that does not
// exist, or brings empty bytecode, fails and ends the file after the bytes
// before it.
TEST(PpmFilterRecordDamaged, BadBytecodePassesTheBlockThrough) {
    Bytes data = ppm_test::make_data(DataKind::kBinary, 4000, 7);
    Bytes code = standard_filter_program(kFilterX86Call);
    code[10] ^= 0x04;
    std::vector<int> symbols;
    literal_symbols(data.data(), 1000, symbols);
    auto r = record_symbols(1, 0, 2000, {kFilterX86Call, 0}, code);
    symbols.insert(symbols.end(), r.begin(), r.end());
    literal_symbols(data.data() + 1000, data.size() - 1000, symbols);
    EXPECT_EQ(decode_ppm(symbols, data.size()), data);
}

TEST(PpmFilterRecordDamaged, FailedRecordEndsTheFile) {
    struct Damage {
        const char* what;
        int program;
        Bytes bytecode;
    };
    const Damage kDamages[] = {
        {"program 5 of none", 5, standard_filter_program(kFilterX86Call)},
        {"empty bytecode", 1, {}},
    };
    Bytes data = ppm_test::make_data(DataKind::kText, 3000, 9);
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        std::vector<int> symbols;
        literal_symbols(data.data(), 1200, symbols);
        auto r = record_symbols(d.program, 0, 500, {kFilterX86Call, 0}, d.bytecode);
        symbols.insert(symbols.end(), r.begin(), r.end());
        literal_symbols(data.data() + 1200, data.size() - 1200, symbols);
        EXPECT_EQ(decode_ppm(symbols, data.size()), Bytes(data.begin(), data.begin() + 1200));
    }
}

}  // namespace
}  // namespace vok
