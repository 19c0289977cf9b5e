// FilterMachine: the small 32-bit register machine that runs the filter
// programs carried by the packed stream. Bytecode is bit-packed; `prepare`
// decodes it once into FilterInstructions whose operands are already resolved
// (register index, immediate value, or memory base + register), so `execute`
// only dispatches on the opcode. Seven well-known programs are recognised at
// prepare time and run as native routines (filter_standard.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/codec_io.h"
#include "fsys/byte_buffer.h"

namespace vok {

// Memory map of a run.
constexpr uint32_t kVmMemorySize = 0x40000;
constexpr uint32_t kVmMemoryMask = kVmMemorySize - 1;
constexpr uint32_t kVmGlobalBase = 0x3C000;  // fixed global header, then extra data, then static data
constexpr uint32_t kVmGlobalHeaderSize = 0x40;
constexpr uint32_t kVmGlobalAreaSize = 0x2000;  // global + static data are cut to this together
constexpr uint32_t kVmOutputLengthAt = kVmGlobalBase + 0x1C;
constexpr uint32_t kVmOutputOffsetAt = kVmGlobalBase + 0x20;
constexpr uint32_t kVmFilePosAt = kVmGlobalBase + 0x24;
constexpr uint32_t kVmRunCountAt = kVmGlobalBase + 0x2C;
// Instructions a program may run before it is stopped and disabled. Fuzz
// builds stop it a hundred times sooner: a program that loops would take
// seconds under the sanitizers and slow the search to a crawl.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int32_t kVmBudget = 250000;
#else
constexpr int32_t kVmBudget = 25000000;
#endif
constexpr uint32_t kVmMaxCodeRead = 32768;  // bytes of bytecode the decoder looks at

// Flags register bits.
constexpr uint32_t kVmFlagC = 1;
constexpr uint32_t kVmFlagZ = 2;
constexpr uint32_t kVmFlagS = 0x80000000u;

enum VmOpcode : uint8_t {
    kOpMov, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec,
    kOpJmp, kOpXor, kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb,
    kOpJbe, kOpJa, kOpJae, kOpPush, kOpPop, kOpCall, kOpRet, kOpNot,
    kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa, kOpPushf, kOpPopf,
    kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpNop,
    kOpStandard,
    kVmOpcodeCount
};

// Static properties of each opcode: number of operands, byte mode allowed,
// and whether a one-operand immediate is a code address (jumps and call).
struct VmOpcodeInfo {
    uint8_t operands;
    bool byte_mode;
    bool is_jump;
};
const VmOpcodeInfo& vm_opcode_info(int opcode);

enum class OperandKind : uint8_t { kNone, kRegister, kImmediate, kMemory };

// A resolved operand. Registers are referenced by index; an immediate carries
// its value, which is also what it refers to: a write to an immediate
// replaces `value` (only its low byte in byte mode) for every later read, in
// this run and later runs of the program. Memory is (R[reg] or 0) + base,
// taken modulo the memory size.
// Plain data (kept in GrowBuffers): value-initialise, all-zero is valid.
struct FilterOperand {
    OperandKind kind;
    uint8_t reg;
    bool has_reg;    // memory kind: base is relative to R[reg]
    uint32_t value;  // immediate value, or memory base
};

struct FilterInstruction {
    uint8_t opcode;
    bool byte_mode;
    FilterOperand op1;
    FilterOperand op2;
};

inline FilterInstruction vm_ret() {
    FilterInstruction i{};
    i.opcode = kOpRet;
    return i;
}

// A prepared program: instructions (always ending with a ret) and static data.
struct FilterCode {
    GrowBuffer<FilterInstruction> instructions;
    ByteBuffer static_data;
    int standard = 0;  // number of the recognised built-in filter, 0 if none

    void clear();
};

// MSB-first bit reader over a private copy of some bytes (a filter program or
// a filter record body). Reads past the end yield zero bits.
class FilterBitReader {
public:
    // Copies `size` bytes (plus zero slack) so that peeks never leave the
    // buffer. False when out of memory: the reader then holds no data.
    bool load(const uint8_t* data, size_t size);
    uint32_t peek16() const;
    void skip_bits(uint32_t n);
    uint32_t get_bits(uint32_t n);  // n <= 16
    uint32_t read_number();
    size_t byte_pos() const { return byte_pos_; }
    size_t size() const { return size_; }
    // Whole bytes left from the current bit position to the end of the data.
    size_t bytes_left() const;

private:
    ByteBuffer buf_;
    size_t size_ = 0;
    size_t byte_pos_ = 0;
    uint32_t bit_pos_ = 0;
};

struct FilterRange {
    uint32_t offset = 0;
    uint32_t size = 0;
};

class FilterMachine {
public:
    // The machine's memory comes from `blocks`, which must outlive it.
    explicit FilterMachine(const BlockAllocator& blocks = kSystemBlocks) : blocks_(&blocks) {}
    FilterMachine(const FilterMachine&) = delete;
    FilterMachine& operator=(const FilterMachine&) = delete;
    ~FilterMachine();

    // Allocates the memory on first use; false when it could not be had.
    bool init();
    bool ready() const { return mem_ != nullptr; }

    // Decodes `length` bytes of bytecode into `code`. With `recognise` false
    // a built-in program is interpreted like any other (tests compare both).
    // False when out of memory; `code` is then empty (a program that does
    // nothing). Damaged bytecode is not a failure: it makes a bare ret.
    bool prepare(const uint8_t* bytecode, size_t length, FilterCode& code, bool recognise = true);

    // Runs `code` with R0..R6 = regs; global and static data are placed at
    // kVmGlobalBase. `code` is changed for its later runs: writes to
    // immediate operands are stored in it, and a run that exhausts its
    // budget disables it. Without memory (init() fails) nothing runs and the
    // range is empty.
    FilterRange execute(FilterCode& code, const uint32_t regs[7], const uint8_t* global,
                        size_t global_size, const uint8_t* static_data, size_t static_size);

    void set_memory(uint32_t offset, const uint8_t* src, size_t n);
    uint8_t* memory() { return mem_; }
    const uint32_t* registers() const { return r_; }
    uint32_t flags() const { return flags_; }

private:
    bool interpret(FilterCode& code);

    const BlockAllocator* blocks_;
    uint8_t* mem_ = nullptr;  // kVmMemorySize + 4 bytes
    uint32_t r_[8] = {};
    uint32_t flags_ = 0;
    FilterBitReader code_reader_;
};

inline uint32_t vm_read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void vm_write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace vok
