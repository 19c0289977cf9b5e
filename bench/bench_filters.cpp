// Filter benchmark over the corpus, in one run:
//   - packed size with and without filters (LzEncoder, one level) for the
//     PE and ELF files, the BMP and the WAV, and which filters were chosen;
//   - decode speed of each filtered file next to its unfiltered stream
//     (MB/s of output per CPU second, best of three or --reps, the two
//     streams decoded in turn) and their ratio;
//   - native x86_call throughput over 240 KiB blocks of real code, and the
//     interpreted program on the same blocks for comparison.
// CPU time keeps other load on a shared machine out of the figures.
//
//   cmake -S . -B build-flt2 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON
//   cmake --build build-flt2 --target bench_filters && build-flt2/bench_filters [corpus-dir] [--level=N] [--only=NAME-PART] [--reps=N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "decode/codec_io.h"
#include "decode/decompressor.h"
#include "decode/filter_machine.h"
#include "decode/filter_standard.h"
#include "pack/filter_forward.h"
#include "pack/filter_programs.h"
#include "pack/filter_select.h"
#include "pack/lz_encoder.h"

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

class Sink : public vok::UnpackedSink {
public:
    std::vector<uint8_t> out;
    void write_unpacked(const uint8_t* p, size_t n) override { out.insert(out.end(), p, p + n); }
};

// Decodes `packed` once; returns the CPU seconds, or -1 if the output differs.
double decode_once(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& original) {
    vok::MemorySource src(packed.data(), packed.size());
    Sink sink;
    sink.out.reserve(original.size());
    vok::Decompressor dec(src, sink, vok::kSystemBlocks);
    if (!dec.init()) return -1;
    dec.set_expected_size(int64_t(original.size()));
    double t0 = cpu_seconds();
    dec.run(vok::lz::kVersion29, false);
    double t = cpu_seconds() - t0;
    return sink.out == original ? t : -1;
}

// Best of `reps` CPU seconds for each of the two streams, decoded in turn so
// that a burst of load on the machine hits both alike; -1 if an output differs.
void decode_times(const std::vector<uint8_t> (&packed)[2], const std::vector<uint8_t>& original, int reps,
                  double (&best)[2]) {
    best[0] = best[1] = 1e30;
    for (int rep = 0; rep < reps; rep++) {
        for (int k = 0; k < 2; k++) {
            if (best[k] < 0) continue;
            double t = decode_once(packed[k], original);
            best[k] = t < 0 ? -1 : std::min(best[k], t);
        }
    }
}

const char* filter_name(int f);

// The native routine of `filter` (the default form, or the portable one) over
// the planner's blocks of that filter in `data`, each forward-transformed
// first: best-of-`reps` MB/s of restored output per CPU second. Also prints
// how the blocks are sized.
struct RoutineSpeed {
    double native = 0, portable = 0;
};

RoutineSpeed routine_speed(const std::vector<uint8_t>& data, const std::vector<vok::FilterBlock>& plan,
                           vok::StandardFilter filter, int reps) {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<const vok::FilterBlock*> used;
    for (const vok::FilterBlock& b : plan) {
        if (b.filter != filter) continue;
        std::vector<uint8_t> block(data.begin() + long(b.start), data.begin() + long(b.start + b.length));
        if (!vok::filter_forward(block.data(), b)) continue;
        blocks.push_back(std::move(block));
        used.push_back(&b);
    }
    RoutineSpeed speed;
    if (blocks.empty()) return speed;
    uint64_t total = 0;
    uint32_t smallest = ~0u, largest = 0;
    for (const auto& b : blocks) {
        total += b.size();
        smallest = std::min<uint32_t>(smallest, uint32_t(b.size()));
        largest = std::max<uint32_t>(largest, uint32_t(b.size()));
    }
    std::printf("  %s: %zu blocks, %llu bytes, %u..%u bytes a block (mean %llu)\n", filter_name(filter),
                blocks.size(), (unsigned long long)total, smallest, largest,
                (unsigned long long)(total / blocks.size()));
    vok::FilterMachine m(vok::kSystemBlocks);
    if (!m.init()) return speed;
    for (int portable = 0; portable < 2; portable++) {
        double best = 1e30;
        for (int rep = 0; rep < reps; rep++) {
            double t = 0;
            for (size_t i = 0; i < blocks.size(); i++) {
                const vok::FilterBlock& b = *used[i];
                std::memcpy(m.memory(), blocks[i].data(), b.length);
                double t0 = cpu_seconds();
                if (filter == vok::kFilterRgbPredict)
                    (portable ? vok::filter_rgb_portable : vok::filter_rgb)(m.memory(), b.length, b.r0, b.r1);
                else
                    (portable ? vok::filter_audio_portable : vok::filter_audio)(m.memory(), b.length, b.r0);
                t += cpu_seconds() - t0;
                if (std::memcmp(m.memory() + b.length, data.data() + b.start, b.length) != 0) {
                    std::printf("  %s: OUTPUT MISMATCH\n", filter_name(filter));
                    return RoutineSpeed{};
                }
            }
            best = std::min(best, t);
        }
        (portable ? speed.portable : speed.native) = double(total) / 1e6 / best;
    }
    return speed;
}

const char* filter_name(int f) {
    static const char* const kNames[] = {"-", "x86_call", "x86_call_jump", "ia64", "rgb", "audio", "delta", "capital"};
    return kNames[f];
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = VOK_SOURCE_DIR "/../shared/corpus";
    int level = 3;
    int reps = 3;
    std::string only;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--level=", 8) == 0)
            level = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--reps=", 7) == 0)
            reps = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
        else
            dir = argv[i];
    }
    const char* files[] = {"pe32-libstdc++-6.dll", "pe32-nsis-stub-lzma.exe", "pe32-wined3d.dll",
                           "pe64-libstdc++-6.dll", "pe64-regedit.exe",        "pe64-shell32.dll",
                           "pe64-wined3d.dll",     "python3.11.elf",          "photo-1920x1080.bmp",
                           "speech-22k-mono.wav"};
    std::printf("Packed size with and without filters (level %d), decode speed filtered vs not\n\n", level);
    std::printf("%-26s %10s %10s %10s %7s  %-22s %9s %9s %6s\n", "file", "size", "no filter", "filters",
                "gain", "filters chosen", "dec MB/s", "filt MB/s", "ratio");
    uint64_t x86_plain = 0, x86_filtered = 0;
    std::vector<uint8_t> code_sample;
    for (const char* name : files) {
        if (!only.empty() && std::string(name).find(only) == std::string::npos) continue;
        std::vector<uint8_t> data = read_file(dir + "/" + name);
        if (data.empty()) {
            std::printf("%-26s missing\n", name);
            continue;
        }
        std::vector<uint8_t> packed[2];
        for (int filters = 0; filters < 2; filters++) {
            vok::LzEncoder enc({level, filters == 1});
            enc.encode(data.data(), data.size(), false, packed[filters]);
        }
        std::vector<vok::FilterBlock> plan = vok::plan_filters(data.data(), data.size());
        int count[8] = {};
        for (const vok::FilterBlock& b : plan) count[b.filter]++;
        std::string chosen;
        for (int f = 1; f < 8; f++)
            if (count[f]) chosen += std::string(chosen.empty() ? "" : ",") + filter_name(f) + "x" + std::to_string(count[f]);
        if (chosen.empty()) chosen = "none";
        double times[2];
        decode_times(packed, data, reps, times);
        double t0 = times[0], t1 = times[1];
        double mb = double(data.size()) / 1e6;
        double gain = 100.0 * (double(packed[0].size()) - double(packed[1].size())) / double(packed[0].size());
        std::printf("%-26s %10zu %10zu %10zu %6.1f%%  %-22s %9.0f %9.0f %6.2f%s\n", name, data.size(),
                    packed[0].size(), packed[1].size(), gain, chosen.c_str(), t0 > 0 ? mb / t0 : 0,
                    t1 > 0 ? mb / t1 : 0, t0 > 0 && t1 > 0 ? t0 / t1 : 0,
                    t0 < 0 || t1 < 0 ? "  DECODE MISMATCH" : "");
        std::printf("RESULT\tFilters, packed bytes (peer: the same encoder without filters)\t%s\t%zu\t%zu\t%.3f\n",
                    name, packed[1].size(), packed[0].size(), double(packed[1].size()) / double(packed[0].size()));
        if (t0 > 0 && t1 > 0)
            std::printf("RESULT\tFilters, decode MB/s (peer: the stream without filters)\t%s\t%.0f\t%.0f\t%.2f\n",
                        name, mb / t1, mb / t0, t0 / t1);
        for (vok::StandardFilter f : {vok::kFilterRgbPredict, vok::kFilterAudioPredict}) {
            if (!count[f]) continue;
            RoutineSpeed sp = routine_speed(data, plan, f, reps);
            std::printf("  native %s: %.0f MB/s%s, portable form %.0f MB/s\n", filter_name(f), sp.native,
                        vok::kFilterVectorPaths ? " (SSE2)" : "", sp.portable);
        }
        if (std::strncmp(name, "pe", 2) == 0) {
            x86_plain += packed[0].size();
            x86_filtered += packed[1].size();
            if (code_sample.empty()) {
                for (const vok::FilterRegion& r : vok::x86_code_regions(data.data(), data.size()))
                    code_sample.insert(code_sample.end(), data.begin() + long(r.start),
                                       data.begin() + long(r.start + r.length));
            }
        }
    }
    if (x86_plain)
        std::printf("\nPE files together: %llu -> %llu bytes, %.1f%% smaller with filters\n",
                    (unsigned long long)x86_plain, (unsigned long long)x86_filtered,
                    100.0 * double(x86_plain - x86_filtered) / double(x86_plain));

    // Native x86_call over blocks of real code (the first PE's code sections).
    if (code_sample.size() >= 0x3B000) {
        const uint32_t kBlock = 0x3B000;
        vok::FilterMachine m(vok::kSystemBlocks);
        if (!m.init()) return 1;
        const size_t blocks = code_sample.size() / kBlock;
        double best = 1e30;
        uint64_t bytes = 0;
        for (int rep = 0; rep < 3; rep++) {
            double t = 0;
            bytes = 0;
            for (int pass = 0; pass < 10; pass++) {
                for (size_t b = 0; b < blocks; b++) {
                    std::memcpy(m.memory(), code_sample.data() + b * kBlock, kBlock);
                    double t0 = cpu_seconds();
                    vok::filter_x86(m.memory(), kBlock, uint32_t(b * kBlock), false);
                    t += cpu_seconds() - t0;
                    bytes += kBlock;
                }
            }
            best = std::min(best, t);
        }
        std::printf("\nnative x86_call: %.0f MB/s over %zu blocks of %u bytes (goal >= 1000)\n",
                    double(bytes) / 1e6 / best, blocks, kBlock);
        // The same through the interpreter, with our program.
        vok::FilterCode code;
        const std::vector<uint8_t>& prog = vok::standard_filter_program(vok::kFilterX86Call);
        if (!m.prepare(prog.data(), prog.size(), code, false)) return 1;
        uint8_t global[vok::kVmGlobalHeaderSize] = {};
        vok::vm_write32(global + 0x1C, kBlock);
        std::memcpy(m.memory(), code_sample.data(), kBlock);
        uint32_t regs[7] = {0, 0, 0, vok::kVmGlobalBase, kBlock, 0, 0};
        double t0 = cpu_seconds();
        m.execute(code, regs, global, sizeof global, nullptr, 0);
        double t = cpu_seconds() - t0;
        std::printf("interpreted x86_call program: %.0f MB/s on one block\n", double(kBlock) / 1e6 / t);
    }
    return 0;
}
