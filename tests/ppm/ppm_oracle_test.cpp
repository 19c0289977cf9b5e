// The published model, byte for byte: 7zz writes the same context model
// behind its own range coder in .7z files. Our model driven by that coder
// must reproduce every byte; for orders the tool does not write (above 32)
// we code with our model and let the tool test the archive.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "decode/ppm_model.h"
#include "ppm/ppm_test_support.h"
#include "support/oracle.h"

namespace vok {
namespace {

using ppm_test::DataKind;

struct OracleCase {
    DataKind kind;
    size_t size;
    int order;
    int memory_mb;
    uint32_t min_restarts;  // memory exhaustion must have been exercised this often
};

// Memory 1 MiB with inputs of 160 KiB or more makes most models restart
// several times (the tool only lowers the memory below 64 KiB of input).
const OracleCase kOracleCases[] = {
    {DataKind::kText, 400000, 2, 1, 0},       {DataKind::kText, 400000, 4, 1, 0},
    {DataKind::kText, 400000, 6, 1, 1},       {DataKind::kText, 300000, 8, 16, 0},
    {DataKind::kText, 300000, 16, 1, 5},      {DataKind::kText, 200000, 32, 16, 0},
    {DataKind::kText, 300000, 32, 1, 5},      {DataKind::kBinary, 300000, 2, 16, 0},
    {DataKind::kBinary, 300000, 4, 1, 2},     {DataKind::kBinary, 300000, 8, 1, 2},
    {DataKind::kBinary, 200000, 16, 16, 0},   {DataKind::kBinary, 250000, 32, 1, 2},
    {DataKind::kRandom, 160000, 2, 1, 2},     {DataKind::kRandom, 160000, 6, 1, 2},
    {DataKind::kRandom, 100000, 16, 16, 1},   {DataKind::kRandom, 160000, 32, 1, 2},
    {DataKind::kRepetitive, 400000, 4, 1, 0}, {DataKind::kRepetitive, 400000, 8, 16, 0},
    {DataKind::kRepetitive, 400000, 16, 1, 0}, {DataKind::kRepetitive, 400000, 32, 1, 0},
    // Small input: the tool lowers the memory to 64 KiB.
    {DataKind::kText, 3000, 6, 16, 0},
};

class PpmOracle : public ::testing::TestWithParam<OracleCase> {
protected:
    void SetUp() override {
        VOK_REQUIRE_ORACLE("7zz");
        dir_ = ppm_test::make_temp_dir();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // Packs `data` with the tool at `order` and `memory_mb`.
    bool pack(const std::vector<uint8_t>& data, int order, int memory_mb, ppm_test::SevenZipArchive& arc) {
        auto in = dir_ / "data.bin";
        auto out = dir_ / "data.7z";
        std::filesystem::remove(out);
        if (!ppm_test::write_file(in, data)) return false;
        char cmd[1024];
        std::snprintf(cmd, sizeof(cmd),
                      "cd '%s' && 7zz a -t7z -m0=PPMd:o=%d:mem=%dm -mhc=off -mhe=off data.7z data.bin >/dev/null 2>&1",
                      dir_.c_str(), order, memory_mb);
        if (ppm_test::run_command(cmd) != 0) return false;
        arc.bytes = ppm_test::read_file(out);
        return arc.parse();
    }
    std::filesystem::path dir_;
};

TEST_P(PpmOracle, DecodesToolStreamByteForByte) {
    const OracleCase& c = GetParam();
    auto data = ppm_test::make_data(c.kind, c.size, uint32_t(c.order * 1000 + c.memory_mb));
    ppm_test::SevenZipArchive arc;
    ASSERT_TRUE(pack(data, c.order, c.memory_mb, arc));
    ASSERT_EQ(arc.order, c.order);
    if (c.size * 16 >= uint64_t(c.memory_mb) << 20) {
        ASSERT_EQ(arc.memory, uint32_t(c.memory_mb) << 20);
    }

    ppm_test::MemorySource src{arc.bytes.data() + arc.packed_offset,
                               arc.bytes.data() + arc.packed_offset + arc.packed_size};
    ppm_test::SevenZipRangeDecoder rc(src);
    ASSERT_TRUE(rc.init());
    PpmModel model;
    model.start(arc.order, arc.memory);
    for (size_t i = 0; i < data.size(); i++) {
        int sym = model.decode_symbol(rc);
        ASSERT_EQ(sym, int(data[i])) << "first difference at byte " << i << " of " << data.size()
                                     << " after " << model.restart_count() << " restarts";
    }
    // The decoder consumed the stream exactly (it may look at most 4 bytes ahead).
    EXPECT_LE(size_t(src.p - (arc.bytes.data() + arc.packed_offset)), arc.packed_size);
    EXPECT_GE(model.restart_count(), c.min_restarts) << "the case no longer exercises memory restarts";
}

INSTANTIATE_TEST_SUITE_P(Streams, PpmOracle, ::testing::ValuesIn(kOracleCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                             const OracleCase& c = info.param;
                             return std::string(ppm_test::kind_name(c.kind)) + "_o" + std::to_string(c.order) +
                                    "_m" + std::to_string(c.memory_mb) + "_n" + std::to_string(c.size);
                         });

// Orders above 32: the tool decodes them but will not write them. We code with
// our model behind the tool's coder, put the stream into the tool's archive
// and let it test the data against the stored checksum.
struct HighOrderCase {
    DataKind kind;
    size_t size;
    int order;
    int memory_mb;
};
const HighOrderCase kHighOrderCases[] = {
    {DataKind::kText, 300000, 64, 1},
    {DataKind::kRepetitive, 200000, 48, 16},
    {DataKind::kBinary, 200000, 64, 16},
};

class PpmOracleHighOrder : public PpmOracle {};

TEST_F(PpmOracleHighOrder, ToolAcceptsOurHighOrderStreams) {
    for (const HighOrderCase& c : kHighOrderCases) {
        SCOPED_TRACE(std::string(ppm_test::kind_name(c.kind)) + " order " + std::to_string(c.order));
        auto data = ppm_test::make_data(c.kind, c.size, uint32_t(c.order));
        ppm_test::SevenZipArchive arc;
        ASSERT_TRUE(pack(data, 32, c.memory_mb, arc));

        std::vector<uint8_t> stream;
        ppm_test::SevenZipRangeEncoder enc(stream);
        PpmModel model;
        model.start(c.order, arc.memory);
        for (uint8_t b : data) ASSERT_TRUE(model.encode_symbol(enc, b));
        enc.flush();
        ASSERT_TRUE(arc.rewrap(stream, c.order));
        ASSERT_EQ(arc.order, c.order);
        ASSERT_TRUE(ppm_test::write_file(dir_ / "ours.7z", arc.bytes));
        std::string cmd = "cd '" + dir_.string() + "' && 7zz t ours.7z >/dev/null 2>&1";
        EXPECT_EQ(ppm_test::run_command(cmd), 0) << "7zz rejected our order-" << c.order << " stream";

        // The same stream decodes with our model too.
        ppm_test::MemorySource src{stream.data(), stream.data() + stream.size()};
        ppm_test::SevenZipRangeDecoder rc(src);
        ASSERT_TRUE(rc.init());
        PpmModel dec;
        dec.start(c.order, arc.memory);
        for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(dec.decode_symbol(rc), int(data[i])) << i;
    }
    // A damaged stream must be rejected by the tool: the check above can fail.
    auto data = ppm_test::make_data(DataKind::kText, 100000, 7);
    ppm_test::SevenZipArchive arc;
    ASSERT_TRUE(pack(data, 32, 16, arc));
    std::vector<uint8_t> stream;
    ppm_test::SevenZipRangeEncoder enc(stream);
    PpmModel model;
    model.start(40, arc.memory);
    for (uint8_t b : data) ASSERT_TRUE(model.encode_symbol(enc, b));
    enc.flush();
    stream[stream.size() / 2] ^= 0x10;
    ASSERT_TRUE(arc.rewrap(stream, 40));
    ASSERT_TRUE(ppm_test::write_file(dir_ / "bad.7z", arc.bytes));
    EXPECT_NE(ppm_test::run_command("cd '" + dir_.string() + "' && 7zz t bad.7z >/dev/null 2>&1"), 0);
}

}  // namespace
}  // namespace vok
