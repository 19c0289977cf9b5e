// The filter machine: number and operand decoding, jump targets, every
// opcode with its byte mode and flags, the budget, the output range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/filter_machine.h"
#include "pack/filter_asm.h"

namespace vok {
namespace {

// "01 0000 11111111" -> bytes, MSB first, zero-padded.
std::vector<uint8_t> bits(const std::string& s) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : s) {
        if (c != '0' && c != '1') continue;
        // A new zero byte starts at every multiple of eight bits, so the unused low bits of the
        // last byte stay zero.
        if (n % 8 == 0) out.push_back(0);
        // 0x80 >> (n % 8) puts the first bit of each byte in its top bit.
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        n++;
    }
    return out;
}

// Bytecode with a correct checksum byte in front of `body`.
std::vector<uint8_t> with_checksum(const std::vector<uint8_t>& body) {
    // The front byte starts at zero and ends as the XOR of every body byte. For example, body
    // {0x0F, 0xF0} gives 0xFF. An empty body leaves it 0.
    std::vector<uint8_t> out(1, 0);
    for (uint8_t b : body) {
        out[0] ^= b;
        out.push_back(b);
    }
    return out;
}

struct NumberCase {
    const char* bits;
    uint32_t value;
};

// The first two bits choose the form. 00 takes 4 bits. 01 takes 8 bits, but a high nibble of 0000
// takes 8 more bits and sets every higher bit to one, so 0000 11111111 reads 0xFFFFFFFF. 10 takes
// 16 bits and 11 takes 32.
TEST(FilterBitReader, ReadNumberForms) {
    const NumberCase cases[] = {
        {"00 0101", 5},
        {"00 1111", 15},
        {"01 0001 0000", 16},
        {"01 1111 1111", 255},
        {"01 0000 11111111", 0xFFFFFFFFu},
        {"01 0000 00000000", 0xFFFFFF00u},
        {"10 1010101111001101", 0xABCDu},
        {"11 0001001000110100 0101011001111000", 0x12345678u},
    };
    for (const NumberCase& c : cases) {
        // The marker bit shows that read_number consumed exactly the bits of its form. One bit too
        // many or too few would read something other than this trailing 1.
        std::vector<uint8_t> b = bits(std::string(c.bits) + " 1");  // a marker bit after the number
        FilterBitReader r;
        r.load(b.data(), b.size());
        EXPECT_EQ(r.read_number(), c.value) << c.bits;
        EXPECT_EQ(r.get_bits(1), 1u) << c.bits << ": number used the wrong bit count";
    }
}

// Once the single 0xFF byte is used up, every bit reads as zero. The 8-bit read takes the four
// remaining ones and four zeros, giving 0xF0.
TEST(FilterBitReader, ReadsZerosPastTheEnd) {
    std::vector<uint8_t> b = {0xFF};
    FilterBitReader r;
    r.load(b.data(), 1);
    EXPECT_EQ(r.get_bits(4), 0xFu);
    EXPECT_EQ(r.get_bits(8), 0xF0u);
    EXPECT_EQ(r.get_bits(16), 0u);
    EXPECT_EQ(r.bytes_left(), 0u);
}

TEST(FilterPrepare, ChecksumMismatchGivesBareRet) {
    FilterMachine m;
    FilterCode code;
    // The bits are: 0 for no static data, 0000 for mov, 0 for word mode, 1000 for register r0, 00
    // for an immediate, and 00 0001 for the number 1.
    std::vector<uint8_t> prog = with_checksum(bits("0 0000 0 1000 00 00 0001"));  // mov r0, 1
    m.prepare(prog.data(), prog.size(), code);
    ASSERT_GE(code.instructions.size(), 2u);
    EXPECT_EQ(code.instructions[0].opcode, kOpMov);
    EXPECT_EQ(code.instructions[0].op2.value, 1u);
    // Flipping one bit of the checksum byte makes it disagree with the body. prepare then keeps
    // nothing of the program but a ret.
    prog[0] ^= 1;
    m.prepare(prog.data(), prog.size(), code);
    ASSERT_EQ(code.instructions.size(), 1u);
    EXPECT_EQ(code.instructions[0].opcode, kOpRet);
}

TEST(FilterPrepare, SingleZeroByteIsJustRet) {
    FilterMachine m;
    FilterCode code;
    uint8_t zero = 0;
    // With no body the XOR is 0, so this byte matches. The result is only the ret that prepare
    // places at the end, with no static data.
    m.prepare(&zero, 1, code);
    ASSERT_EQ(code.instructions.size(), 1u);
    EXPECT_EQ(code.instructions[0].opcode, kOpRet);
    EXPECT_EQ(code.static_data.size(), 0u);
}

TEST(FilterPrepare, LongProgramChecksumCoversAllBytesButOnly32KAreDecoded) {
    // mov r0, 1 followed by zero bits (each 21 of them decode as a harmless
    // "mov 0, 0"), 40000 bytes in all, one non-zero byte far behind 32768.
    std::vector<uint8_t> body = bits("0 0000 0 1000 00 00 0001");
    // With the checksum byte in front, the whole program is 40000 bytes.
    body.resize(39999, 0);
    // This byte lies past the decoded 32768, so only the checksum sees it. Without it, the tail
    // would XOR to zero and a checksum that skipped the tail would still pass.
    body[36000] = 0x5A;
    std::vector<uint8_t> prog = with_checksum(body);
    FilterMachine m;
    FilterCode code;
    m.prepare(prog.data(), prog.size(), code);
    // Only the first 32768 bytes are read: about 32767 * 8 / 21 instructions.
    EXPECT_GT(code.instructions.size(), 12000u);
    EXPECT_LT(code.instructions.size(), 12600u);
    uint32_t regs[7] = {};
    // No global or static data is passed, so only the decoded instructions decide r0.
    m.execute(code, regs, nullptr, 0, nullptr, 0);
    EXPECT_EQ(m.registers()[0], 1u);  // the checksum held over all 40000 bytes
    prog[36001] ^= 1;                  // breaks it, though the byte is never decoded
    m.prepare(prog.data(), prog.size(), code);
    EXPECT_EQ(code.instructions.size(), 1u);
}

TEST(FilterPrepare, OperandFormsAndStaticData) {
    // static data: n = 1 -> two bytes AB CD; then
    // add.b [r2], 0x7F    : 0 010  1  010 010  00 01111111
    // sub [r5+0x20], r6   : 0 011  0  0110 101 01 00100000  1110
    // mov [0x3C020], 3    : 0 000  0  0111 11 <32 bits>  00 00 0011
    std::string s = "1 00 0001 10101011 11001101";
    s += " 0010 1 010010 00 01111111";
    s += " 0011 0 0110101 01 00100000 1110";
    // The 32-bit number form 11 carries the absolute address. The immediate after it is 3 in the
    // 4-bit form.
    s += " 0000 0 0111 11 00000000000000111100000000100000 00 00 0011";
    std::vector<uint8_t> prog = with_checksum(bits(s));
    FilterMachine m;
    FilterCode code;
    m.prepare(prog.data(), prog.size(), code);
    ASSERT_EQ(code.static_data.size(), 2u);
    EXPECT_EQ(code.static_data[0], 0xAB);
    EXPECT_EQ(code.static_data[1], 0xCD);
    ASSERT_GE(code.instructions.size(), 4u);
    const FilterInstruction& a = code.instructions[0];
    EXPECT_EQ(a.opcode, kOpAdd);
    EXPECT_TRUE(a.byte_mode);
    EXPECT_EQ(a.op1.kind, OperandKind::kMemory);
    EXPECT_TRUE(a.op1.has_reg);
    EXPECT_EQ(a.op1.reg, 2);
    // A bare [r2] has a displacement of zero.
    EXPECT_EQ(a.op1.value, 0u);
    EXPECT_EQ(a.op2.kind, OperandKind::kImmediate);
    EXPECT_EQ(a.op2.value, 0x7Fu);
    const FilterInstruction& b = code.instructions[1];
    EXPECT_EQ(b.opcode, kOpSub);
    EXPECT_FALSE(b.byte_mode);
    EXPECT_EQ(b.op1.reg, 5);
    EXPECT_EQ(b.op1.value, 0x20u);
    EXPECT_EQ(b.op2.kind, OperandKind::kRegister);
    EXPECT_EQ(b.op2.reg, 6);
    const FilterInstruction& c = code.instructions[2];
    EXPECT_EQ(c.opcode, kOpMov);
    EXPECT_EQ(c.op1.kind, OperandKind::kMemory);
    EXPECT_FALSE(c.op1.has_reg);
    EXPECT_EQ(c.op1.value, 0x3C020u);
    EXPECT_EQ(c.op2.value, 3u);
    EXPECT_EQ(code.instructions[code.instructions.size() - 1].opcode, kOpRet);
}

// The cases pin the rule for an immediate v in a jmp at instruction i = 10. For v < 8 the target
// is i + v. For 8..15 it is i + v - 16. For 16..135 it is i + v - 8. For 136..255 it is i + v -
// 264. From 256 upward it is the absolute value v - 256. A value read as -3 gives i - 3.
TEST(FilterPrepare, RelativeJumpTargets) {
    struct Case {
        const char* immediate_bits;  // the number form of the jmp operand
        int32_t target;
    };
    // A jmp placed as instruction 10 behind ten nops.
    const Case cases[] = {
        {"01 11111111", 1},             // 255: 10 + 255 - 264
        {"01 10001000", 10 + 136 - 264},  // 136
        {"01 10000111", 10 + 135 - 8},  // 135
        {"01 00010000", 10 + 16 - 8},   // 16
        {"00 1000", 10 + 8 - 16},       // 8
        {"00 0111", 17},                // 7
        {"01 0000 11111101", 7},        // -3 in the 14-bit form
        {"10 0000000100000101", 5},     // 261: absolute 261 - 256
    };
    for (const Case& c : cases) {
        std::string s = "0";
        for (int i = 0; i < 10; i++) s += " 1 11111";  // nop = 39
        // The bits are 1 00000 for the jmp opcode and 00 for an immediate operand, followed by the
        // number form under test.
        s += " 1 00000 00 ";                           // jmp, immediate
        s += c.immediate_bits;
        std::vector<uint8_t> prog = with_checksum(bits(s));
        FilterMachine m;
        FilterCode code;
        m.prepare(prog.data(), prog.size(), code);
        ASSERT_GT(code.instructions.size(), 10u);
        EXPECT_EQ(code.instructions[10].opcode, kOpJmp);
        EXPECT_EQ(code.instructions[10].op1.value, uint32_t(c.target)) << c.immediate_bits;
    }
}

// Runs an assembled program on a fresh machine.
struct VmRun {
    FilterMachine m;
    FilterCode code;
    FilterRange out;
    void go(const std::string& src, const uint32_t* regs = nullptr, uint32_t block_length = 0) {
        AssembledFilter a = assemble_filter(src);
        ASSERT_TRUE(a.ok) << a.error;
        // init runs before prepare, so each go starts from a fresh machine state.
        m.init();
        m.prepare(a.bytes.data(), a.bytes.size(), code);
        // Unless regs is given, r3 holds the global base and r4 the block length.
        uint32_t r[7] = {0, 0, 0, kVmGlobalBase, block_length, 0, 0};
        if (regs) std::memcpy(r, regs, sizeof r);
        uint8_t global[kVmGlobalHeaderSize] = {};
        // The header field at 0x1C carries the block length. With nothing else set, that becomes
        // the output size.
        vm_write32(global + 0x1C, block_length);
        // No static data is passed, so only the header lies in global memory.
        out = m.execute(code, r, global, sizeof global, nullptr, 0);
    }
};

struct OpCase {
    const char* name;
    const char* src;
    uint32_t r0, r1;
    uint32_t flags;
};

// flags() returns these bits ORed together, so each case compares the whole flag word.
constexpr uint32_t C = kVmFlagC, Z = kVmFlagZ, S = kVmFlagS;

TEST(FilterMachine, EveryOpcodeWithFlags) {
    // Byte-mode forms change only the low byte of a register and keep bits 8 to 31. For example,
    // add.b on 0x1FF gives 0x100. A 32-bit add that wraps to a non-zero result sets C alone.
    // Division by zero leaves both the register and the flags as cmp left them.
    const OpCase cases[] = {
        {"mov", "mov r0, 0x12345678\nmov r1, r0", 0x12345678, 0x12345678, 0},
        {"cmp below", "mov r0, 5\ncmp r0, 7", 5, 0, S | C},
        {"cmp equal", "mov r0, 7\ncmp r0, 7", 7, 0, Z},
        {"cmp above", "mov r0, 9\ncmp r0, 7", 9, 0, 0},
        {"add carry", "mov r0, 0xFFFFFFFF\nadd r0, 2", 1, 0, C},
        {"add to zero sets Z alone", "mov r0, 0xFFFFFFFF\nadd r0, 1", 0, 0, Z},
        {"add.b 0x80+0x80", "mov r0, 0x80\nadd.b r0, 0x80", 0, 0, 0},
        {"add.b keeps upper bits", "mov r0, 0x1FF\nadd.b r0, 1", 0x100, 0, 0},
        {"sub borrow", "mov r0, 3\nsub r0, 5", 0xFFFFFFFE, 0, S | C},
        {"sub.b", "mov r0, 0x1234\nsub.b r0, 0x35", 0x12FF, 0, S | C},
        {"inc sign", "mov r0, 0x7FFFFFFF\ninc r0", 0x80000000, 0, S},
        {"inc clears C", "mov r0, 0\nsub r0, 1\ninc r0", 0, 0, Z},
        {"inc.b", "mov r0, 0x1FF\ninc.b r0", 0x100, 0, 0},
        {"dec zero", "mov r0, 1\ndec r0", 0, 0, Z},
        {"dec.b", "mov r0, 0x300\ndec.b r0", 0x3FF, 0, S},
        {"xor", "mov r0, 0xF0F0\nxor r0, 0xFF00", 0x0FF0, 0, 0},
        {"and zero", "mov r0, 0xF0\nand r0, 0x0F", 0, 0, Z},
        {"or sign", "mov r0, 1\nor r0, 0x80000000", 0x80000001, 0, S},
        {"test keeps a", "mov r0, 6\ntest r0, 2", 6, 0, 0},
        {"test zero", "mov r0, 6\ntest r0, 1", 6, 0, Z},
        {"not", "mov r0, 0x0F\nnot r0", 0xFFFFFFF0, 0, 0},
        {"not.b", "mov r0, 0x1234\nnot.b r0", 0x12CB, 0, 0},
        {"shl carry", "mov r0, 0x80000001\nshl r0, 1", 2, 0, C},
        {"shl to zero", "mov r0, 0x80000000\nshl r0, 1", 0, 0, Z | C},
        {"shl.b", "mov r0, 0xC1\nshl.b r0, 1", 0x82, 0, 0},
        {"shr", "mov r0, 3\nshr r0, 1", 1, 0, C},
        {"shr by 0 takes bit 0 of a >> 31", "mov r0, 0x80000000\nshr r0, 0", 0x80000000, 0, S | C},
        {"sar", "mov r0, 0x80000000\nsar r0, 4", 0xF8000000, 0, S},
        {"sar.b is logical on the byte", "mov r0, 0x80\nsar.b r0, 4", 0x08, 0, 0},
        {"neg", "mov r0, 1\nneg r0", 0xFFFFFFFF, 0, S | C},
        {"neg zero", "mov r0, 0\nneg r0", 0, 0, Z},
        {"neg.b", "mov r0, 0x101\nneg.b r0", 0x1FF, 0, S | C},
        {"movzx", "mov [0x100], 0xF0\nmovzx r0, [0x100]", 0xF0, 0, 0},
        {"movsx", "mov [0x100], 0xF0\nmovsx r0, [0x100]", 0xFFFFFFF0, 0, 0},
        {"movsx register low byte", "mov r1, 0x17F\nmovsx r0, r1", 0x7F, 0x17F, 0},
        {"xchg", "mov r0, 1\nmov r1, 2\nxchg r0, r1", 2, 1, 0},
        {"xchg.b", "mov r0, 0x1111\nmov r1, 0x2222\nxchg.b r0, r1", 0x1122, 0x2211, 0},
        {"mul", "mov r0, 0x10001\nmul r0, 0x10001", 0x20001, 0, 0},
        {"mul.b", "mov r0, 0x312\nmul.b r0, 3", 0x336, 0, 0},
        {"div", "mov r0, 100\ndiv r0, 7", 14, 0, 0},
        {"div by zero changes nothing", "mov r0, 5\ncmp r0, 6\ndiv r0, 0", 5, 0, S | C},
        {"div.b", "mov r0, 0x1FF\ndiv.b r0, 0x10", 0x10F, 0, 0},
        {"adc with carry", "mov r0, 0xFFFFFFFF\nadd r0, 1\nmov r0, 0xFFFFFFFF\nadd r0, 2\nadc r1, 5", 1, 6, 0},
        {"adc wraps to equal", "mov r0, 0xFFFFFFFF\nadd r0, 2\nmov r1, 7\nadc r1, 0xFFFFFFFF", 1, 7, C},
        {"sbb with borrow", "mov r0, 0\nsub r0, 1\nmov r1, 10\nsbb r1, 3", 0xFFFFFFFF, 6, 0},
        {"sbb equal with borrow", "mov r0, 0\nsub r0, 1\nmov r1, 10\nsbb r1, 0xFFFFFFFF", 0xFFFFFFFF, 10, C},
        {"sbb to zero", "mov r1, 3\nsbb r1, 3", 0, 0, Z},
        {"push pop", "push 0x55\npush 0x66\npop r0\npop r1", 0x66, 0x55, 0},
        {"push writes below r7", "push 0xABCD\nmov r0, [0x3FFFC]\nmov r1, r7\npop r2", 0xABCD, 0x3FFFC, 0},
        {"pusha popa", "mov r0, 1\nmov r1, 2\npusha\nmov r0, [r7+28]\nmov r1, [r7]\npopa", 1, 2, 0},
        {"pusha layout", "mov r1, 9\npusha\nmov r0, [r7+24]\nmov r1, [r7]\nadd r7, 32", 9, 0x40000, 0},
        {"pushf popf", "mov r0, 0\ncmp r0, 1\npushf\ncmp r0, 0\npopf", 0, 0, S | C},
        {"pushf stores flags", "mov r0, 1\ncmp r0, 1\npushf\npop r0", Z, 0, Z},
        {"popf from memory", "push 0x80000003\npopf", 0, 0, 0x80000003},
        {"nop", "mov r0, 3\nnop\nnop", 3, 0, 0},
        {"memory register base", "mov r1, 0x200\nmov [r1+8], 77\nmov r0, [0x208]", 77, 0x200, 0},
        {"memory wraps at top", "mov r1, 0x3FFFF\nmov.b [r1+2], 9\nmovzx r0, [1]", 9, 0x3FFFF, 0},
        {"memory 32-bit overhang", "mov [0x3FFFE], 0x11223344\nmovzx r0, [0x3FFFF]", 0x33, 0, 0},
        {"byte mode memory", "mov [0x300], 0x1234\nadd.b [0x300], 0xFF\nmov r0, [0x300]", 0x1233, 0, 0},
        {"call and ret",
         "call sub\nmov r1, 2\nret\nsub:\nmov r0, 1\nret", 1, 2, 0},
        {"call through register", "mov r2, 4\ncall r2\nmov r1, 2\nret\nmov r0, 1\nret", 1, 2, 0},
        {"jmp register target", "mov r2, 3\njmp r2\nmov r0, 9\nmov r1, 4", 0, 4, 0},
    };
    // Every case gets a fresh VmRun, so no register, flag or memory value carries over from the
    // case before.
    for (const OpCase& c : cases) {
        VmRun run;
        run.go(c.src);
        const uint32_t* r = run.m.registers();
        EXPECT_EQ(r[0], c.r0) << c.name;
        EXPECT_EQ(r[1], c.r1) << c.name;
        EXPECT_EQ(run.m.flags(), c.flags) << c.name;
    }
}

// Each conditional jump, taken and not taken: r0 records the outcome.
TEST(FilterMachine, ConditionalJumps) {
    struct JumpCase {
        const char* setup;  // leaves the flags under test
        const char* jump;
        bool taken;
    };
    // r1 starts at 0, so cmp r1, 1 sets S and C, and cmp r1, 0 sets Z. The empty setup leaves the
    // flags at zero before the unconditional jmp.
    const JumpCase cases[] = {
        {"cmp r1, 0", "jz", true},     {"cmp r1, 1", "jz", false},   {"cmp r1, 1", "jnz", true},
        {"cmp r1, 0", "jnz", false},   {"cmp r1, 1", "js", true},    {"cmp r1, 0", "js", false},
        {"cmp r1, 0", "jns", true},    {"cmp r1, 1", "jns", false},  {"cmp r1, 1", "jb", true},
        {"cmp r1, 0", "jb", false},    {"cmp r1, 0", "jbe", true},   {"cmp r1, 1", "jbe", true},
        {"mov r1, 2\ncmp r1, 1", "jbe", false},                      {"mov r1, 2\ncmp r1, 1", "ja", true},
        {"cmp r1, 0", "ja", false},    {"cmp r1, 1", "ja", false},   {"cmp r1, 0", "jae", true},
        {"cmp r1, 1", "jae", false},   {"", "jmp", true},
    };
    for (const JumpCase& c : cases) {
        // A taken jump skips to yes: and leaves r0 at 2. A jump not taken sets r0 to 1 and returns
        // before yes:.
        std::string src = std::string(c.setup) + "\n" + c.jump + " yes\nmov r0, 1\nret\nyes:\nmov r0, 2";
        VmRun run;
        run.go(src);
        EXPECT_EQ(run.m.registers()[0], c.taken ? 2u : 1u) << c.setup << " / " << c.jump;
    }
}

TEST(FilterMachine, RunEndsAtRetOnEmptyStackAndAtJumpPastTheEnd) {
    VmRun a;
    a.go("mov r0, 1\nret\nmov r0, 2");
    EXPECT_EQ(a.m.registers()[0], 1u);
    // "jmp n; inc r0" fills exactly three bytes, so the program is
    // jmp, inc, and the appended ret: a jump to 3 leaves, a jump to 1 does not.
    struct Case {
        const char* target_bits;
        uint32_t r0;
    };
    const Case cases[] = {{"0011", 0}, {"0001", 1}};
    for (const Case& c : cases) {
        // The bits are 1 00000 for jmp, 00 for an immediate, and 00 plus the 4-bit target, then
        // 0110 0 1000 for inc r0.
        std::vector<uint8_t> prog = with_checksum(bits(std::string("0 100000 00 00") + c.target_bits + " 0110 0 1000"));
        FilterMachine m;
        FilterCode code;
        m.prepare(prog.data(), prog.size(), code);
        // The jmp, the inc and the ret that prepare adds at the end.
        ASSERT_EQ(code.instructions.size(), 3u);
        uint32_t regs[7] = {};
        // A target of 3 is one past the last index, so the run ends with r0 still 0. A target of 1
        // runs inc and then the ret.
        m.execute(code, regs, nullptr, 0, nullptr, 0);
        EXPECT_EQ(m.registers()[0], c.r0) << c.target_bits;
    }
}

TEST(FilterMachine, EndlessLoopExhaustsBudgetAndIsDisabled) {
    VmRun run;
    // The loop writes the output offset 0x10 to 0x3C020 and passes a block length of 0x40. The
    // inc/jmp pair never ends, so only the budget stops it.
    run.go("mov r0, 7\nmov [0x3C020], 0x10\nloop:\ninc r1\njmp loop", nullptr, 0x40);
    // Each pass costs inc + jmp + the transfer: the counter tells how far it got.
    uint32_t passes = run.m.registers()[1];
    EXPECT_GT(passes, 8000000u);
    EXPECT_LT(passes, 8400000u);
    // What it wrote stands: the output range comes from the header.
    EXPECT_EQ(run.out.offset, 0x10u);
    EXPECT_EQ(run.out.size, 0x40u);
    // Disabled: the next run returns at once.
    EXPECT_EQ(run.code.instructions[0].opcode, kOpRet);
    uint32_t regs[7] = {0, 0, 0, kVmGlobalBase, 0x40, 0, 0};
    uint8_t global[kVmGlobalHeaderSize] = {};
    vm_write32(global + 0x1C, 0x40);
    FilterRange again = run.m.execute(run.code, regs, global, sizeof global, nullptr, 0);
    // Both registers come in as zero, and the ret runs at once, so they stay zero.
    EXPECT_EQ(run.m.registers()[0], 0u);
    EXPECT_EQ(run.m.registers()[1], 0u);
    EXPECT_EQ(again.offset, 0u);
    // The fresh header has no offset at 0x3C020 but carries 0x40 at 0x1C, so the range is 0 and
    // 0x40.
    EXPECT_EQ(again.size, 0x40u);
}

// An immediate operand refers to its own stored value: a write to it lands
// there, and the instruction reads it back the next time it runs. In byte
// mode only the low byte is stored. `at` is the instruction whose first
// immediate operand (op1 if it is one, else op2) holds `stored` afterwards.
TEST(FilterMachine, WriteToAnImmediateIsReadBackInTheSameRun) {
    struct Case {
        const char* name;
        const char* src;
        uint32_t r0, r1;
        uint32_t at, stored;
    };
    // Trace of the first case. Pass 1 gives r0 = 100, stored 0, r1 = 100. Pass 2 gives r0 = 0,
    // stored 100, r1 = 100. Pass 3 gives r0 = 100, stored 0, r1 = 200. For xchg.b, pass 1 gives r0
    // = 0x1280 and stores 0x34. Pass 2 restores 0x1234 and adds it, so r1 = 0x1280 + 0x1234 =
    // 0x24B4.
    const Case cases[] = {
        {"xchg swaps with its immediate on each pass",
         "mov r2, 3\nloop:\nxchg r0, 100\nadd r1, r0\ndec r2\njnz loop", 100, 200, 1, 0},
        {"counter kept in an immediate ends the loop",
         "loop:\ninc r1\ninc 0xFFFFFFFD\njnz loop\nmov r0, 5", 5, 3, 1, 0},
        {"xchg.b stores the low byte of the register",
         "mov r0, 0x1234\nmov r2, 2\nloop:\nxchg.b r0, 0x80\nadd r1, r0\ndec r2\njnz loop", 0x1234, 0x24B4, 2,
         0x80},
        {"sub.b keeps only the low byte of the 32-bit result", "sub.b 0x10, 0x20", 0, 0, 0, 0xF0},
        {"add.b past 0xFF wraps the stored byte",
         "mov r2, 2\nloop:\nadd.b 0xF0, 0x20\ndec r2\njnz loop", 0, 0, 1, 0x30},
        {"mov into an immediate", "mov 5, 0x12345678", 0, 0, 0, 0x12345678},
        {"pop into an immediate", "push 0xCAFE\npop 7", 0, 0, 1, 0xCAFE},
        {"xchg of two immediates", "xchg 1, 2", 0, 0, 0, 2},
        {"mov.b into an immediate from a register", "mov r1, 0x3344\nmov.b 9, r1", 0, 0x3344, 1, 0x44},
    };
    for (const Case& c : cases) {
        VmRun run;
        run.go(c.src);
        EXPECT_EQ(run.m.registers()[0], c.r0) << c.name;
        EXPECT_EQ(run.m.registers()[1], c.r1) << c.name;
        ASSERT_GT(run.code.instructions.size(), c.at) << c.name;
        const FilterInstruction& in = run.code.instructions[c.at];
        // op1 is taken when it is an immediate, otherwise op2. This matches the `at` rule above
        // the test.
        const FilterOperand& imm = in.op1.kind == OperandKind::kImmediate ? in.op1 : in.op2;
        ASSERT_EQ(imm.kind, OperandKind::kImmediate) << c.name;
        EXPECT_EQ(imm.value, c.stored) << c.name;
        // A run that exhausted its budget would leave ret as instruction 0, so this check rules
        // out stored values that come from a disabled program.
        EXPECT_NE(run.code.instructions[0].opcode, kOpRet) << c.name << ": the run failed";
    }
}

// The prepared program is shared by all its runs: a later run reads what an
// earlier one wrote to an immediate. R0 comes in with run_r0[k] and leaves
// with want_r0[k].
TEST(FilterMachine, LaterRunsOfAProgramSeeItsWritesToImmediates) {
    struct Case {
        const char* name;
        const char* src;
        uint32_t run_r0[3];
        uint32_t want_r0[3];
    };
    // For xchg.b, run 1 turns 0x1234 into 0x1280 and stores 0x34. Run 2 turns 0xAB00 into 0xAB34
    // and stores 0x00. For the countdown, dec takes 3 to 2 and then to 1, and jnz skips to done
    // with r0 = 1. On the third run it reaches 0, Z is set, and r0 becomes 2.
    const Case cases[] = {
        {"xchg", "xchg r0, 100", {7, 9, 0}, {100, 7, 9}},
        {"xchg.b", "xchg.b r0, 0x80", {0x1234, 0xAB00, 0x5501}, {0x1280, 0xAB34, 0x5500}},
        {"countdown kept in an immediate", "mov r0, 1\ndec 3\njnz done\nmov r0, 2\ndone:", {0, 0, 0}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        AssembledFilter a = assemble_filter(c.src);
        ASSERT_TRUE(a.ok) << a.error;
        FilterMachine m;
        FilterCode code;
        // prepare runs once, and all three executes share this code, so the stored immediates
        // carry from run to run.
        m.prepare(a.bytes.data(), a.bytes.size(), code);
        for (int k = 0; k < 3; k++) {
            uint32_t regs[7] = {c.run_r0[k], 0, 0, kVmGlobalBase, 0, 0, 0};
            m.execute(code, regs, nullptr, 0, nullptr, 0);
            EXPECT_EQ(m.registers()[0], c.want_r0[k]) << c.name << ", run " << k;
        }
    }
}

TEST(FilterMachine, OutputRangeChecks) {
    struct RangeCase {
        uint32_t offset, size;
        uint32_t want_offset, want_size;
    };
    // Offset and size are each masked to 18 bits. The range is kept only while offset + size stays
    // below 0x40000, otherwise both come back 0. For example, 0x3FF00 + 0xFF = 0x3FFFF passes, but
    // 0x3FF00 + 0x100 = 0x40000 fails. 0x7FFFF is masked to 0x3FFFF, which fits at offset 0 but
    // not at 1.
    const RangeCase cases[] = {
        {0x100, 0x200, 0x100, 0x200},
        {0x3FF00, 0xFF, 0x3FF00, 0xFF},
        {0x3FF00, 0x100, 0, 0},          // reaches the end of memory
        {0x40010, 0x10, 0x10, 0x10},     // masked to 18 bits
        {0, 0x7FFFF, 0, 0x3FFFF},        // masked size still fits at 0
        {1, 0x3FFFF, 0, 0},
    };
    for (const RangeCase& c : cases) {
        // The program writes the offset to 0x3C020 and the size to 0x3C01C, the same header fields
        // the loop test relies on.
        std::string src = "mov [0x3C020], " + std::to_string(c.offset) + "\nmov [0x3C01C], " +
                          std::to_string(c.size);
        VmRun run;
        run.go(src);
        EXPECT_EQ(run.out.offset, c.want_offset) << c.offset << "+" << c.size;
        EXPECT_EQ(run.out.size, c.want_size) << c.offset << "+" << c.size;
    }
}

TEST(FilterMachine, GlobalAndStaticDataPlacement) {
    // r3 holds the global base. Global data 0x48 bytes long ends at r3+0x48, where the static data
    // begins.
    AssembledFilter a = assemble_filter("mov r0, [r3+0x44]\nmov r1, [r3+0x48]", {0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_TRUE(a.ok) << a.error;
    FilterMachine m;
    FilterCode code;
    m.prepare(a.bytes.data(), a.bytes.size(), code);
    ASSERT_EQ(code.static_data.size(), 4u);
    std::vector<uint8_t> global(0x48, 0);
    vm_write32(global.data() + 0x44, 0x01020304);
    uint32_t regs[7] = {0, 0, 0, kVmGlobalBase, 0, 0, 0};
    m.execute(code, regs, global.data(), global.size(), code.static_data.data(), code.static_data.size());
    EXPECT_EQ(m.registers()[0], 0x01020304u);
    // The four static bytes AA BB CC DD are read back as one word, so the low byte comes first.
    EXPECT_EQ(m.registers()[1], 0xDDCCBBAAu);  // static data right behind the global data

    // Global data longer than the area: cut to 0x2000 bytes, static data dropped.
    std::vector<uint8_t> big(0x2100, 0x5A);
    // Marking the bytes just past the 0x2000 cut shows whether the global copy or the static data
    // reaches beyond it.
    std::memset(m.memory() + kVmGlobalBase + 0x2000, 0x11, 16);
    m.execute(code, regs, big.data(), big.size(), code.static_data.data(), code.static_data.size());
    EXPECT_EQ(m.memory()[kVmGlobalBase + 0x1FFF], 0x5A);
    EXPECT_EQ(m.memory()[kVmGlobalBase + 0x2000], 0x11);
}

TEST(FilterMachine, SetMemoryClipsAtTheTop) {
    FilterMachine m;
    m.init();
    std::vector<uint8_t> src(64, 0xEE);
    // The byte right past the area is written here as a sentinel that the clipped copy must leave
    // zero.
    m.memory()[kVmMemorySize] = 0;
    // Only the 16 bytes that fit below kVmMemorySize are copied out of the 64.
    m.set_memory(kVmMemorySize - 16, src.data(), src.size());
    EXPECT_EQ(m.memory()[kVmMemorySize - 1], 0xEE);
    EXPECT_EQ(m.memory()[kVmMemorySize], 0);
    m.set_memory(kVmMemorySize, src.data(), src.size());  // nothing
    EXPECT_EQ(m.memory()[kVmMemorySize], 0);
}

}  // namespace
}  // namespace vok
