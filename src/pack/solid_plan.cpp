// Order and coders of a solid stream.
#include "pack/solid_plan.h"

#include <algorithm>

#include "pack/lz_encoder.h"

namespace vok {

namespace {

std::string fold(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The part after the last "\" of an archive name.
std::string base_name(const std::string& name) {
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string extension_key(const std::string& name) {
    std::string base = base_name(name);
    size_t dot = base.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) return std::string();
    std::string ext = fold(base.substr(dot + 1));
    // Programs and libraries of every system share their code, their
    // libraries' names and their tables: one run, ordered by name, keeps a
    // program beside the libraries of its family.
    static const char* const kCode[] = {"exe", "dll", "sys", "ocx", "cpl", "scr", "drv", "efi",
                                        "elf", "so",  "o",   "a",   "lib", "obj", "bin"};
    for (const char* c : kCode)
        if (ext == c) return "\x01code";
    return ext;
}

std::vector<size_t> solid_order(const std::vector<std::string>& names) {
    struct Key {
        std::string ext, base, full;
    };
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (const auto& n : names) keys.push_back({extension_key(n), fold(base_name(n)), n});
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.ext != y.ext) return x.ext < y.ext;
        if (x.base != y.base) return x.base < y.base;
        return x.full < y.full;
    });
    return order;
}

std::vector<SampleSpan> sample_spans(const std::vector<uint64_t>& sizes, uint64_t budget, unsigned pieces) {
    std::vector<SampleSpan> spans;
    uint64_t total = 0;
    for (uint64_t s : sizes) total += s;
    if (total <= budget || pieces < 2) {
        uint64_t left = budget;
        for (size_t i = 0; i < sizes.size() && left > 0; i++) {
            uint64_t n = std::min(sizes[i], left);
            if (n) spans.push_back({i, 0, n});
            left -= n;
        }
        return spans;
    }
    uint64_t piece = budget / pieces;
    size_t file = 0;
    uint64_t file_start = 0;  // of `file` in the run's bytes
    for (unsigned k = 0; k < pieces; k++) {
        uint64_t at = (total - piece) * k / (pieces - 1);
        while (file_start + sizes[file] <= at) file_start += sizes[file++];
        uint64_t offset = at - file_start;
        uint64_t n = std::min(piece, sizes[file] - offset);
        spans.push_back({file, offset, n});
    }
    return spans;
}

size_t split_stream(const std::vector<Coder>& coder, const std::vector<bool>& run_start,
                    const std::vector<uint64_t>& sizes, uint64_t min_lz_bytes) {
    uint64_t total = 0;
    for (size_t i = 0; i < coder.size(); i++)
        if (coder[i] == Coder::kLz) total += sizes[i];
    size_t best = coder.size();
    if (total < 2 * min_lz_bytes) return best;
    uint64_t before = 0, best_gap = UINT64_MAX;
    bool seen_coded = false;
    for (size_t i = 0; i < coder.size(); i++) {
        if (coder[i] == Coder::kStore) continue;
        bool allowed = seen_coded && (coder[i] == Coder::kLz || run_start[i]);
        uint64_t gap = before * 2 > total ? before * 2 - total : total - before * 2;
        if (allowed && gap < best_gap) {
            best_gap = gap;
            best = i;
        }
        seen_coded = true;
        if (coder[i] == Coder::kLz) before += sizes[i];
    }
    return best;
}

CoderTrial try_coders(const uint8_t* sample, size_t n, int level, bool try_model, const PpmOptions& ppm) {
    CoderTrial t;
    t.input = n;
    EncodeOptions lz_options;
    lz_options.level = level;
    LzEncoder lz(lz_options);
    std::vector<uint8_t> out;
    lz.encode(sample, n, false, out);
    t.lz = out.size();
    if (!try_model) return t;
    for (int order : kPpmAutoOrders) {
        if (ppm.order != 0) order = ppm.order;
        out.clear();
        PpmEncoder model(order, ppm_memory_for(n, order, ppm.mem_mb));
        if (model.encode(sample, n, out) && (t.model == 0 || out.size() < t.model)) {
            t.model = out.size();
            t.model_order = model.order();
        }
        if (ppm.order != 0) break;
    }
    return t;
}

Coder coder_of(const CoderTrial& t) {
    size_t best = t.lz;
    Coder coder = Coder::kLz;
    if (t.model != 0 && t.model * 1000 < best * (1000 - kModelMarginPermille)) {
        best = t.model;
        coder = Coder::kModel;
    }
    if (!worth_coding(best, t.input)) return Coder::kStore;
    return coder;
}

}  // namespace vok
