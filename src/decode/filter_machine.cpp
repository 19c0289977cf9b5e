// FilterMachine: decoding of the bit-packed bytecode and the interpreter.
//
// Operands are resolved once by `prepare`; at run time a memory operand costs
// one add and mask, a register or immediate a single load. Byte mode reads
// zero-extended bytes, computes in 32 bits (flags come from that 32-bit
// result) and stores only the low byte.
//
// An immediate operand refers to its own value, kept in the prepared
// program: an instruction that writes to it stores the result there, and the
// instruction reads that value when it runs again, later in this run or in a
// later run of the same program (the program list shares one FilterCode
// between all of them). The interpreter therefore runs on a mutable
// FilterCode, as the failure rule's disabling of the first instruction does.
#include "decode/filter_machine.h"

#include <cstring>

#include "decode/filter_standard.h"

namespace vok {

namespace {

// One entry per VmOpcode in enum order: operand count, whether a byte-mode bit follows the opcode,
// and whether a one-operand immediate is a code address that prepare rewrites. The decoder can
// only produce opcodes 0 to 39, so the kOpStandard entry is used only for programs that prepare
// recognises.
constexpr VmOpcodeInfo kOpcodeInfo[kVmOpcodeCount] = {
    {2, true, false},   // mov
    {2, true, false},   // cmp
    {2, true, false},   // add
    {2, true, false},   // sub
    {1, false, true},   // jz
    {1, false, true},   // jnz
    {1, true, false},   // inc
    {1, true, false},   // dec
    {1, false, true},   // jmp
    {2, true, false},   // xor
    {2, true, false},   // and
    {2, true, false},   // or
    {2, true, false},   // test
    {1, false, true},   // js
    {1, false, true},   // jns
    {1, false, true},   // jb
    {1, false, true},   // jbe
    {1, false, true},   // ja
    {1, false, true},   // jae
    {1, false, false},  // push
    {1, false, false},  // pop
    {1, false, true},   // call
    {0, false, false},  // ret
    {1, true, false},   // not
    {2, true, false},   // shl
    {2, true, false},   // shr
    {2, true, false},   // sar
    {1, true, false},   // neg
    {0, false, false},  // pusha
    {0, false, false},  // popa
    {0, false, false},  // pushf
    {0, false, false},  // popf
    {2, false, false},  // movzx
    {2, false, false},  // movsx
    {2, true, false},   // xchg
    {2, true, false},   // mul
    {2, true, false},   // div
    {2, true, false},   // adc
    {2, true, false},   // sbb
    {0, false, false},  // nop
    {1, false, false},  // standard
};

// Flags for a result r: Z alone when r is 0, else its sign bit.
inline uint32_t zs_flags(uint32_t r) { return r == 0 ? kVmFlagZ : (r & kVmFlagS); }

// The top bits of the 16-bit window choose the form. 1rrr is a register in 4 bits, 00 is an
// immediate, and 01 is memory. For example, a window of 0xB000 starts 1011 and decodes as register
// 3.
void decode_operand(FilterBitReader& in, bool byte_mode, FilterOperand& op) {
    uint32_t v = in.peek16();
    if (v & 0x8000) {
        op.kind = OperandKind::kRegister;
        op.reg = uint8_t((v >> 12) & 7);
        in.skip_bits(4);
    } else if ((v & 0xC000) == 0) {
        op.kind = OperandKind::kImmediate;
        // In byte mode the immediate is exactly the 8 bits after the 00 tag, 10 bits in all.
        // Otherwise a variable-length number follows the tag.
        if (byte_mode) {
            op.value = (v >> 6) & 0xFF;
            in.skip_bits(10);
        } else {
            in.skip_bits(2);
            op.value = in.read_number();
        }
    } else {
        op.kind = OperandKind::kMemory;
        if ((v & 0x2000) == 0) {  // 010 rrr
            op.reg = uint8_t((v >> 10) & 7);
            op.has_reg = true;
            op.value = 0;
            in.skip_bits(6);
        } else if ((v & 0x1000) == 0) {  // 0110 rrr + base
            op.reg = uint8_t((v >> 9) & 7);
            op.has_reg = true;
            in.skip_bits(7);
            op.value = in.read_number();
        } else {  // 0111 + base
            op.has_reg = false;
            in.skip_bits(4);
            op.value = in.read_number();
        }
    }
}

}  // namespace

// The opcode indexes the table directly, so it must be below kVmOpcodeCount.
const VmOpcodeInfo& vm_opcode_info(int opcode) { return kOpcodeInfo[opcode]; }

// An empty instruction list runs as a program that does nothing, because interpret returns as soon
// as ip reaches the count.
void FilterCode::clear() {
    instructions.resize(0);
    static_data.resize(0);
    standard = 0;
}

// ---------------------------------------------------------------------------
// FilterBitReader

bool FilterBitReader::load(const uint8_t* data, size_t size) {
    // The reader is reused for each program or record, so the position is reset before the new
    // bytes are copied.
    buf_.resize(0);
    byte_pos_ = 0;
    bit_pos_ = 0;
    // Zero slack for peek16.
    if (!buf_.append(data, size) || !buf_.resize(size + 4)) {
        size_ = 0;  // reads see no data
        return false;
    }
    size_ = size;
    return true;
}

// Three bytes are joined into 24 bits and shifted so that the 16 bits starting at bit_pos_ land at
// the bottom. With bit_pos_ 3 the shift is 5. The zero slack keeps p[1] and p[2] inside the buffer
// on the last byte.
uint32_t FilterBitReader::peek16() const {
    if (byte_pos_ >= size_) return 0;
    const uint8_t* p = buf_.data() + byte_pos_;
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v >> (8 - bit_pos_)) & 0xFFFF;
}

// The bit offset carries into whole bytes: bit_pos_ 5 plus 6 bits gives one more byte and bit_pos_
// 3.
void FilterBitReader::skip_bits(uint32_t n) {
    uint32_t t = bit_pos_ + n;
    byte_pos_ += t >> 3;
    bit_pos_ = t & 7;
}

// Returns the top n bits of the window, so n must be at most 16.
uint32_t FilterBitReader::get_bits(uint32_t n) {
    uint32_t v = peek16() >> (16 - n);
    skip_bits(n);
    return v;
}

// A partly read byte is not counted. With size 10, byte_pos_ 4 and bit_pos_ 3, the result is 5.
size_t FilterBitReader::bytes_left() const {
    if (byte_pos_ >= size_) return 0;
    return size_ - byte_pos_ - (bit_pos_ ? 1 : 0);
}

// A 2-bit tag selects the size. 00 gives 4 bits (6 in all), 01 gives 8 bits (10 in all), 10 gives
// 16 bits and 11 gives 32 bits, with the high half first.
uint32_t FilterBitReader::read_number() {
    uint32_t v = peek16();
    switch (v & 0xC000) {
    case 0:
        skip_bits(6);
        return (v >> 10) & 0xF;
    case 0x4000:
        // An 8-bit form whose top nibble is zero would duplicate the 00 form, so that pattern
        // instead means a negative number. The next 8 bits become the low byte of 0xFFFFFFxx, 14
        // bits in all; for example 01 0000 00000011 reads as 0xFFFFFF03.
        if ((v & 0x3C00) == 0) {
            uint32_t n = 0xFFFFFF00u | ((v >> 2) & 0xFF);
            skip_bits(14);
            return n;
        }
        skip_bits(10);
        return (v >> 6) & 0xFF;
    case 0x8000:
        skip_bits(2);
        return get_bits(16);
    default: {
        skip_bits(2);
        uint32_t hi = get_bits(16);
        return hi << 16 | get_bits(16);
    }
    }
}

// ---------------------------------------------------------------------------
// FilterMachine

FilterMachine::~FilterMachine() {
    // The size matches what init allocated.
    if (mem_) blocks_->release(mem_, kVmMemorySize + 4);
}

bool FilterMachine::init() {
    // Memory is allocated once and kept across runs. The 4 extra bytes let a 32-bit access at the
    // last masked address stay inside the block.
    if (!mem_) mem_ = static_cast<uint8_t*>(blocks_->allocate(kVmMemorySize + 4));
    return mem_ != nullptr;
}

// The copy is clipped to the end of memory, and an offset past the end or a missing memory does
// nothing. For example, offset 0x3FFF0 with n 0x40 copies 0x10 bytes. memmove is used because the
// source may lie inside the machine memory itself.
void FilterMachine::set_memory(uint32_t offset, const uint8_t* src, size_t n) {
    if (offset >= kVmMemorySize || !mem_) return;
    size_t room = kVmMemorySize - offset;
    if (n > room) n = room;
    if (n) std::memmove(mem_ + offset, src, n);
}

bool FilterMachine::prepare(const uint8_t* bytecode, size_t length, FilterCode& code, bool recognise) {
    code.clear();
    FilterInstruction ret = vm_ret();
    // The checksum and recognition below look at the full length; only the instruction decoding is
    // capped.
    size_t read_len = length < kVmMaxCodeRead ? length : kVmMaxCodeRead;
    // Out of memory leaves no half program behind: an empty one does nothing.
    auto out_of_memory = [&] {
        code.clear();
        return false;
    };

    // The first byte must equal the XOR of all the others. An empty or mismatching program becomes
    // a bare ret, which is not a failure. The push_back or out_of_memory expression returns true
    // on success, or clears the code and returns false.
    uint8_t xor_sum = 0;
    for (size_t i = 1; i < length; i++) xor_sum ^= bytecode[i];
    if (length == 0 || xor_sum != bytecode[0]) return code.instructions.push_back(ret) || out_of_memory();

    StandardFilter std_filter = recognise ? identify_standard_filter(bytecode, length) : kFilterNone;
    // A recognised program becomes two instructions, kOpStandard carrying the filter number as an
    // immediate, then ret. Its static data is not decoded.
    if (std_filter != kFilterNone) {
        FilterInstruction in{};
        in.opcode = kOpStandard;
        in.op1.kind = OperandKind::kImmediate;
        in.op1.value = uint32_t(std_filter);
        if (!code.instructions.push_back(in) || !code.instructions.push_back(ret)) return out_of_memory();
        code.standard = std_filter;
        return true;
    }

    FilterBitReader& rd = code_reader_;
    if (!rd.load(bytecode, read_len)) return out_of_memory();
    // This skips the checksum byte already verified.
    rd.skip_bits(8);
    // One flag bit announces static data. Its count n means n+1 bytes, so n 3 reads 4 bytes, and
    // reading stops early at the end of the code. The 64-bit counter keeps n 0xFFFFFFFF from
    // wrapping the loop.
    if (rd.get_bits(1)) {
        uint32_t n = rd.read_number();
        for (uint64_t i = 0; i <= n && rd.byte_pos() < read_len; i++)
            if (!code.static_data.push_back(uint8_t(rd.get_bits(8)))) return out_of_memory();
    }
    while (rd.byte_pos() < read_len) {
        FilterInstruction in{};
        uint32_t op;
        // A leading 0 bit gives a 4-bit opcode from 0 to 7. A leading 1 gives 6 bits whose low 5
        // are added to 8, so bits 100001 decode as 9, which is xor.
        if (rd.peek16() & 0x8000)
            op = 8 + ((rd.get_bits(6)) & 0x1F);
        else
            op = rd.get_bits(4);
        in.opcode = uint8_t(op);
        const VmOpcodeInfo& info = kOpcodeInfo[op];
        in.byte_mode = info.byte_mode ? rd.get_bits(1) != 0 : false;
        if (info.operands >= 1) decode_operand(rd, in.byte_mode, in.op1);
        if (info.operands == 2) decode_operand(rd, in.byte_mode, in.op2);
        // Immediate jump and call targets are rewritten into absolute instruction indexes.
        // Register and memory targets are used as indexes at run time. At instruction 20, n 12
        // goes to 16, n 30 goes to 42, and n 260 goes to 4. A value of 2^31 or more is negative as
        // an int32 and falls to the last branch, whose unsigned add avoids signed overflow. A
        // target outside the program ends the run when the jump is taken.
        if (info.operands == 1 && info.is_jump && in.op1.kind == OperandKind::kImmediate) {
            int32_t n = int32_t(in.op1.value);
            int32_t i = int32_t(code.instructions.size());
            if (n >= 256)
                n -= 256;
            else if (n >= 136)
                n = i + n - 264;
            else if (n >= 16)
                n = i + n - 8;
            else if (n >= 8)
                n = i + n - 16;
            else
                n = int32_t(uint32_t(i) + uint32_t(n));
            in.op1.value = uint32_t(n);
        }
        if (!code.instructions.push_back(in)) return out_of_memory();
    }
    // The closing ret makes falling off the decoded code behave like a ret.
    return code.instructions.push_back(ret) || out_of_memory();
}

FilterRange FilterMachine::execute(FilterCode& code, const uint32_t regs[7], const uint8_t* global,
                                   size_t global_size, const uint8_t* static_data,
                                   size_t static_size) {
    // Without memory the program is not run and is not changed.
    if (!init()) return FilterRange{};
    for (int i = 0; i < 7; i++) r_[i] = regs[i];
    // R7 is the stack pointer and starts at the top of memory, so the first push writes at
    // 0x3FFFC.
    r_[7] = kVmMemorySize;
    flags_ = 0;
    // Global data and static data share kVmGlobalAreaSize. Static data fills only what global data
    // leaves: 0x140 bytes of global data leave room for 0x1EC0 bytes of static data.
    size_t g = global_size < kVmGlobalAreaSize ? global_size : kVmGlobalAreaSize;
    if (g) std::memcpy(mem_ + kVmGlobalBase, global, g);
    size_t s = kVmGlobalAreaSize - g;
    if (static_size < s) s = static_size;
    if (s) std::memcpy(mem_ + kVmGlobalBase + g, static_data, s);

    if (!interpret(code)) {
        // Disabled: from now on the program is a bare ret. (An empty
        // program, the only one without a first instruction, does nothing
        // already.)
        if (code.instructions.size()) code.instructions[0] = vm_ret();
        code.standard = 0;
    }

    FilterRange out;
    // The program reports its output range through the global header. Both values are masked, and
    // a range that reaches the end of memory is reported as empty; for example offset 0x3F000 with
    // size 0x1000 gives 0x40000, which is cut to nothing.
    out.offset = vm_read32(mem_ + kVmOutputOffsetAt) & kVmMemoryMask;
    out.size = vm_read32(mem_ + kVmOutputLengthAt) & kVmMemoryMask;
    if (out.offset + out.size >= kVmMemorySize) out.offset = out.size = 0;
    return out;
}

// Returns false when the budget ran out.
bool FilterMachine::interpret(FilterCode& code) {
    FilterInstruction* prog = code.instructions.data();
    const uint32_t count = uint32_t(code.instructions.size());
    uint8_t* const mem = mem_;
    uint32_t* const r = r_;
    // The budget drops once for each instruction and once more for each taken transfer.
    int32_t budget = kVmBudget;
    uint32_t ip = 0;

    // Operand access. A memory operand resolves to an address; its 32-bit
    // accesses may run into the 4 spare bytes behind the memory.
    auto addr_of = [&](const FilterOperand& o) -> uint32_t {
        return ((o.has_reg ? r[o.reg] : 0) + o.value) & kVmMemoryMask;
    };
    // In byte mode a register or immediate gives its low byte and memory gives one byte. An
    // operand of kind kNone reads as 0.
    auto get = [&](const FilterOperand& o, bool bm) -> uint32_t {
        switch (o.kind) {
        case OperandKind::kRegister: return bm ? (r[o.reg] & 0xFF) : r[o.reg];
        case OperandKind::kImmediate: return bm ? (o.value & 0xFF) : o.value;
        case OperandKind::kMemory: {
            uint32_t a = addr_of(o);
            return bm ? mem[a] : vm_read32(mem + a);
        }
        default: return 0;
        }
    };
    // A byte-mode write to a register or immediate keeps the upper 24 bits and replaces only the
    // low byte.
    auto set = [&](FilterOperand& o, bool bm, uint32_t v) {
        switch (o.kind) {
        case OperandKind::kRegister:
            r[o.reg] = bm ? ((r[o.reg] & ~0xFFu) | (v & 0xFF)) : v;
            break;
        case OperandKind::kMemory: {
            uint32_t a = addr_of(o);
            if (bm)
                mem[a] = uint8_t(v);
            else
                vm_write32(mem + a, v);
            break;
        }
        case OperandKind::kImmediate:  // the operand's own stored value
            o.value = bm ? ((o.value & ~0xFFu) | (v & 0xFF)) : v;
            break;
        default:
            break;  // no operand: nothing to write
        }
    };
    // The stack pointer is lowered before the store, and the store address is masked, so it wraps
    // inside memory.
    auto push32 = [&](uint32_t v) {
        r[7] -= 4;
        vm_write32(mem + (r[7] & kVmMemoryMask), v);
    };

    // A control transfer: true to go on, false to stop (*ok tells how).
    bool ok = true;
    // A target past the program ends the run normally with ok still true. Only an exhausted budget
    // reports failure.
    auto jump = [&](uint32_t target) -> bool {
        if (target >= count) return false;
        if (--budget <= 0) {
            ok = false;
            return false;
        }
        ip = target;
        return true;
    };

    for (;;) {
        if (ip >= count) return true;
        FilterInstruction& in = prog[ip];
        const bool bm = in.byte_mode;
        budget--;  // straight-line code alone can never exhaust it
        switch (in.opcode) {
        case kOpMov: set(in.op1, bm, get(in.op2, bm)); break;
        case kOpCmp: {
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a - b;
            // Carry is a borrow, seen as the result exceeding a. For example, 1 minus 2 gives
            // 0xFFFFFFFF with S and C set. A zero result sets Z alone.
            flags_ = x == 0 ? kVmFlagZ : (x & kVmFlagS) | (x > a ? kVmFlagC : 0);
            break;
        }
        case kOpAdd: {
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a + b;
            // Carry is an unsigned wrap, seen as the result falling below a. For example,
            // 0xFFFFFFFF plus 2 gives 1 with C set.
            flags_ = x == 0 ? kVmFlagZ : (x & kVmFlagS) | (x < a ? kVmFlagC : 0);
            set(in.op1, bm, x);
            break;
        }
        case kOpSub: {
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a - b;
            flags_ = x == 0 ? kVmFlagZ : (x & kVmFlagS) | (x > a ? kVmFlagC : 0);
            set(in.op1, bm, x);
            break;
        }
        case kOpJz:
            if (flags_ & kVmFlagZ) {
                // Targets are read as 32 bits even in byte mode. continue skips the ip++ at the
                // end of the loop.
                if (!jump(get(in.op1, false))) return ok;
                continue;
            }
            break;
        case kOpJnz:
            if (!(flags_ & kVmFlagZ)) {
                if (!jump(get(in.op1, false))) return ok;
                continue;
            }
            break;
        case kOpInc: {
            uint32_t x = get(in.op1, bm) + 1;
            flags_ = zs_flags(x);
            set(in.op1, bm, x);
            break;
        }
        case kOpDec: {
            uint32_t x = get(in.op1, bm) - 1;
            flags_ = zs_flags(x);
            set(in.op1, bm, x);
            break;
        }
        case kOpJmp:
            if (!jump(get(in.op1, false))) return ok;
            continue;
        case kOpXor: {
            uint32_t x = get(in.op1, bm) ^ get(in.op2, bm);
            flags_ = zs_flags(x);
            set(in.op1, bm, x);
            break;
        }
        case kOpAnd: {
            uint32_t x = get(in.op1, bm) & get(in.op2, bm);
            flags_ = zs_flags(x);
            set(in.op1, bm, x);
            break;
        }
        case kOpOr: {
            uint32_t x = get(in.op1, bm) | get(in.op2, bm);
            flags_ = zs_flags(x);
            set(in.op1, bm, x);
            break;
        }
        case kOpTest: flags_ = zs_flags(get(in.op1, bm) & get(in.op2, bm)); break;
        case kOpJs:
        case kOpJns:
        case kOpJb:
        case kOpJbe:
        case kOpJa:
        case kOpJae: {
            bool c = flags_ & kVmFlagC, z = flags_ & kVmFlagZ, s = flags_ & kVmFlagS;
            bool take = false;
            switch (in.opcode) {
            case kOpJs: take = s; break;
            case kOpJns: take = !s; break;
            case kOpJb: take = c; break;
            case kOpJbe: take = c || z; break;
            case kOpJa: take = !c && !z; break;
            default: take = !c; break;
            }
            if (take) {
                if (!jump(get(in.op1, false))) return ok;
                continue;
            }
            break;
        }
        case kOpPush: push32(get(in.op1, false)); break;
        // The value is stored before R7 is raised, so pop into R7 ends with the popped value plus
        // 4.
        case kOpPop: {
            uint32_t v = vm_read32(mem + (r[7] & kVmMemoryMask));
            set(in.op1, false, v);
            r[7] += 4;
            break;
        }
        case kOpCall: {
            uint32_t target = get(in.op1, false);
            // The return address is the index of the next instruction.
            push32(ip + 1);
            if (!jump(target)) return ok;
            continue;
        }
        case kOpRet: {
            // A ret with an empty stack ends the run. This is how the closing ret that prepare
            // adds finishes a program that kept its stack balanced.
            if (r[7] >= kVmMemorySize) return true;
            uint32_t target = vm_read32(mem + (r[7] & kVmMemoryMask));
            r[7] += 4;
            if (!jump(target)) return ok;
            continue;
        }
        case kOpNot: set(in.op1, bm, ~get(in.op1, bm)); break;
        case kOpShl: {
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a << (b & 31);
            // Carry is the last bit shifted out, bit 31 of a shifted by b minus 1. For example, a
            // 0x80000001 shifted by 1 gives 2 with carry 1. A count of 0 yields bit 0 of a as the
            // carry.
            uint32_t c = ((a << ((b - 1) & 31)) >> 31) & 1;
            flags_ = zs_flags(x) | c;
            set(in.op1, bm, x);
            break;
        }
        case kOpShr: {
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a >> (b & 31);
            // Carry is bit b minus 1 of a, the last bit shifted out.
            uint32_t c = (a >> ((b - 1) & 31)) & 1;
            flags_ = zs_flags(x) | c;
            set(in.op1, bm, x);
            break;
        }
        case kOpSar: {
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            // The shift is arithmetic because the value is signed, so 0x80000000 shifted by 4
            // gives 0xF8000000.
            uint32_t x = uint32_t(int32_t(a) >> (b & 31));
            uint32_t c = (a >> ((b - 1) & 31)) & 1;
            flags_ = zs_flags(x) | c;
            set(in.op1, bm, x);
            break;
        }
        case kOpNeg: {
            uint32_t x = 0u - get(in.op1, bm);
            // Carry is set for every nonzero result.
            flags_ = x == 0 ? kVmFlagZ : (x & kVmFlagS) | kVmFlagC;
            set(in.op1, bm, x);
            break;
        }
        case kOpPusha: {
            uint32_t sp = r[7];
            // R0 goes to sp minus 4 and so on down to R7, the old sp, at sp minus 32. The lowest
            // address therefore holds R7.
            for (int i = 0; i < 8; i++) vm_write32(mem + ((sp - 4 * (i + 1)) & kVmMemoryMask), r[i]);
            r[7] = sp - 32;
            break;
        }
        case kOpPopa: {
            uint32_t sp = r[7];
            uint32_t v[8];
            // Reading sp+0 into v[7] up to sp+28 into v[0] reverses pusha. R7 is restored from its
            // stored value rather than being raised by 32, so a pusha at sp S followed by popa
            // leaves R7 at S.
            for (int j = 0; j < 8; j++) v[7 - j] = vm_read32(mem + ((sp + 4 * j) & kVmMemoryMask));
            for (int i = 0; i < 8; i++) r[i] = v[i];
            break;
        }
        case kOpPushf: push32(flags_); break;
        case kOpPopf:
            flags_ = vm_read32(mem + (r[7] & kVmMemoryMask));
            r[7] += 4;
            break;
        // The source is read as a byte and the destination is written as a full 32 bits. movsx
        // below extends 0x80 to 0xFFFFFF80.
        case kOpMovzx: set(in.op1, false, get(in.op2, true)); break;
        case kOpMovsx: set(in.op1, false, uint32_t(int32_t(int8_t(get(in.op2, true))))); break;
        case kOpXchg: {
            // Both values are read before either is written, so swapping an operand with itself
            // leaves it unchanged.
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            set(in.op1, bm, b);
            set(in.op2, bm, a);
            break;
        }
        // Only the low 32 bits of the product are kept, and the flags are not changed.
        case kOpMul: set(in.op1, bm, get(in.op1, bm) * get(in.op2, bm)); break;
        case kOpDiv: {
            uint32_t b = get(in.op2, bm);
            // Dividing by zero leaves the destination and the flags unchanged.
            if (b) set(in.op1, bm, get(in.op1, bm) / b);
            break;
        }
        case kOpAdc: {
            uint32_t c = flags_ & kVmFlagC;
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a + b + c;
            // With an incoming carry, a result equal to a also means a wrap. For example, 5 plus
            // 0xFFFFFFFF plus 1 gives 5 with C set.
            flags_ = x == 0 ? kVmFlagZ : (x & kVmFlagS) | ((x < a || (x == a && c)) ? kVmFlagC : 0);
            set(in.op1, bm, x);
            break;
        }
        case kOpSbb: {
            uint32_t c = flags_ & kVmFlagC;
            uint32_t a = get(in.op1, bm), b = get(in.op2, bm);
            uint32_t x = a - b - c;
            // With an incoming carry, a result equal to a also means a borrow. For example, 5
            // minus 0xFFFFFFFF minus 1 gives 5 with C set.
            flags_ = x == 0 ? kVmFlagZ : (x & kVmFlagS) | ((x > a || (x == a && c)) ? kVmFlagC : 0);
            set(in.op1, bm, x);
            break;
        }
        case kOpNop: break;
        // The native routine works directly on the machine memory and registers. op1 holds the
        // filter number that prepare stored.
        case kOpStandard: run_standard_filter(int(in.op1.value), mem, r); break;
        // Any other opcode does nothing, like nop.
        default: break;
        }
        ip++;
    }
}

}  // namespace vok
