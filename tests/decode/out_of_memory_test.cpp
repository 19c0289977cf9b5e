// Out of memory inside the Decompressor: every block it takes comes from the
// allocator it is given, so a test allocator can refuse the window, the
// input buffer, the filter machine's memory or a PPM model's heap. A refusal
// must end the file without a crash and without output beyond what was
// decoded before it, mark the decompressor out of memory until the next
// successful init(), and leave it able to decode the same data byte-exact
// once memory is there again. Damaged data must never read as out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decode/decompressor.h"
#include "decode/lz_stream_builder.h"
#include "pack/filter_asm.h"
#include "pack/filter_programs.h"
#include "pack/ppm_encoder.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::VectorSink;
using testing::VectorSource;

// ---- A BlockAllocator that refuses on command ----
// It takes plain function pointers, so its settings live here, one set for
// the test that runs.
struct Budget {
    size_t max_bytes = SIZE_MAX;  // larger requests fail
    int fail_call = 0;            // this request (1 = the first) fails; 0: none
    int calls = 0;
    int refused = 0;
    int live = 0;  // blocks handed out and not yet released
};
Budget g_budget;

void* budget_allocate(size_t bytes) {
    g_budget.calls++;
    if (bytes > g_budget.max_bytes || g_budget.calls == g_budget.fail_call) {
        g_budget.refused++;
        return nullptr;
    }
    void* p = std::calloc(bytes, 1);
    if (p) g_budget.live++;
    return p;
}

void budget_release(void* p, size_t) {
    if (p) g_budget.live--;
    std::free(p);
}

const BlockAllocator kBudgetBlocks = {budget_allocate, budget_release};

// ---- Streams ----

struct FileData {
    Bytes packed;
    Bytes expected;
    bool solid = false;
};

struct Stream {
    std::vector<FileData> files;
    size_t failing_file = 0;  // the file in which the refused block is asked for
    size_t decoded_before = 0;  // bytes of that file decoded before it is asked for
};

Bytes text(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"block ", "window ", "model ", "heap ", "filter ", "data ", "the "};
    Bytes v;
    uint32_t x = seed;
    while (v.size() < n) {
        x = x * 1103515245u + 12345u;
        const char* w = kWords[(x >> 16) % 7];
        while (*w && v.size() < n) v.push_back(uint8_t(*w++));
    }
    return v;
}

// One PPM file whose model asks for `mem_mb` MiB.
FileData ppm_file(const Bytes& data, int mem_mb) {
    FileData f;
    PpmEncoder enc(6, mem_mb);
    EXPECT_TRUE(enc.encode(data.data(), data.size(), f.packed));
    EXPECT_TRUE(f.packed.size() > 2 && (f.packed[0] & ppm_block::kFlagReset) && f.packed[1] + 1 == mem_mb);
    f.expected = data;
    return f;
}

// A heap of 8 MiB is refused by a budget of one window; 1 MiB passes.
constexpr int kLargeModelMb = 8;
constexpr int kSmallModelMb = 1;
static_assert(size_t(kLargeModelMb) << 20 > lz::kWindowSize && size_t(kSmallModelMb) << 20 < lz::kWindowSize);

enum class StreamKind { kPpm, kLzThenPpm, kPpmFiles, kLzWithFilter };

Stream make_stream(StreamKind kind) {
    Stream s;
    switch (kind) {
    case StreamKind::kPpm:
        s.files.push_back(ppm_file(text(30000, 1), kLargeModelMb));
        break;
    case StreamKind::kLzThenPpm: {
        // One file: an LZ block, then a PPM block with a large model.
        testing::LzStreamBuilder lz;
        lz.tables(testing::full_table_set(), false);
        lz.literals({'L', 'Z', ' ', 'f', 'i', 'r', 's', 't'});
        lz.match(40, 3);
        lz.main.write(lz.w, 256);  // end of block, bit 15 set: a new block header follows
        lz.w.put(1, 1);
        auto part = lz.take_file();
        FileData f{part.packed, part.expected, false};
        s.decoded_before = f.expected.size();
        Bytes t = text(20000, 2);
        PpmEncoder enc(6, kLargeModelMb);
        EXPECT_TRUE(enc.encode(t.data(), t.size(), f.packed));
        f.expected.insert(f.expected.end(), t.begin(), t.end());
        s.files.push_back(f);
        break;
    }
    case StreamKind::kPpmFiles: {
        // A file with a small model decodes; the next asks for a large one;
        // the LZ file after it must not run at all.
        s.files.push_back(ppm_file(text(25000, 3), kSmallModelMb));
        s.files.push_back(ppm_file(text(25000, 4), kLargeModelMb));
        testing::LzStreamBuilder lz;
        lz.tables(testing::full_table_set(), false);
        lz.literals({'l', 'a', 's', 't'});
        lz.match(30, 4);
        auto f = lz.end_file(false);
        s.files.push_back({f.packed, f.expected, false});
        s.failing_file = 1;
        break;
    }
    case StreamKind::kLzWithFilter: {
        // A standard filter's record: the first record asks for the machine.
        const Bytes& program = standard_filter_program(kFilterX86Call);
        FilterBitWriter body;
        body.put_number(1);  // a new program
        body.put_number(0);  // the block starts here
        body.put_number(9);
        body.put_number(uint32_t(program.size()));
        for (uint8_t b : program) body.put_byte(b);
        testing::LzStreamBuilder lz;
        lz.tables(testing::full_table_set(), false);
        lz.literals({'A', 'B'});
        lz.filter_record(0x80 | 0x20, body.bytes());
        lz.literals({0xE8, 0x05, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 'C', 'D'});
        auto f = lz.end_file(false);
        // The call's target becomes relative to its file position 3.
        Bytes want = {'A', 'B', 0xE8, 0x02, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 'C', 'D'};
        s.files.push_back({f.packed, want, false});
        s.decoded_before = 2;
        break;
    }
    }
    return s;
}

Bytes run_file(Decompressor& dec, VectorSource& src, VectorSink& sink, const FileData& f) {
    return testing::decode_file(dec, src, sink, f.packed, int64_t(f.expected.size()), f.solid);
}

bool is_prefix(const Bytes& got, const Bytes& of) {
    return got.size() <= of.size() && std::equal(got.begin(), got.end(), of.begin());
}

// Requests in order: the window (1), the input buffer (2), then whatever
// the data asks for first (the filter machine or a model's heap, 3).
struct OomCase {
    const char* name;
    StreamKind stream;
    size_t max_bytes;
    int fail_call;
    bool init_fails;
};
const OomCase kOomCases[] = {
    {"WindowTooLarge", StreamKind::kPpm, lz::kWindowSize - 1, 0, true},
    {"InputBufferRefused", StreamKind::kPpm, SIZE_MAX, 2, true},
    {"ModelHeapOfTheFirstBlock", StreamKind::kPpm, lz::kWindowSize, 0, false},
    {"ModelHeapRefusedByCount", StreamKind::kPpm, SIZE_MAX, 3, false},
    {"ModelHeapAfterAnLzBlock", StreamKind::kLzThenPpm, lz::kWindowSize, 0, false},
    {"ModelHeapOfALaterFile", StreamKind::kPpmFiles, lz::kWindowSize, 0, false},
    {"FilterMachineMemory", StreamKind::kLzWithFilter, SIZE_MAX, 3, false},
};

TEST(DecompressorOutOfMemory, RefusedBlocksStopDecodingAndInitRecovers) {
    for (const OomCase& c : kOomCases) {
        SCOPED_TRACE(c.name);
        Stream s = make_stream(c.stream);
        ASSERT_FALSE(::testing::Test::HasFailure());
        g_budget = Budget{};
        g_budget.max_bytes = c.max_bytes;
        g_budget.fail_call = c.fail_call;
        {
            VectorSource src;
            VectorSink sink;
            Decompressor dec(src, sink, kBudgetBlocks);
            EXPECT_EQ(g_budget.calls, 0) << "the constructor allocates nothing";
            EXPECT_EQ(dec.init(), !c.init_fails);
            EXPECT_EQ(dec.out_of_memory(), c.init_fails);

            for (size_t i = 0; i < s.files.size(); i++) {
                SCOPED_TRACE(i);
                const FileData& f = s.files[i];
                Bytes got = run_file(dec, src, sink, f);
                if (c.init_fails || i > s.failing_file) {
                    EXPECT_TRUE(got.empty()) << "nothing runs after a refusal";
                    EXPECT_TRUE(dec.out_of_memory());
                } else if (i < s.failing_file) {
                    EXPECT_EQ(got, f.expected);
                    EXPECT_FALSE(dec.out_of_memory());
                } else {
                    EXPECT_TRUE(dec.out_of_memory());
                    EXPECT_LE(got.size(), s.decoded_before);
                    EXPECT_TRUE(is_prefix(got, f.expected));
                }
            }
            EXPECT_GE(g_budget.refused, 1) << "the case must reach the refusal";
            // Another run of the same data stays silent until init().
            Bytes again = run_file(dec, src, sink, s.files[0]);
            EXPECT_TRUE(again.empty());

            // Enough memory again: the same stream decodes exactly.
            g_budget.max_bytes = SIZE_MAX;
            g_budget.fail_call = 0;
            ASSERT_TRUE(dec.init());
            EXPECT_FALSE(dec.out_of_memory());
            for (size_t i = 0; i < s.files.size(); i++) {
                EXPECT_EQ(run_file(dec, src, sink, s.files[i]), s.files[i].expected) << "file " << i;
                EXPECT_FALSE(dec.out_of_memory());
            }
        }
        EXPECT_EQ(g_budget.live, 0) << "every block goes back to the allocator";
    }
}

// A refused heap in one decompressor leaves another, with the system's
// allocator, alone: there is no allocator shared between them.
TEST(DecompressorOutOfMemory, EachDecompressorKeepsItsOwnAllocator) {
    Stream s = make_stream(StreamKind::kPpm);
    g_budget = Budget{};
    g_budget.max_bytes = lz::kWindowSize;
    VectorSource src_a, src_b;
    VectorSink sink_a, sink_b;
    Decompressor starved(src_a, sink_a, kBudgetBlocks);
    Decompressor plain(src_b, sink_b);
    ASSERT_TRUE(starved.init());
    ASSERT_TRUE(plain.init());
    EXPECT_TRUE(run_file(starved, src_a, sink_a, s.files[0]).empty());
    EXPECT_TRUE(starved.out_of_memory());
    EXPECT_EQ(run_file(plain, src_b, sink_b, s.files[0]), s.files[0].expected);
    EXPECT_FALSE(plain.out_of_memory());
}

// Damaged data ends decoding as before but is not a lack of memory, even
// with an allocator that refuses nothing.
TEST(DecompressorOutOfMemory, DamagedDataIsNotOutOfMemory) {
    Bytes t = text(20000, 7);
    PpmEncoder enc(6, kSmallModelMb);
    Bytes first, continued;
    ASSERT_TRUE(enc.encode(t.data(), t.size(), first));
    ASSERT_TRUE(enc.encode(t.data(), t.size(), continued));
    ASSERT_EQ(continued[0] & ppm_block::kFlagReset, 0);
    Bytes order_one = first;
    order_one[0] = uint8_t(ppm_block::kFlagPpm | ppm_block::kFlagReset);  // order code 0: order 1
    Bytes truncated(first.begin(), first.begin() + 40);
    // A record whose program is longer than the record: refused as damaged,
    // and what came before it still goes out.
    FilterBitWriter body;
    body.put_number(1);
    body.put_number(0);
    body.put_number(9);
    body.put_number(1000);
    body.put_byte(0);
    testing::LzStreamBuilder lz;
    lz.tables(testing::full_table_set(), false);
    lz.literals({'A', 'B'});
    lz.filter_record(0x80 | 0x20, body.bytes());
    lz.literals({'C', 'D'});
    Bytes bad_filter = lz.end_file(false).packed;

    const struct {
        const char* name;
        const Bytes& packed;
        Bytes before_damage;  // the output up to the damage
    } kDamaged[] = {
        {"ContinuationWithoutAModel", continued, {}},
        {"OrderOneHeader", order_one, {}},
        {"TruncatedPpm", truncated, {}},
        {"DamagedFilterRecord", bad_filter, {'A', 'B'}},
    };
    g_budget = Budget{};
    for (const auto& d : kDamaged) {
        SCOPED_TRACE(d.name);
        VectorSource src;
        VectorSink sink;
        Decompressor dec(src, sink, kBudgetBlocks);
        ASSERT_TRUE(dec.init());
        Bytes got = testing::decode_file(dec, src, sink, d.packed, int64_t(t.size()), false);
        EXPECT_LT(got.size(), t.size());
        ASSERT_GE(got.size(), d.before_damage.size());
        EXPECT_TRUE(std::equal(d.before_damage.begin(), d.before_damage.end(), got.begin()));
        EXPECT_FALSE(dec.out_of_memory());
    }
    EXPECT_EQ(g_budget.refused, 0);
}

}  // namespace
}  // namespace vok
