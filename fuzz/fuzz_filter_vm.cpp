// Fuzz target: arbitrary bytes as filter bytecode, prepared and run. The
// first five bytes of the input set the block length, R0 and R1, and pick a
// built-in routine; the rest is the program. The run must stay inside the
// machine's memory, end within its budget, and report an output range inside
// memory. The same block is also run through the picked built-in routine,
// which must stay inside memory too.
//
// Block lengths: with the top bit of the first byte, any multiple of 8 up to
// the machine's limit (256 KiB); without it, up to 4 KiB, so that most runs
// are short and the search stays fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/filter_machine.h"
#include "decode/filter_standard.h"

namespace {

vok::FilterMachine& machine() {
    static vok::FilterMachine m(vok::kSystemBlocks);
    if (!m.init()) std::abort();
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    uint32_t length = (data[0] & 0x80) ? (uint32_t(data[0] & 0x7F) << 11 | uint32_t(data[1]) << 3)
                                       : (uint32_t(data[0] & 0x0F) << 8 | data[1]);
    uint32_t r0 = data[2] < 240 ? data[2] : 0xFFFFFFF0u + data[2] % 16, r1 = data[3];
    int routine = 1 + data[4] % 7;
    data += 5;
    size -= 5;
    vok::FilterMachine& m = machine();
    for (uint32_t i = 0; i < length && i < 4096; i++) m.memory()[i] = uint8_t(i * 31);

    vok::FilterCode code;
    if (!m.prepare(data, size, code)) std::abort();  // only a failed allocation says false
    uint32_t regs[7] = {r0, r1, 0, vok::kVmGlobalBase, length, 0, 0x12345};
    uint8_t global[vok::kVmGlobalHeaderSize] = {};
    vok::vm_write32(global + 0x1C, length);
    for (int run = 0; run < 2; run++) {
        vok::FilterRange out = m.execute(code, regs, global, sizeof global, code.static_data.data(),
                                         code.static_data.size());
        if (out.offset + out.size > vok::kVmMemorySize) std::abort();
    }
    uint32_t r[8] = {r0, r1, 0, vok::kVmGlobalBase, length, 0, 0x12345, vok::kVmMemorySize};
    vok::run_standard_filter(routine, m.memory(), r);
    return 0;
}
