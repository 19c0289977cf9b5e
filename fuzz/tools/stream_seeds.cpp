// Writes the raw-stream seeds of the decoder targets (fuzz/make-seeds.sh
// calls it): LZ and PPM streams as our encoders write them, filter programs
// and filter records, encoded name fields. Each file is laid out as its
// target reads its input (the targets' comments describe the layouts).
//   stream_seeds OUTDIR    writes OUTDIR/<target>/<name>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/filter_record.h"
#include "pack/lz_encoder.h"
#include "pack/name_encoder.h"
#include "pack/ppm_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string out_dir;

void put(const char* target, const std::string& name, const Bytes& bytes) {
    std::string dir = out_dir + "/" + target;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Samples: prose with repeats, a table of numbers, and bytes with long runs.
Bytes sample(int kind, size_t n) {
    static const char kWords[] = "the block reader walks every header and the decoder fills the window ";
    Bytes b;
    uint32_t x = 12345u + uint32_t(kind);
    while (b.size() < n) {
        x = x * 1103515245u + 12345u;
        switch (kind) {
            case 0: b.push_back(uint8_t(kWords[(b.size() + (x >> 28)) % (sizeof kWords - 1)])); break;
            case 1: {
                char line[32];
                int len = std::snprintf(line, sizeof line, "%u;%u\n", unsigned(b.size()), unsigned(x >> 20));
                b.insert(b.end(), line, line + len);
                break;
            }
            default: b.insert(b.end(), size_t(1 + (x >> 29)), uint8_t(x >> 24)); break;
        }
    }
    b.resize(n);
    return b;
}

Bytes with_prefix(std::initializer_list<uint8_t> prefix, const Bytes& rest) {
    Bytes b(prefix);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

void lz_streams() {
    for (int level = 1; level <= 5; level++)
        for (int kind = 0; kind < 3; kind++) {
            Bytes data = sample(kind, 3000), packed;
            vok::LzEncoder enc(vok::EncodeOptions{level, true});
            enc.encode(data.data(), data.size(), false, packed);
            // Mode: the file size limit (in 4 KiB) covers the data; version 29.
            put("fuzz_lz_decode", "lz-m" + std::to_string(level) + "-" + std::to_string(kind), with_prefix({1}, packed));
            // The raw data for the round trip: level byte, split byte, data.
            put("fuzz_lz_roundtrip", "data-m" + std::to_string(level) + "-" + std::to_string(kind),
                with_prefix({uint8_t(level - 1), uint8_t(37 * kind + 11)}, Bytes(data.begin(), data.begin() + 1500)));
        }
    // Two solid files: the second half of the input continues the first.
    Bytes a = sample(0, 2000), b = sample(0, 2500), pa, pb;
    vok::LzEncoder enc(vok::EncodeOptions{3, true});
    enc.encode(a.data(), a.size(), false, pa);
    enc.encode(b.data(), b.size(), true, pb);
    size_t half = pa.size() > pb.size() ? pa.size() : pb.size();
    pa.resize(half);
    pb.resize(half);
    Bytes solid{uint8_t(0x80 | 1)};
    solid.insert(solid.end(), pa.begin(), pa.end());
    solid.insert(solid.end(), pb.begin(), pb.end());
    put("fuzz_lz_decode", "lz-solid-pair", solid);
}

void ppm_streams() {
    const int orders[] = {2, 4, 8, 22, 64};
    for (int order : orders)
        for (int kind = 0; kind < 3; kind++) {
            Bytes data = sample(kind, 2000), packed;
            if (!vok::ppm_encode(data.data(), data.size(), order, 1, packed)) continue;
            std::string tag = std::to_string(order) + "-" + std::to_string(kind);
            // The PPM target: memory byte (1 MiB), then the block.
            put("fuzz_ppm", "ppm-o" + tag, with_prefix({0}, packed));
            put("fuzz_ppm_roundtrip", "data-o" + tag,
                with_prefix({uint8_t(order - 2)}, Bytes(data.begin(), data.begin() + 1000)));
        }
}

void filter_seeds() {
    for (int f = vok::kFilterX86Call; f <= vok::kFilterCapitalRestore; f++) {
        auto filter = static_cast<vok::StandardFilter>(f);
        vok::BuiltFilterProgram built = vok::build_filter_program(filter);
        const Bytes& fitted = vok::standard_filter_program(filter);
        // Length 0x400 (bytes 0 and 1), R0 = 3, R1 = 1, the built-in routine
        // f (f - 1), then the program.
        uint8_t r = uint8_t(f - 1);
        if (built.ok) put("fuzz_filter_vm", "program-" + std::to_string(f), with_prefix({0x04, 0x00, 3, 1, r}, built.bytes));
        if (fitted.empty()) continue;
        put("fuzz_filter_vm", "fitted-" + std::to_string(f), with_prefix({0x04, 0x00, 3, 1, r}, fitted));

        // Records: a new program, then the same program again (remembered
        // length), each followed by output that reaches the blocks.
        vok::FilterRecordWriter w;
        uint32_t regs[7] = {3, 1, 0, 0, 0, 0, 0};
        Bytes seq;
        for (int i = 0; i < 2; i++) {
            vok::FilterRecordBytes r = w.make(fitted, 16 + 8u * i, 0x800, i ? 0 : 0x03, regs);
            if (r.body.size() > 255) break;
            seq.push_back(r.flags);
            seq.push_back(uint8_t(r.body.size()));
            seq.insert(seq.end(), r.body.begin(), r.body.end());
            seq.push_back(0x02);  // produce 0x200 * 4 bytes
            seq.push_back(0x00);
        }
        if (!seq.empty()) put("fuzz_filter_record", "records-" + std::to_string(f), seq);
    }
}

void name_seeds() {
    const char* names[] = {"plain/ascii.txt", "dir/caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt",
                           "mixed \xCE\xB1\xCE\xB2\xCE\xB3 abc \xF0\x9F\x98\x80.bin"};
    int i = 0;
    for (const char* n : names) {
        for (vok::NameForm form : {vok::NameForm::Encoded, vok::NameForm::Utf8}) {
            bool unicode = false;
            Bytes field = vok::make_name_field(n, form, unicode);
            put("fuzz_name_decoder", "name-" + std::to_string(i++), field);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stream_seeds OUTDIR\n");
        return 2;
    }
    out_dir = argv[1];
    mkdir(out_dir.c_str(), 0755);
    lz_streams();
    ppm_streams();
    filter_seeds();
    name_seeds();
    return 0;
}
