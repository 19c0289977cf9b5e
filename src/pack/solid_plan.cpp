// Order and coders of a solid stream.
#include "pack/solid_plan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "pack/filter_encoder.h"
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

ContentSketch sketch_of(const uint8_t* data, size_t n) {
    ContentSketch s;
    if (n < 8) return s;
    // A max-heap of the smallest hashes seen; a hash at or above its top is
    // passed over at once, which is nearly every hash of a long file.
    std::vector<uint32_t>& heap = s.low;
    heap.reserve(kSketchSize + 1);
    for (size_t i = 0; i + 8 <= n; i++) {
        uint64_t v;
        std::memcpy(&v, data + i, 8);
        uint32_t h = uint32_t((v * 0x9E3779B97F4A7C15ull) >> 32);
        if (heap.size() == kSketchSize && h >= heap.front()) continue;
        if (std::find(heap.begin(), heap.end(), h) != heap.end()) continue;
        heap.push_back(h);
        std::push_heap(heap.begin(), heap.end());
        if (heap.size() > kSketchSize) {
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
        }
    }
    std::sort(heap.begin(), heap.end());
    return s;
}

double resemblance(const ContentSketch& a, const ContentSketch& b) {
    if (a.low.empty() || b.low.empty()) return 0;
    // Walk the union in ascending order up to kSketchSize values.
    size_t i = 0, j = 0, taken = 0, shared = 0;
    while (taken < kSketchSize && (i < a.low.size() || j < b.low.size())) {
        if (j == b.low.size() || (i < a.low.size() && a.low[i] < b.low[j])) {
            i++;
        } else if (i == a.low.size() || b.low[j] < a.low[i]) {
            j++;
        } else {
            shared++;
            i++;
            j++;
        }
        taken++;
    }
    return taken ? double(shared) / double(taken) : 0;
}

std::vector<size_t> resemblance_chain(const std::vector<ContentSketch>& sketches, const std::vector<uint64_t>& sizes) {
    const size_t n = sketches.size();
    std::vector<size_t> chain;
    if (n == 0) return chain;
    // Resemblance below kNoise (a few shared hashes of 256: runs of zeros,
    // padding) says nothing and counts as none.
    constexpr double kNoise = 0.01;
    std::vector<double> r(n * n, 0);
    for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++) {
            double v = resemblance(sketches[a], sketches[b]);
            r[a * n + b] = r[b * n + a] = v < kNoise ? 0 : v;
        }
    // From each start in turn, the most resembling remaining file next (the
    // earliest by name among equals); the chain with the largest sum of
    // resemblance between neighbours wins, the earliest start among equals,
    // so that with nothing in common the name order stays.
    double best_sum = -1;
    std::vector<bool> placed(n);
    std::vector<size_t> path;
    for (size_t start = 0; start < n; start++) {
        std::fill(placed.begin(), placed.end(), false);
        path.assign(1, start);
        placed[start] = true;
        double sum = 0;
        for (size_t at = start; path.size() < n;) {
            size_t next = n;
            double most = -1;
            for (size_t k = 0; k < n; k++) {
                if (!placed[k] && r[at * n + k] > most) {
                    most = r[at * n + k];
                    next = k;
                }
            }
            sum += most;
            placed[next] = true;
            path.push_back(next);
            at = next;
        }
        if (sum > best_sum) {
            best_sum = sum;
            chain = path;
        }
    }
    // Of two files that share content, the smaller goes first: the larger
    // one then finds all of it within the window, where the smaller one
    // would see only the end of the larger. The chain runs the way more of
    // its resemblance goes from smaller to larger.
    double uphill = 0;
    for (size_t i = 0; i + 1 < n && sizes.size() == n; i++) {
        double v = r[chain[i] * n + chain[i + 1]];
        if (sizes[chain[i]] < sizes[chain[i + 1]]) uphill += v;
        if (sizes[chain[i]] > sizes[chain[i + 1]]) uphill -= v;
    }
    if (uphill < 0) std::reverse(chain.begin(), chain.end());
    return chain;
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

size_t lz_sample_size(const uint8_t* sample, size_t n, int level) {
    LzEncoder lz(EncodeOptions{level, false});
    std::vector<uint8_t> out;
    lz.encode(sample, n, false, out);
    return out.size();
}

CoderTrial try_coders(const uint8_t* sample, const uint8_t* lz_sample, size_t n, int level, bool try_model,
                      const PpmOptions& ppm) {
    CoderTrial t;
    t.input = n;
    t.lz = lz_sample_size(lz_sample, n, level);
    if (!try_model) return t;
    std::vector<uint8_t> out;
    // Where the filters changed the sample, the model tries the filtered
    // bytes alone: what the filters gain on code, sound and pictures is the
    // model's gain too.
    const bool filtered = std::memcmp(sample, lz_sample, n) != 0;
    for (int order : kPpmAutoOrders) {
        if (ppm.order != 0) order = ppm.order;
        out.clear();
        PpmEncoder model(order, ppm_memory_for(n, order, ppm.mem_mb));
        if (model.encode(filtered ? lz_sample : sample, n, out) && (t.model == 0 || out.size() < t.model)) {
            t.model = out.size();
            t.model_order = model.order();
            t.model_filtered = filtered;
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

bool close_call(const CoderTrial& t) {
    if (t.model == 0 || t.lz == 0) return false;
    size_t small = std::min(t.model, t.lz), large = std::max(t.model, t.lz);
    return (large - small) * 1000 <= large * kCloseCallPermille;
}

CoderInput::CoderInput(const std::vector<uint8_t>& file, bool filtered) : data(file.data()) {
    if (filtered) blocks = apply_planned_filters(file.data(), file.size(), copy);
    if (!copy.empty()) data = copy.data();
}

bool code_model_file(PpmEncoder& model, const std::vector<uint8_t>& file, bool filtered, std::vector<uint8_t>& body) {
    CoderInput in(file, filtered);
    auto code = [&] {
        body.clear();
        return in.blocks.empty() ? model.encode(file.data(), file.size(), body)
                                 : model.encode_filtered(in.data, file.size(), in.blocks, body);
    };
    return code() || code();
}

ModelRun code_model_run(size_t count, const RunFiles& files, int order, int mem_mb, bool filtered) {
    // Both orders go through the files together, so each file is read once.
    std::vector<int> orders;
    if (order != 0) orders.push_back(order);
    else orders.assign(std::begin(kPpmAutoOrders), std::end(kPpmAutoOrders));
    std::vector<std::unique_ptr<PpmEncoder>> models;
    std::vector<ModelRun> runs(orders.size());
    for (size_t k = 0; k < orders.size(); k++) {
        models.push_back(std::make_unique<PpmEncoder>(orders[k], mem_mb));
        runs[k].ok = true;
        runs[k].order = orders[k];
        runs[k].filtered = filtered;
    }
    for (size_t i = 0; i < count; i++) {
        std::vector<uint8_t> file = files(i);
        for (size_t k = 0; k < orders.size(); k++) {
            if (!runs[k].ok) continue;
            runs[k].bodies.emplace_back();
            runs[k].ok = code_model_file(*models[k], file, filtered, runs[k].bodies.back());
            runs[k].bytes += runs[k].bodies.back().size();
            if (!runs[k].ok) {
                runs[k].bodies.clear();
                models[k].reset();
            }
        }
    }
    ModelRun best;
    for (ModelRun& r : runs) keep_smaller(best, std::move(r));
    return best;
}

bool keep_smaller(ModelRun& best, ModelRun&& candidate) {
    if (!candidate.ok || (best.ok && candidate.bytes >= best.bytes)) return false;
    best = std::move(candidate);
    return true;
}

size_t lz_run_size(size_t count, const RunFiles& files, int level, bool filters) {
    LzEncoder lz(EncodeOptions{level, filters});
    size_t bytes = 0;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; i++) {
        std::vector<uint8_t> file = files(i);
        out.clear();
        lz.encode(file.data(), file.size(), i > 0, out);
        bytes += out.size();
    }
    return bytes;
}

Coder whole_run_choice(size_t lz, const ModelRun& model, uint64_t input) {
    size_t best = lz;
    Coder coder = Coder::kLz;
    if (model.ok && model.bytes < lz) {
        best = model.bytes;
        coder = Coder::kModel;
    }
    if (!worth_coding(best, size_t(input))) return Coder::kStore;
    return coder;
}

}  // namespace vok
