// Volume-set extraction against the same archive in one file: the best of
// three extractions each (to a scratch folder, and as a test that writes
// nothing) over a payload of random and text
// data, stored and LZ-coded, split into volumes of 4 MiB (many switches) and
// of 50 MiB. Prints the CPU time (user + system) of every run and the ratio
// split / unsplit; the goal is at most 1.05. The files are read once before
// the timed runs so that every run finds them in the page cache.
//
//   cmake --build build --target bench_volumes && build/bench_volumes [MiB]
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "crypt/crc32.h"
#include "decode/decompressor.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "quiet_front_end.h"

namespace {

namespace fs = std::filesystem;


double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct File {
    std::string name;
    std::vector<uint8_t> data;
};

// Writes the files into `first` (split into volumes of `volume` bytes, or one
// file for 0); returns the files written.
std::vector<std::string> write_set(const std::string& first, const std::vector<File>& files, uint64_t volume, bool lz) {
    vok::ArchiveWriter w;
    if (volume) w.set_volumes(volume, true);
    if (!w.create(first) || !w.write_archive_block(0)) std::exit(1);
    vok::EncodeOptions eo;
    eo.level = 1;
    vok::LzEncoder enc(eo);
    for (const File& f : files) {
        vok::WriterEntry e;
        e.name = f.name;
        e.full_size = f.data.size();
        std::vector<uint8_t> packed;
        if (lz) {
            enc.encode(f.data.data(), f.data.size(), false, packed);
            e.packing_method = 0x31;
        }
        const std::vector<uint8_t>& body = lz ? packed : f.data;
        if (!w.begin_entry(e) || !w.write_data(body.data(), body.size()) ||
            !w.end_entry(f.data.size(), vok::crc32(f.data.data(), f.data.size())))
            std::exit(1);
    }
    if (!w.write_end_block() || !w.close()) std::exit(1);
    return w.volume_paths();
}

// The best of three runs of the command ('X' into `out`, 'T' writing nothing).
double extract(const std::string& first, const fs::path& out, char command) {
    double best = 1e9;
    for (int round = 0; round < 3; round++) {
        fs::remove_all(out);
        fs::create_directories(out);
        vok::bench::QuietFrontEnd ui;
        vok::RunContext run(ui, ui, vok::kSystemBlocks);
        vok::ExtractOptions o;
        o.command = command;
        std::snprintf(o.destination, sizeof o.destination, "%s/", out.c_str());
        double t = cpu_seconds();
        vok::run_extraction(run, first.c_str(), o);
        t = cpu_seconds() - t;
        if (run.finish() != 0) {
            std::fprintf(stderr, "extraction of %s failed\n", first.c_str());
            std::exit(1);
        }
        if (t < best) best = t;
    }
    return best;
}

void warm(const std::vector<std::string>& paths) {
    std::vector<char> buf(1 << 20);
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 96;
    fs::path dir = fs::temp_directory_path() / ("vok-bench-volumes-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A third random bytes, two thirds text; files of 8 MiB.
    std::vector<File> files;
    uint32_t seed = 1;
    std::string line = "a line of text for the volume benchmark, with a number: ";
    for (size_t i = 0; i < mib / 8; i++) {
        File f{"f" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".txt"), std::vector<uint8_t>(8u << 20)};
        for (size_t j = 0; j < f.data.size(); j++) {
            if (i % 3 == 0) {
                seed = seed * 1103515245u + 12345u;
                f.data[j] = static_cast<uint8_t>(seed >> 16);
            } else {
                f.data[j] = static_cast<uint8_t>(j % 61 == 60 ? '\n' : line[(j + j / 997) % line.size()]);
            }
        }
        files.push_back(std::move(f));
    }
    std::printf("payload %zu MiB in %zu files\n", mib, files.size());
    std::printf("%-8s %-10s %6s %10s %8s %10s %8s\n", "method", "volumes", "files", "x cpu s", "ratio", "t cpu s",
                "ratio");
    for (bool lz : {false, true}) {
        const char* m = lz ? "lz" : "stored";
        auto one = write_set((dir / (std::string(m) + ".vok")).string(), files, 0, lz);
        warm(one);
        double base_x = extract(one[0], dir / "out", 'X'), base_t = extract(one[0], dir / "out", 'T');
        std::printf("%-8s %-10s %6zu %10.3f %8s %10.3f %8s\n", m, "one file", one.size(), base_x, "1.000", base_t,
                    "1.000");
        for (uint64_t size : {uint64_t(4) << 20, uint64_t(50) << 20}) {
            std::string label = std::to_string(size >> 20) + " MiB";
            auto set = write_set((dir / (std::string(m) + "-" + std::to_string(size >> 20) + ".part1.vok")).string(),
                                 files, size, lz);
            warm(set);
            double x = extract(set[0], dir / "out", 'X'), t = extract(set[0], dir / "out", 'T');
            std::printf("%-8s %-10s %6zu %10.3f %8.3f %10.3f %8.3f\n", m, label.c_str(), set.size(), x, x / base_x, t,
                        t / base_t);
            std::printf("RESULT\tVolumes, extraction CPU seconds (peer: the same archive in one file)\t%s, %s volumes, "
                        "vok x\t%.3f\t%.3f\t%.3f\n",
                        m, label.c_str(), x, base_x, x / base_x);
        }
    }
    fs::remove_all(dir);
    return 0;
}
