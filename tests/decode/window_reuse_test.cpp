// A window handed back zeroed (BlockAllocator::release_zeroed) or cleared by
// a second init() must serve the next file exactly as fresh zeroed memory
// does: the decoder clears only the part it wrote, so every way of writing
// the window (literals, wide and wrapping copies, PPM commands, files
// stopped early) must be accounted for. Two checks per stream: the block
// handed back is all zero, and a probe file whose matches read window parts
// no file of its own wrote (just ahead of its output, the middle, the end)
// decodes to the reference model's bytes from a fresh window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "decode/decompressor.h"
#include "decode/lz_stream_builder.h"
#include "pack/ppm_encoder.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::LzStreamBuilder;
using testing::VectorSink;
using testing::VectorSource;

// ---- An allocator that keeps one window handed back zeroed ----
// Plain function pointers: the state lives here, for the test that runs.
struct Keeper {
    void* kept = nullptr;  // a window handed back, given out by the next allocate
    int handed_back = 0;   // release_zeroed calls
    bool all_zero = true;  // every block handed back was all zero
    int reused = 0;        // allocations served from `kept`
};
Keeper g_keeper;

void* keeper_allocate(size_t bytes) {
    if (bytes == lz::kWindowSize && g_keeper.kept) {
        void* p = g_keeper.kept;
        g_keeper.kept = nullptr;
        g_keeper.reused++;
        return p;
    }
    return std::calloc(bytes, 1);
}

void keeper_release(void* p, size_t) { std::free(p); }

void keeper_release_zeroed(void* p, size_t bytes) {
    g_keeper.handed_back++;
    const auto* b = static_cast<const uint8_t*>(p);
    if (std::any_of(b, b + bytes, [](uint8_t v) { return v != 0; })) g_keeper.all_zero = false;
    std::free(g_keeper.kept);
    g_keeper.kept = p;
}

const BlockAllocator kKeeperBlocks = {keeper_allocate, keeper_release, keeper_release_zeroed};

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// One file's packed data and what it declares as its size.
struct Stream {
    Bytes packed;
    int64_t size = 0;
};

Stream lz_stream(LzStreamBuilder& b) {
    auto f = b.end_file(false);
    return {f.packed, int64_t(f.expected.size())};
}

// Literals and matches well inside the window; the last match ends where
// a wide copy writes 15 bytes past it.
Stream small_file() {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(3000, 1));
    b.match(100, 2000);
    b.match(17, 1);
    b.match(40, 16);
    return lz_stream(b);
}

// The output runs past the window's end: a copy wraps in the middle.
Stream wrapping_file() {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(lz::kWindowSize - 100, 2));
    b.match(200, 5000);
    b.literals(random_bytes(50, 3));
    return lz_stream(b);
}

// The output reaches exactly the window's last byte, then one literal more.
Stream window_end_file() {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(lz::kWindowSize - 200, 4));
    b.match(200, 70000);
    b.literal('x');
    return lz_stream(b);
}

// Cut in the middle: the decoder stops at damaged data with output pending.
Stream truncated_file() {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(20000, 5));
    b.match(250, 9000);
    Stream s = lz_stream(b);
    s.packed.resize(s.packed.size() / 2);
    return s;
}

// Declares fewer bytes than the data holds: decoding ends at a flush.
Stream overlong_file() {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    for (int i = 0; i < 40; i++) {
        b.literals(random_bytes(1000, uint32_t(10 + i)));
        b.match(250, 700);
    }
    Stream s = lz_stream(b);
    s.size = 1000;
    return s;
}

// PPM: literals, the run and match commands and escaped escape bytes.
Stream ppm_file() {
    Bytes data;
    Bytes words = random_bytes(600, 6);
    for (int i = 0; i < 30; i++) {
        data.insert(data.end(), words.begin(), words.end());  // long repeats: match commands
        data.insert(data.end(), 300, uint8_t('z'));           // runs
        for (int k = 0; k < 20; k++) data.push_back(uint8_t(i * 7 + k));
    }
    Stream s;
    PpmEncoder enc(4, 2);
    EXPECT_TRUE(enc.encode(data.data(), data.size(), s.packed));
    s.size = int64_t(data.size());
    return s;
}

// Reads positions no earlier file wrote if the window was cleared: just
// ahead of the output, the middle and the end of the window.
LzStreamBuilder::File probe_file() {
    LzStreamBuilder b;
    b.tables(testing::full_table_set(), false);
    b.literals(random_bytes(64, 7));
    b.match(250, lz::kWindowSize - 8);        // from 8 bytes ahead of the output
    b.match(250, lz::kWindowSize / 2);        // the middle
    b.match(250, 64 + 250 * 2 + 4000);        // the last 4000 bytes of the window
    return b.end_file(false);
}

Bytes run(Decompressor& dec, VectorSource& src, VectorSink& sink, const Bytes& packed, int64_t size) {
    return testing::decode_file(dec, src, sink, packed, size, false);
}

struct ReuseCase {
    const char* name;
    Stream (*make)();
};
const ReuseCase kCases[] = {
    {"SmallFile", small_file},       {"WrappingFile", wrapping_file}, {"WindowEnd", window_end_file},
    {"TruncatedFile", truncated_file}, {"OverlongFile", overlong_file}, {"PpmFile", ppm_file},
};

TEST(WindowReuse, HandedBackZeroedAndServesTheNextDecoderAsFresh) {
    const auto probe = probe_file();
    for (const ReuseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Stream s = c.make();
        std::free(g_keeper.kept);
        g_keeper = Keeper{};
        VectorSource src;
        VectorSink sink;
        {
            Decompressor first(src, sink, kKeeperBlocks);
            ASSERT_TRUE(first.init());
            run(first, src, sink, s.packed, s.size);
            EXPECT_FALSE(first.out_of_memory());
        }
        EXPECT_EQ(g_keeper.handed_back, 1);
        EXPECT_TRUE(g_keeper.all_zero) << "the window came back with bytes the decoder wrote";

        Decompressor second(src, sink, kKeeperBlocks);
        ASSERT_TRUE(second.init());
        EXPECT_EQ(g_keeper.reused, 1) << "the kept window serves the next decoder";
        EXPECT_TRUE(run(second, src, sink, probe.packed, int64_t(probe.expected.size())) == probe.expected);
    }
    std::free(g_keeper.kept);
    g_keeper = Keeper{};
}

TEST(WindowReuse, SecondInitClearsWhatTheFilesWrote) {
    const auto probe = probe_file();
    for (const ReuseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Stream s = c.make();
        VectorSource src;
        VectorSink sink;
        Decompressor dec(src, sink);
        ASSERT_TRUE(dec.init());
        run(dec, src, sink, s.packed, s.size);
        ASSERT_TRUE(dec.init());
        EXPECT_TRUE(run(dec, src, sink, probe.packed, int64_t(probe.expected.size())) == probe.expected);
    }
}

// Without release_zeroed the window goes back through release() as before.
TEST(WindowReuse, AllocatorWithoutTheHookGetsItsBlockBack) {
    std::free(g_keeper.kept);
    g_keeper = Keeper{};
    const BlockAllocator plain = {keeper_allocate, keeper_release};
    VectorSource src;
    VectorSink sink;
    {
        Decompressor dec(src, sink, plain);
        ASSERT_TRUE(dec.init());
        Stream s = small_file();
        run(dec, src, sink, s.packed, s.size);
    }
    EXPECT_EQ(g_keeper.handed_back, 0);
    EXPECT_EQ(g_keeper.kept, nullptr);
}

}  // namespace
}  // namespace vok
