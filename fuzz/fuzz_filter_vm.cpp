// Fuzz target: arbitrary bytes as filter bytecode, prepared and run. The
// first bytes of the input set the block length and R0/R1; the rest is the
// program. The run must stay inside the machine's memory, end within its
// budget, and report an output range inside memory. The same block is also
// run through every built-in routine, which must stay inside memory too.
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
    if (size < 6) return 0;
    uint32_t length = (uint32_t(data[0]) << 10 | uint32_t(data[1]) << 2) % 0x40000;
    uint32_t r0 = data[2] < 240 ? data[2] : 0xFFFFFFF0u + data[2] % 16, r1 = data[3];
    data += 4;
    size -= 4;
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
    for (int f = 1; f <= 7; f++) {
        uint32_t r[8] = {r0, r1, 0, vok::kVmGlobalBase, length, 0, 0x12345, vok::kVmMemorySize};
        vok::run_standard_filter(f, m.memory(), r);
    }
    return 0;
}
