// PPM benchmark on the corpus text files: our decode speed (whole
// Decompressor path) against 7zz decoding the same data with the same model
// order and memory (its process start-up subtracted), our packed size against
// xz preset 6 (liblzma), and the decoder's peak memory.
//
// Times are CPU times (user + system), not wall-clock: the build machines are
// shared, and CPU time is what stays comparable under load. Every decode runs
// in a fresh child process, as 7zz does: window, input buffer and model heap
// are allocated and faulted in anew each time, in every column. The runs are
// interleaved (ours with the default heap, ours with huge pages, the model
// alone, 7zz; each round starting one column later) so that a change of load
// hits all columns alike; each column keeps its best run. "dec" uses the default heap (kSystemBlocks), "dec huge"
// the block allocator of the archiver and the module (2 MiB-aligned blocks with
// a transparent-huge-page hint, which is what 7zz does for its model memory);
// "model" is the model and range decoder alone over the packed block (huge
// pages, no Decompressor, no output).
//
// The program pins itself, and so every child and 7zz, to the CPU it starts
// on: on the shared virtual machines the two CPUs differ in speed by up to
// half at times (whatever else the host runs beside them), and a column that
// happened to land on the slower one would lose by that much. Start it under
// `taskset -c N` to choose the CPU.
//
//   bench_ppm [order=8] [mem_mb=64] [runs=4] [file name part]
#include <fcntl.h>
#include <sched.h>
#include <lzma.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "decode/codec_io.h"
#include "decode/decompressor.h"
#include "decode/ppm_allocator.h"
#include "decode/ppm_decoder.h"
#include "os/os_memory.h"
#include "pack/ppm_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The large-block allocator the archiver and the module hand to their decoders.
const vok::BlockAllocator kHugeBlocks = {vok::os::alloc_large, vok::os::free_large};

const char* const kTextFiles[] = {"GPL-3.txt", "debian-reference-ch09.html", "freedesktop.org.xml",
                                  "src-c-cxx.tar", "english-perlpod.txt"};

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Counts the output and computes its CRC32 instead of storing it, as
// `7zz t` does.
class CheckSink : public vok::UnpackedSink {
public:
    void write_unpacked(const uint8_t* p, size_t n) override {
        crc = uint32_t(crc32(crc, p, uInt(n)));
        size += n;
    }
    uint32_t crc = 0;
    size_t size = 0;
};

// One decode through the Decompressor, its construction and destruction
// included; returns CPU seconds, 0 on a mismatch.
double decode_once(const vok::BlockAllocator& blocks, const std::vector<uint8_t>& packed,
                   const std::vector<uint8_t>& data, uint32_t crc) {
    vok::MemorySource src(packed.data(), packed.size());
    CheckSink sink;
    double t0 = cpu_now();
    auto dec = std::make_unique<vok::Decompressor>(src, sink, blocks);
    if (!dec->init()) return 0;
    dec->set_expected_size(int64_t(data.size()));
    dec->run(vok::lz::kVersion29, false);
    bool out_of_memory = dec->out_of_memory();
    dec.reset();
    double s = cpu_now() - t0;
    if (out_of_memory || sink.size != data.size() || sink.crc != crc) return 0;
    return s;
}

// The model alone: symbols straight from PpmDecoder over the packed block,
// the commands' argument symbols skipped, no output. CPU seconds, the
// model's heap allocation and release included.
double model_only_once(const vok::BlockAllocator& blocks, const std::vector<uint8_t>& packed) {
    struct Bytes {
        const uint8_t* p;
        const uint8_t* end;
        uint8_t next_byte() { return p < end ? *p++ : 0; }
    } src{packed.data(), packed.data() + packed.size()};
    double t0 = cpu_now();
    auto dec = std::make_unique<vok::PpmDecoder<Bytes>>(src, blocks);
    int32_t escape = 2;
    if (!dec->start_block(escape)) return 0;
    for (;;) {
        int c = dec->next_symbol();
        if (c < 0) return 0;
        if (c != escape) continue;
        int code = dec->next_symbol();
        if (code == 2) break;
        for (int k = code == 4 ? 4 : code == 5 ? 1 : 0; k > 0; k--) dec->next_symbol();
    }
    dec.reset();
    return cpu_now() - t0;
}

// Resident memory of this process in KiB.
long resident_kib() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

enum class Column { kDec, kDecHuge, kModel };

struct ChildResult {
    double seconds = 0;  // CPU time of the decode, 0 on a mismatch
    long peak_kib = 0;   // growth of the resident set while decoding
};

// One decode in a fresh child process, so that it pays for its window and
// heap the way a real extraction (and 7zz) does. The child times itself from
// the Decompressor's construction to its destruction.
ChildResult child_decode(Column column, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& data) {
    int fds[2];
    ChildResult r;
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const vok::BlockAllocator& blocks = column == Column::kDec ? vok::kSystemBlocks : kHugeBlocks;
        long base = resident_kib();
        r.seconds = column == Column::kModel ? model_only_once(blocks, packed)
                                             : decode_once(blocks, packed, data, uint32_t(crc32(0, data.data(), uInt(data.size()))));
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        r.peak_kib = ru.ru_maxrss - base;
        ssize_t w = write(fds[1], &r, sizeof(r));
        _exit(w == ssize_t(sizeof(r)) ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &r, sizeof(r)) != ssize_t(sizeof(r))) r = ChildResult{};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

// CPU seconds (user + system) of `7zz t archive`, or -1 when it fails.
double seven_test_seconds(const std::string& archive) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("7zz", "7zz", "t", archive.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

double best_of(int runs, const std::string& archive) {
    double best = 1e9;
    for (int i = 0; i < runs; i++) {
        double s = seven_test_seconds(archive);
        if (s < 0) return -1;
        best = std::min(best, s);
    }
    return best;
}

size_t xz6_size(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t pos = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(), &pos,
                                out.size()) != LZMA_OK)
        return 0;
    return pos;
}

}  // namespace

int main(int argc, char** argv) {
    int order = argc > 1 ? std::atoi(argv[1]) : 8;
    int mem_mb = argc > 2 ? std::atoi(argv[2]) : 64;
    int runs = argc > 3 ? std::atoi(argv[3]) : 4;
    const char* only = argc > 4 ? argv[4] : nullptr;
    int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (cpu < 0 || sched_setaffinity(0, sizeof(one), &one) != 0) cpu = -1;
    const std::filesystem::path corpus = VOK_SOURCE_DIR "/../shared/corpus";
    bool have_7zz = std::system("command -v 7zz >/dev/null 2>&1") == 0;

    std::filesystem::path tmp = std::filesystem::temp_directory_path() / ("vok-bench-ppm-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    // 7zz start-up: testing a tiny PPMd archive.
    double startup = 0;
    if (have_7zz) {
        std::ofstream(tmp / "tiny.txt") << "tiny";
        std::system(("cd '" + tmp.string() + "' && 7zz a -t7z -m0=PPMd -mhc=off tiny.7z tiny.txt >/dev/null 2>&1").c_str());
        startup = best_of(5, (tmp / "tiny.7z").string());
    }

    std::printf("PPM order %d, memory %d MiB, best of %d interleaved runs on CPU %d, CPU time; 7zz start-up %.1f ms "
                "subtracted\n",
                order, mem_mb, runs, cpu, startup * 1e3);
    std::printf("%-27s %9s %9s %9s %7s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "file", "size", "ppm", "xz-6",
                "ppm/xz", "enc MB/s", "dec", "dec huge", "model", "7zz", "dec/7zz", "huge/7zz", "model/7z", "peak KiB");
    double total_in = 0, total_ppm = 0, total_xz = 0, total_dec = 0, total_huge = 0, total_model = 0, total_7z = 0;
    for (const char* name : kTextFiles) {
        if (only != nullptr && std::strstr(name, only) == nullptr) continue;
        std::vector<uint8_t> data = read_file(corpus / name);
        if (data.empty()) {
            std::printf("%-28s missing\n", name);
            continue;
        }
        double mb = double(data.size()) / 1e6;
        bool seven_ok = false;
        unsigned seven_mem = 0;
        if (have_7zz) {
            std::filesystem::remove(tmp / "f.7z");
            std::filesystem::copy_file(corpus / name, tmp / name, std::filesystem::copy_options::overwrite_existing);
            std::string add = "cd '" + tmp.string() + "' && 7zz a -t7z -m0=PPMd:o=" + std::to_string(order) +
                              ":mem=" + std::to_string(mem_mb) + "m -mhc=off -mhe=off f.7z '" + name +
                              "' >/dev/null 2>&1";
            if (std::system(add.c_str()) == 0) {
                seven_ok = true;
                std::vector<uint8_t> arc = read_file(tmp / "f.7z");
                // Memory the tool actually used, from the coder properties.
                for (size_t i = 0; i + 9 < arc.size(); i++)
                    if (arc[i] == 3 && arc[i + 1] == 4 && arc[i + 2] == 1 && arc[i + 3] == 5)
                        seven_mem = unsigned(arc[i + 5]) | unsigned(arc[i + 6]) << 8 | unsigned(arc[i + 7]) << 16 |
                                    unsigned(arc[i + 8]) << 24;
            }
            std::filesystem::remove(tmp / name);
        }
        // The tool lowers the memory for small inputs; our block gets the same.
        int file_mem_mb = seven_mem >= (1u << 20) ? int(seven_mem >> 20) : seven_mem ? 1 : mem_mb;
        std::vector<uint8_t> packed;
        double t0 = cpu_now();
        if (!vok::ppm_encode(data.data(), data.size(), order, file_mem_mb, packed)) {
            std::printf("%-27s ENCODER FAILED\n", name);
            return 1;
        }
        double enc_s = cpu_now() - t0;

        double seven_s = 1e9, dec_s = 1e9, huge_s = 1e9, model_s = 1e9;
        long peak = 0;
        bool mismatch = false;
        for (int i = 0; i < runs; i++) {
            // Each round starts one column later: the process that runs
            // right after 7zz is measurably slower (by up to 10 %), so every
            // column takes every place once in four rounds.
            for (int k = 0; k < 4; k++) {
                int column = (i + k) % 4;
                if (column == 3) {
                    if (!seven_ok) continue;
                    double s = seven_test_seconds((tmp / "f.7z").string());
                    if (s < 0) seven_ok = false;
                    seven_s = std::min(seven_s, s - startup);
                    continue;
                }
                ChildResult r = child_decode(Column(column), packed, data);
                mismatch |= r.seconds == 0;
                double& best = column == 0 ? dec_s : column == 1 ? huge_s : model_s;
                best = std::min(best, r.seconds);
                if (Column(column) == Column::kDecHuge) peak = std::max(peak, r.peak_kib);
            }
        }
        if (mismatch) {
            std::printf("%-27s DECODE MISMATCH\n", name);
            return 1;
        }
        if (!seven_ok) seven_s = -1;
        size_t xz = xz6_size(data);

        double seven_mbs = seven_s > 0 ? mb / seven_s : 0;
        std::printf("%-27s %9zu %9zu %9zu %7.3f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8ld  (model %u MiB)\n",
                    name, data.size(), packed.size(), xz, double(packed.size()) / double(xz), mb / enc_s, mb / dec_s,
                    mb / huge_s, mb / model_s, seven_mbs, seven_s > 0 ? seven_s / dec_s : 0.0,
                    seven_s > 0 ? seven_s / huge_s : 0.0, seven_s > 0 ? seven_s / model_s : 0.0, peak, seven_mem >> 20);
        if (seven_s > 0)
            std::printf("RESULT\tPPM decode, MB/s of output per CPU second (peer: 7zz testing the same model's "
                        "stream)\t%s\t%.2f\t%.2f\t%.2f\n",
                        name, mb / huge_s, seven_mbs, seven_s / huge_s);
        std::printf("RESULT\tPPM size, bytes (peer: xz preset 6)\t%s, order %d\t%zu\t%zu\t%.3f\n", name, order,
                    packed.size(), xz, double(packed.size()) / double(xz));
        total_in += mb;
        total_ppm += double(packed.size());
        total_xz += double(xz);
        total_dec += dec_s;
        total_huge += huge_s;
        total_model += model_s;
        total_7z += seven_s > 0 ? seven_s : 0;
    }
    std::printf("%-27s %9.0f %9.0f %9.0f %7.3f %8s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", "total",
                total_in * 1e6, total_ppm, total_xz, total_ppm / total_xz, "", total_in / total_dec,
                total_in / total_huge, total_in / total_model, total_7z > 0 ? total_in / total_7z : 0.0,
                total_7z > 0 ? total_7z / total_dec : 0.0, total_7z > 0 ? total_7z / total_huge : 0.0,
                total_7z > 0 ? total_7z / total_model : 0.0);
    if (total_7z > 0)
        std::printf("RESULT\tPPM decode, MB/s of output per CPU second (peer: 7zz testing the same model's "
                    "stream)\ttext files\t%.2f\t%.2f\t%.2f\n",
                    total_in / total_huge, total_in / total_7z, total_7z / total_huge);
    std::filesystem::remove_all(tmp);
    return 0;
}
