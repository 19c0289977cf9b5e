// Our filter programs, interpreted, against the native built-in routines:
// same block, same registers, same leftover memory -> the same data memory
// and the same output range. Also: the fitted programs are recognised, the
// checked-in fitted bytes are what the generator produces, the assembler's
// encodings decode back to what was written.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "decode/filter_machine.h"
#include "decode/filter_standard.h"
#include "pack/filter_asm.h"
#include "pack/filter_programs.h"

namespace vok {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytecode the tests interpret for f: the fitted program when it is
// complete, else the assembled source.
Bytes interpreted_bytes(StandardFilter f) {
    // Uses the fitted bytes when build_filter_program marks them complete; otherwise it assembles
    // the source, and a failed assembly records a failure and returns whatever bytes came back,
    // which the caller then checks for emptiness.
    BuiltFilterProgram built = build_filter_program(f);
    if (built.complete) return built.bytes;
    AssembledFilter a = assemble_filter(filter_program_source(f));
    EXPECT_TRUE(a.ok) << a.error;
    return a.bytes;
}

// Shapes random data so each filter's branches get exercised; any filter without a case gets plain
// random bytes.
Bytes make_block(StandardFilter f, uint32_t length, std::mt19937& rng) {
    Bytes b(length);
    auto rnd = [&](uint32_t n) { return uint32_t(rng() % n); };
    switch (f) {
    case kFilterX86Call:
    case kFilterX86CallJump:
        for (uint32_t i = 0; i < length; i++) {
            b[i] = uint8_t(rng());
            // About one byte in six becomes 0xE8 or 0xE9, and the mask 0xFE matches both. The
            // four-byte field is written only when it fits before the end: for length 9, i can be
            // at most 4.
            if (rnd(6) == 0) b[i] = uint8_t(0xE8 + rnd(2));
            if ((b[i] & 0xFE) == 0xE8 && i + 4 < length) {
                uint32_t v;
                switch (rnd(4)) {
                case 0: v = rnd(0x1000000); break;                        // positive, converted
                case 1: v = uint32_t(-int32_t(rnd(0x20000))); break;      // small negative
                case 2: v = 0x1000000u + rnd(0x1000); break;              // just too big
                default: v = uint32_t(rng()); break;
                }
                vm_write32(&b[i + 1], v);
            }
        }
        break;
    case kFilterIa64Branch:
        for (uint32_t i = 0; i < length; i++) b[i] = uint8_t(rng());
        // Works in 16-byte bundles. The first byte gets 0x10..0x1F, or with 0xE0 ORed in,
        // 0xF0..0xFF.
        for (uint32_t p = 0; p + 16 <= length; p += 16) {
            b[p] = uint8_t(0x10 + rnd(16)) | uint8_t(rnd(2) ? 0 : 0xE0);
            for (uint32_t slot = 0; slot < 3; slot++) {
                if (rnd(2)) continue;
                // For slot 1 the offset is 41 + 5 + 37 = 83, which is byte 10, shift 3, so mask
                // 0xF << 3 puts 5 into those four bits. The read-modify-write keeps the rest of
                // the 32-bit window. Slot 2 (bit 124) starts at byte 15 and its window runs three
                // bytes past the bundle, so the check below skips it in the last bundle.
                uint32_t bit = slot * 41 + 5 + 37;
                if (p + bit / 8 + 4 > length) continue;
                uint8_t* q = &b[p + bit / 8];
                uint32_t mask = 0xFu << (bit % 8);
                vm_write32(q, (vm_read32(q) & ~mask) | (5u << (bit % 8)));
            }
        }
        break;
    case kFilterRgbPredict: {
        // A smooth picture with noise: the predictor takes every branch.
        for (uint32_t i = 0; i < length; i++) b[i] = uint8_t((i / 7) + (i % 3) * 40 + rnd(9));
        break;
    }
    case kFilterAudioPredict: {
        // Random walk in steps of -15..15, truncated to a byte, so it wraps past 0 and 255.
        int v = 0;
        for (uint32_t i = 0; i < length; i++) {
            v += int(rnd(31)) - 15;
            b[i] = uint8_t(v);
        }
        break;
    }
    case kFilterCapitalRestore:
        // About a quarter of the bytes are 2 and the rest are lowercase letters.
        for (uint32_t i = 0; i < length; i++) b[i] = rnd(4) == 0 ? 2 : uint8_t('a' + rnd(26));
        break;
    default:
        for (uint32_t i = 0; i < length; i++) b[i] = uint8_t(rng());
        break;
    }
    return b;
}

struct Params {
    uint32_t r0, r1, file_pos;
};

Params make_params(StandardFilter f, std::mt19937& rng) {
    // The file position is below 5,000,000, except that one draw in four takes any 32-bit value.
    Params p{0, 0, uint32_t(rng() % 5000000)};
    if (rng() % 4 == 0) p.file_pos = uint32_t(rng());  // anywhere, past 2 GiB included
    switch (f) {
    case kFilterByteDelta: p.r0 = 1 + rng() % 8; break;
    case kFilterAudioPredict: p.r0 = 1 + rng() % 6; break;
    case kFilterRgbPredict:
        // Rows of whole pixels mostly; sometimes any width, even below 3.
        p.r0 = rng() % 3 ? 3 * (1 + rng() % 40) + 3 : 1 + rng() % 130;
        p.r1 = rng() % 3;
        break;
    default: break;
    }
    return p;
}

// Runs `code` on a machine whose memory starts as `fill` with `block` at 0.
struct Outcome {
    FilterRange range;
    Bytes data;  // memory below the global area
};

// Both runs start from the same full-memory fill with the block copied to address 0, so any bytes
// a filter reads past the block are identical leftovers. Registers r0..r6 get r0, r1, 0, the
// global base, the length, 0 and the file position. The same seven words go into the global
// header, with the length repeated at 0x1C and the position at 0x24.
Outcome run_on(FilterCode& code, const Bytes& fill, const Bytes& block, const Params& p) {
    FilterMachine m;
    m.init();
    std::memcpy(m.memory(), fill.data(), kVmMemorySize);
    m.set_memory(0, block.data(), block.size());
    uint32_t length = uint32_t(block.size());
    uint32_t regs[7] = {p.r0, p.r1, 0, kVmGlobalBase, length, 0, p.file_pos};
    uint8_t global[kVmGlobalHeaderSize] = {};
    for (int i = 0; i < 7; i++) vm_write32(global + 4 * i, regs[i]);
    vm_write32(global + 0x1C, length);
    vm_write32(global + 0x24, p.file_pos);
    Outcome o;
    o.range = m.execute(code, regs, global, sizeof global, nullptr, 0);
    // Only memory below kVmGlobalBase is compared, so differences in the global area do not count.
    o.data.assign(m.memory(), m.memory() + kVmGlobalBase);
    return o;
}

class ProgramVsNative : public ::testing::TestWithParam<StandardFilter> {};

TEST_P(ProgramVsNative, SameMemoryOnRandomBlocks) {
    const StandardFilter f = GetParam();
    Bytes bytes = interpreted_bytes(f);
    ASSERT_FALSE(bytes.empty());
    FilterMachine prep;
    FilterCode interpreted, native;
    // With the trailing false, the interpreted code must come out with standard 0 and more than
    // three instructions, so it runs as bytecode. The fitted bytes, prepared with the default,
    // must map to f, so that run takes the native routine.
    prep.prepare(bytes.data(), bytes.size(), interpreted, false);
    ASSERT_EQ(interpreted.standard, 0);
    ASSERT_GT(interpreted.instructions.size(), 3u);
    const Bytes& fitted = standard_filter_program(f);
    prep.prepare(fitted.data(), fitted.size(), native);
    ASSERT_EQ(native.standard, f);

    // The seed depends on the filter, so a failing length reproduces on each run.
    std::mt19937 rng(1000 + f);
    Bytes fill(kVmMemorySize);
    for (auto& x : fill) x = uint8_t(rng());
    // This depends on enum order: kFilterRgbPredict and every later value get the behind limit.
    // Length 0, the small edges and limit-1 and limit are tested directly.
    const bool behind = f >= kFilterRgbPredict;
    const uint32_t limit = behind ? kBehindFilterLimit : kInPlaceFilterLimit;
    std::vector<uint32_t> lengths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 21, 22, 23, 37, 38, 64, 100,
                                     255, 256, 1000, 4097, 20000};
    for (int i = 0; i < 20; i++) lengths.push_back(1 + rng() % 3000);
    lengths.push_back(limit - 1);
    lengths.push_back(limit);
    for (uint32_t length : lengths) {
        Bytes block = make_block(f, length, rng);
        Params p = make_params(f, rng);
        Outcome a = run_on(interpreted, fill, block, p);
        Outcome b = run_on(native, fill, block, p);
        ASSERT_EQ(a.range.offset, b.range.offset) << "length " << length;
        ASSERT_EQ(a.range.size, b.range.size) << "length " << length;
        ASSERT_TRUE(a.data == b.data) << "length " << length << " r0 " << p.r0 << " r1 " << p.r1 << " pos "
                                      << p.file_pos;
        // A run that used up its budget would have disabled the program.
        ASSERT_NE(interpreted.instructions[0].opcode, kOpRet) << "length " << length;
    }
}

std::string filter_name(const ::testing::TestParamInfo<StandardFilter>& info) {
    static const char* const kNames[] = {"none", "X86Call", "X86CallJump", "Ia64",
                                         "Rgb",  "Audio",   "ByteDelta",   "Capital"};
    // Indexes by enum value, so kNames must follow the enum order, with value 0 as "none".
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllFilters, ProgramVsNative,
                         ::testing::Values(kFilterX86Call, kFilterX86CallJump, kFilterIa64Branch,
                                           kFilterRgbPredict, kFilterAudioPredict, kFilterByteDelta,
                                           kFilterCapitalRestore),
                         filter_name);

// Each row of kStandardFilterIds must match its program in size and crc32, must have a first byte
// equal to the XOR of all the others, and must be recognised back as its filter.
TEST(FilterPrograms, FittedProgramsMatchTheirRows) {
    for (const StandardFilterId& id : kStandardFilterIds) {
        const Bytes& b = standard_filter_program(id.filter);
        ASSERT_EQ(b.size(), id.length) << id.filter;
        EXPECT_EQ(crc32(b.data(), b.size()), id.crc) << id.filter;
        uint8_t x = 0;
        // XOR starts at index 1, because byte 0 holds the checksum itself.
        for (size_t i = 1; i < b.size(); i++) x ^= b[i];
        EXPECT_EQ(x, b[0]) << "checksum byte of filter " << id.filter;
        EXPECT_EQ(identify_standard_filter(b.data(), b.size()), id.filter);
    }
}

TEST(FilterPrograms, CompleteExceptByteDeltaAndCapital) {
    for (const StandardFilterId& id : kStandardFilterIds) {
        BuiltFilterProgram p = build_filter_program(id.filter);
        ASSERT_TRUE(p.ok) << id.filter;
        bool expect_complete = id.filter != kFilterByteDelta && id.filter != kFilterCapitalRestore;
        EXPECT_EQ(p.complete, expect_complete) << id.filter << ": program of " << p.program_bytes << " bytes";
    }
}

TEST(FilterPrograms, CheckedInFileIsWhatTheGeneratorWrites) {
    // VOK_SOURCE_DIR is joined to the literal by string concatenation, so it must expand to a
    // string literal.
    std::ifstream in(VOK_SOURCE_DIR "/src/pack/filter_programs.inc", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), filter_programs_inc())
        << "regenerate src/pack/filter_programs.inc with tools/gen_filter_programs.cpp";
}

TEST(FilterAssembler, NumbersRoundTrip) {
    std::mt19937 rng(7);
    // Values sit on both sides of the 4-, 8- and 16-bit boundaries and near 2^32; the random
    // values shifted right by 0..31 cover every width in between.
    std::vector<uint32_t> values = {0, 1, 15, 16, 255, 256, 0xFFFF, 0x10000, 0xFFFFFEFF, 0xFFFFFF00, 0xFFFFFFFF};
    for (int i = 0; i < 200; i++) values.push_back(uint32_t(rng()) >> (rng() % 32));
    FilterBitWriter w;
    for (uint32_t v : values) w.put_number(v);
    Bytes b = w.bytes();
    FilterBitReader r;
    r.load(b.data(), b.size());
    for (uint32_t v : values) ASSERT_EQ(r.read_number(), v);
}

TEST(FilterAssembler, JumpTargetsDecodeToTheirLabels) {
    // Labels at many distances forward and back, so every relative form and
    // the absolute one are used.
    std::ostringstream src;
    const int n = 400;
    for (int i = 0; i < n; i++) {
        // For example, i = 3 gives (111 + 11) % 400 = 122, a far forward jump, while i = 10 takes
        // the short form 10 + 3 = 13. The check loop below must repeat this formula exactly.
        int target = (i * 37 + 11) % n;
        if (i % 5 == 0) target = i + (i % 7);
        if (target >= n) target = n - 1;
        src << "l" << i << ": " << (i % 2 ? "jz l" : "call l") << target << "\n";
    }
    AssembledFilter a = assemble_filter(src.str());
    ASSERT_TRUE(a.ok) << a.error;
    FilterMachine m;
    FilterCode code;
    m.prepare(a.bytes.data(), a.bytes.size(), code, false);
    ASSERT_GE(code.instructions.size(), size_t(n));
    for (int i = 0; i < n; i++) {
        int target = (i * 37 + 11) % n;
        if (i % 5 == 0) target = i + (i % 7);
        if (target >= n) target = n - 1;
        // Each source line assembles to one instruction, so label li is instruction i, and op1
        // must hold the target's instruction index whatever encoding was used.
        ASSERT_EQ(code.instructions[i].op1.value, uint32_t(target)) << i;
    }
}

TEST(FilterAssembler, RejectsBadSource) {
    // These cover an unknown mnemonic, a missing operand, an undefined label, a size suffix the
    // opcode rejects, a register past the last one, a duplicate label and a malformed address.
    const char* bad[] = {"frob r1", "mov r1", "jmp nowhere", "movzx.b r1, r2", "mov r9, 1", "x:\nx:\nret",
                         "mov [r1+], 2"};
    for (const char* s : bad) EXPECT_FALSE(assemble_filter(s).ok) << s;
}

TEST(FilterAssembler, FitHitsAnyCrcAndKeepsTheProgram) {
    AssembledFilter a = assemble_filter("mov r0, 5\nret");
    ASSERT_TRUE(a.ok);
    std::mt19937 rng(3);
    for (int i = 0; i < 20; i++) {
        Bytes b = a.bytes;
        uint32_t crc = uint32_t(rng());
        size_t length = b.size() + 5 + rng() % 20;
        // The bytes are padded to the chosen length so that their crc32 equals the random value.
        // Everything except the first and last original bytes must survive, and prepare must still
        // find the mov.
        ASSERT_TRUE(fit_filter_signature(b, 8 + a.code_bits, length, crc));
        EXPECT_EQ(b.size(), length);
        EXPECT_EQ(crc32(b.data(), b.size()), crc);
        EXPECT_TRUE(std::equal(a.bytes.begin() + 1, a.bytes.end() - 1, b.begin() + 1));
        FilterMachine m;
        FilterCode code;
        m.prepare(b.data(), b.size(), code, false);
        ASSERT_GE(code.instructions.size(), 2u);  // checksum held: the program is there
        EXPECT_EQ(code.instructions[0].opcode, kOpMov);
    }
    // With room for only three extra bytes, the fit to this CRC is expected to fail.
    Bytes tight = a.bytes;
    EXPECT_FALSE(fit_filter_signature(tight, 8 + a.code_bits, a.bytes.size() + 3, 0x12345678u));
}

}  // namespace
}  // namespace vok
