// LZ benchmark over the corpus: for every file and in total, side by side
// in one run,
//   - decode speed of our Decompressor next to zlib's inflate (MB/s of
//     output per CPU second, best of three timed loops) and their ratio;
//   - our packed size at each level next to zlib level 9 and xz preset 6;
//   - our compression speed per level next to zlib's at levels 6 and 9
//     (one timed call each, CPU time, as ours);
//   - the peak memory our encoder and decoder allocate;
//   - the whole extraction as the archiver runs it: every file is packed by
//     the `vok` of the same build folder (`vok a -m3`, so whatever it
//     decides for the file), and the archive is tested (read, decoded, CRC
//     checked: `vok t`) and extracted to a scratch folder (`vok x`) in this
//     process, next to zlib's inflate of the file.
// CPU time keeps other load on a shared machine out of the figures. Lines
// starting with "RESULT" are the summary that bench/run-all.sh collects.
//
//   cmake -S . -B build-lz -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_BENCH=ON
//   cmake --build build-lz --target bench_lz && build-lz/bench_lz [corpus-dir]
//       [--levels=1,3,5] [--decode-level=3] [--budget=0.6] [--filters]
// Without --filters the encoder runs with filters off, measuring the LZ codec
// alone.
#include <dirent.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/large_heap.h"
#include "app/run_context.h"
#include "decode/bit_reader.h"
#include "decode/decompressor.h"
#include "decode/lz_format.h"
#include "extract/extractor.h"
#include "pack/lz_encoder.h"
#include "quiet_front_end.h"

// ---- allocation accounting for the encoder (std containers use operator new) ----
namespace {
std::atomic<long long> g_live{0}, g_peak{0};
void note_alloc(long long n) {
    long long v = g_live += n;
    long long p = g_peak.load();
    while (v > p && !g_peak.compare_exchange_weak(p, v)) {
    }
}
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    note_alloc((long long)n);
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* b = static_cast<char*>(p) - 16;
    g_live -= (long long)*reinterpret_cast<size_t*>(b);
    std::free(b);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

double cpu_now() { return double(std::clock()) / CLOCKS_PER_SEC; }

class MemSink : public vok::UnpackedSink {
public:
    uint8_t* out = nullptr;
    size_t pos = 0;
    void write_unpacked(const uint8_t* p, size_t n) override {
        std::memcpy(out + pos, p, n);
        pos += n;
    }
};

// Runs fn repeatedly for about `budget` CPU seconds, three times; returns
// the best MB/s for `bytes` per call.
template <typename Fn>
double best_mbps(size_t bytes, double budget, Fn fn) {
    double best = 0;
    for (int run = 0; run < 3; run++) {
        double t0 = cpu_now(), t;
        size_t n = 0;
        do {
            fn();
            n++;
            t = cpu_now() - t0;
        } while (t < budget / 3);
        best = std::max(best, double(bytes) * double(n) / t / 1e6);
    }
    return best;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    v.resize(size_t(n));
    if (n > 0 && std::fread(v.data(), 1, size_t(n), f) != size_t(n)) v.clear();
    std::fclose(f);
    return v;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The archiver beside this program (the same build folder).
std::string archiver_path() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path("vok") : self.parent_path() / "vok").string();
}

// One extraction of `archive` ('T' test, 'X' into `out`); false on any error.
bool extract_once(const std::string& archive, const std::string& out, char command) {
    vok::bench::QuietFrontEnd ui;
    vok::RunContext run(ui, ui, vok::large_blocks());  // the archiver's allocator
    vok::ExtractOptions o;
    o.command = command;
    if (command == 'X') std::snprintf(o.destination, sizeof o.destination, "%s/", out.c_str());
    vok::ExtractSummary s = vok::run_extraction(run, archive.c_str(), o);
    return run.finish() == 0 && s.files_extracted + s.files_processed > 0;
}

struct Row {
    std::string name;
    size_t size = 0;
    double ours_dec = 0, zlib_dec = 0;
    double test_mbps = 0, extract_mbps = 0;  // the whole extraction, `vok t` and `vok x`
    size_t archive_size = 0;
    size_t zlib9 = 0, xz6 = 0;
    double zlib6_seconds = 0, zlib9_seconds = 0;
    size_t ours[6] = {};
    double enc_seconds[6] = {};
};

}  // namespace

int main(int argc, char** argv) {
    std::string dir = VOK_SOURCE_DIR "/../shared/corpus";
    std::vector<int> levels = {1, 2, 3, 4, 5};
    int decode_level = 3;
    double budget = 0.6;
    bool filters = false;  // the LZ codec alone unless asked
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--levels=", 0) == 0) {
            levels.clear();
            for (const char* p = a.c_str() + 9; *p;) {
                levels.push_back(std::atoi(p));
                while (*p && *p != ',') p++;
                if (*p) p++;
            }
        } else if (a.rfind("--decode-level=", 0) == 0) {
            decode_level = std::atoi(a.c_str() + 15);
        } else if (a == "--filters") {
            filters = true;
        } else if (a.rfind("--budget=", 0) == 0) {
            budget = std::atof(a.c_str() + 9);
        } else {
            dir = a;
        }
    }
    if (std::find(levels.begin(), levels.end(), decode_level) == levels.end())
        levels.push_back(decode_level);
    std::sort(levels.begin(), levels.end());

    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::fprintf(stderr, "no files in %s\n", dir.c_str());
        return 1;
    }

    const std::string vok = archiver_path();
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("vok-bench-lz-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);

    vok::MemorySource src;
    MemSink sink;
    vok::Decompressor dec(src, sink, vok::kSystemBlocks);
    if (!dec.init()) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    long long encoder_peak = 0;

    std::printf("corpus: %s\nfilters: %s\ndecode: our -m%d stream vs zlib -9 stream, MB/s of output per CPU second\n\n",
                dir.c_str(), filters ? "on" : "off", decode_level);
    std::printf("%-28s %10s | %8s %8s %5s | %10s %10s | %5s %5s", "file", "size", "dec", "inflate", "x",
                "zlib-9", "xz-6", "z6/s", "z9/s");
    for (int l : levels) std::printf("   -m%d size  MB/s", l);
    std::printf("\n");

    std::vector<Row> rows;
    for (const auto& name : names) {
        Row r;
        r.name = name;
        auto data = read_file(dir + "/" + name);
        r.size = data.size();
        std::vector<uint8_t> out(data.size() + 1);

        // zlib level 9 and its inflate speed.
        uLongf zlen = compressBound(uLong(data.size()));
        std::vector<uint8_t> z(zlen);
        double tz = cpu_now();
        compress2(z.data(), &zlen, data.data(), uLong(data.size()), 9);
        r.zlib9_seconds = cpu_now() - tz;
        z.resize(zlen);
        {
            uLongf z6len = compressBound(uLong(data.size()));
            std::vector<uint8_t> z6(z6len);
            tz = cpu_now();
            compress2(z6.data(), &z6len, data.data(), uLong(data.size()), 6);
            r.zlib6_seconds = cpu_now() - tz;
        }
        r.zlib9 = zlen;
        r.zlib_dec = best_mbps(data.size(), budget, [&] {
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, z.data(), uLong(z.size()));
        });

        // xz preset 6.
        std::vector<uint8_t> x(lzma_stream_buffer_bound(data.size()));
        size_t xpos = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), x.data(),
                                &xpos, x.size());
        r.xz6 = xpos;

        std::vector<uint8_t> decode_stream;
        for (int l : levels) {
            std::vector<uint8_t> packed;
            long long live0 = g_live.load();
            g_peak = live0;
            double t0 = cpu_now();
            {
                vok::LzEncoder enc({l, filters});
                enc.encode(data.data(), data.size(), false, packed);
            }
            r.enc_seconds[l] = cpu_now() - t0;
            encoder_peak = std::max(encoder_peak, g_peak.load() - live0 - (long long)packed.capacity());
            r.ours[l] = packed.size();
            if (l == decode_level) decode_stream = std::move(packed);
        }
        // Our decoder on our stream; check the result once.
        auto decode_once = [&] {
            src.reset(decode_stream.data(), decode_stream.size());
            sink.out = out.data();
            sink.pos = 0;
            dec.set_expected_size(int64_t(data.size()));
            dec.run(vok::lz::kVersion29, false);
        };
        decode_once();
        if (sink.pos != data.size() || std::memcmp(out.data(), data.data(), data.size()) != 0) {
            std::fprintf(stderr, "%s: round trip FAILED\n", name.c_str());
            return 1;
        }
        r.ours_dec = best_mbps(data.size(), budget, decode_once);

        // The whole extraction of an archive that the archiver wrote.
        std::string archive = (scratch / "bench.vok").string();
        std::filesystem::remove(archive);
        std::string cmd = "cd " + shell_quote(dir) + " && " + shell_quote(vok) + " a -m3 " + shell_quote(archive) + " " +
                          shell_quote(name) + " > /dev/null";
        std::string extracted = (scratch / "out").string();
        if (std::system(cmd.c_str()) != 0 || !extract_once(archive, extracted, 'T') ||
            !extract_once(archive, extracted, 'X') || read_file(extracted + "/" + name) != data) {
            std::fprintf(stderr, "%s: the archiver's archive did not extract to the file\n", name.c_str());
            return 1;
        }
        r.archive_size = size_t(std::filesystem::file_size(archive));
        r.test_mbps = best_mbps(data.size(), budget, [&] { extract_once(archive, extracted, 'T'); });
        r.extract_mbps = best_mbps(data.size(), budget, [&] { extract_once(archive, extracted, 'X'); });
        std::filesystem::remove_all(extracted);

        std::printf("%-28s %10zu | %8.1f %8.1f %5.2f | %10zu %10zu | %5.1f %5.1f", r.name.c_str(), r.size,
                    r.ours_dec, r.zlib_dec, r.ours_dec / r.zlib_dec, r.zlib9, r.xz6,
                    double(r.size) / r.zlib6_seconds / 1e6, double(r.size) / r.zlib9_seconds / 1e6);
        for (int l : levels)
            std::printf(" %10zu %5.1f", r.ours[l], double(r.size) / r.enc_seconds[l] / 1e6);
        std::printf("\n");
        std::fflush(stdout);
        rows.push_back(r);
    }

    // Totals: speeds are total bytes over total time.
    Row t;
    double ours_t = 0, zlib_t = 0;
    for (const auto& r : rows) {
        t.size += r.size;
        t.zlib9 += r.zlib9;
        t.xz6 += r.xz6;
        ours_t += double(r.size) / r.ours_dec;
        zlib_t += double(r.size) / r.zlib_dec;
        t.zlib6_seconds += r.zlib6_seconds;
        t.zlib9_seconds += r.zlib9_seconds;
        for (int l : levels) {
            t.ours[l] += r.ours[l];
            t.enc_seconds[l] += r.enc_seconds[l];
        }
    }
    std::printf("%-28s %10zu | %8.1f %8.1f %5.2f | %10zu %10zu | %5.1f %5.1f", "TOTAL", t.size,
                double(t.size) / ours_t, double(t.size) / zlib_t, zlib_t / ours_t, t.zlib9, t.xz6,
                double(t.size) / t.zlib6_seconds / 1e6, double(t.size) / t.zlib9_seconds / 1e6);
    for (int l : levels) std::printf(" %10zu %5.1f", t.ours[l], double(t.size) / t.enc_seconds[l] / 1e6);
    std::printf("\n\nsize relative to zlib -9 / xz -6:");
    for (int l : levels)
        std::printf("  -m%d %.3f / %.3f", l, double(t.ours[l]) / double(t.zlib9),
                    double(t.ours[l]) / double(t.xz6));
    std::printf("\npeak memory: encoder %.1f MiB (largest over levels and files, heap via operator new), "
                "decoder %.1f MiB (window + input buffer, fixed)\n",
                double(encoder_peak) / 1048576.0,
                double(vok::lz::kWindowSize + vok::BitReader::kBufferSize + vok::BitReader::kSlack) /
                    1048576.0);

    // The whole extraction, per file and in total, against zlib's inflate
    // from the table above (the same run).
    std::printf("\nwhole extraction (archive by `%s a -m3`), MB/s of output per CPU second; "
                "ratios to zlib inflate\n", vok.c_str());
    std::printf("%-28s %10s %10s | %8s %8s %8s | %6s %6s\n", "file", "size", "archive", "vok t", "vok x",
                "inflate", "t/zlib", "x/zlib");
    double test_t = 0, extract_t = 0;
    size_t archives = 0;
    for (const auto& r : rows) {
        std::printf("%-28s %10zu %10zu | %8.1f %8.1f %8.1f | %6.2f %6.2f\n", r.name.c_str(), r.size, r.archive_size,
                    r.test_mbps, r.extract_mbps, r.zlib_dec, r.test_mbps / r.zlib_dec, r.extract_mbps / r.zlib_dec);
        test_t += double(r.size) / r.test_mbps;
        extract_t += double(r.size) / r.extract_mbps;
        archives += r.archive_size;
    }
    std::printf("%-28s %10zu %10zu | %8.1f %8.1f %8.1f | %6.2f %6.2f\n", "TOTAL", t.size, archives,
                double(t.size) / test_t, double(t.size) / extract_t, double(t.size) / zlib_t, zlib_t / test_t,
                zlib_t / extract_t);
    std::filesystem::remove_all(scratch);

    // Summary rows (area, row, ours, peer, ratio) for bench/run-all.sh.
    const char* area = "LZ decode, MB/s of output per CPU second (peer: zlib inflate of its level-9 stream)";
    for (const auto& r : rows)
        std::printf("RESULT\t%s\t%s, vok t\t%.1f\t%.1f\t%.2f\n", area, r.name.c_str(), r.test_mbps, r.zlib_dec,
                    r.test_mbps / r.zlib_dec);
    std::printf("RESULT\t%s\tcorpus (%zu files), vok t\t%.1f\t%.1f\t%.2f\n", area, rows.size(),
                double(t.size) / test_t, double(t.size) / zlib_t, zlib_t / test_t);
    std::printf("RESULT\t%s\tcorpus, vok x (writing the files)\t%.1f\t%.1f\t%.2f\n", area,
                double(t.size) / extract_t, double(t.size) / zlib_t, zlib_t / extract_t);
    std::printf("RESULT\t%s\tcorpus, decoder alone (memory to memory)\t%.1f\t%.1f\t%.2f\n", area,
                double(t.size) / ours_t, double(t.size) / zlib_t, zlib_t / ours_t);
    const char* sizes = "LZ size, bytes (peer: zlib level 9)";
    for (int l : levels)
        std::printf("RESULT\t%s\tcorpus, -m%d\t%zu\t%zu\t%.3f\n", sizes, l, t.ours[l], t.zlib9,
                    double(t.ours[l]) / double(t.zlib9));
    std::printf("RESULT\t%s\tcorpus, -m%d vs xz preset 6\t%zu\t%zu\t%.3f\n", sizes, levels.back(),
                t.ours[levels.back()], t.xz6, double(t.ours[levels.back()]) / double(t.xz6));
    return 0;
}
