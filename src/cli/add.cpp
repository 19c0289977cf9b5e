// vok a: collects the paths (folders recursively, relative paths kept) and
// writes them with their times and attributes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/exit_status.h"
#include "archive/format.h"
#include "cli/commands.h"
#include "crypt/crc32.h"
#include "fsys/dir_scan.h"
#include "fsys/file_time.h"
#include "os/os_console.h"
#include "os/os_fs.h"
#include "pack/archive_writer.h"
#include "pack/crypt_writer.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ordered_work.h"
#include "pack/ppm_encoder.h"
#include "pack/solid_plan.h"
#include "pack/stream_blocks.h"

namespace vok {
namespace fs = std::filesystem;
namespace {

struct Item {
    fs::path path;         // on disk
    std::string name;      // in the archive, "\" separators
    bool directory = false;
    bool new_group = false;  // solid: shares little with the file of its kind before it
};

std::string archive_name_of(const fs::path& rel) {
    std::string s = rel.generic_u8string().empty() ? std::string() : std::string(
        reinterpret_cast<const char*>(rel.generic_u8string().c_str()));
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

void collect(const fs::path& p, const fs::path& base, std::vector<Item>& out, int& errors) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    if (ec) {
        std::fprintf(stderr, "vok: cannot read %s: %s\n", p.string().c_str(), ec.message().c_str());
        errors++;
        return;
    }
    fs::path rel = base.empty() ? p.filename() : base / p.filename();
    if (fs::is_directory(st)) {
        if (!rel.empty() && rel != ".") out.push_back({p, archive_name_of(rel), true});
        std::vector<fs::path> children;
        for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            children.push_back(it->path());
        if (ec) {
            std::fprintf(stderr, "vok: cannot list %s: %s\n", p.string().c_str(), ec.message().c_str());
            errors++;
        }
        std::sort(children.begin(), children.end());
        for (const auto& c : children) collect(c, rel == "." ? fs::path() : rel, out, errors);
    } else if (fs::is_regular_file(st)) {
        out.push_back({p, archive_name_of(rel), false});
    } else {
        // Links, devices, sockets and pipes are not archived (a link is never
        // followed out of the tree); the archive is made without them.
        std::fprintf(stderr, "vok: skipping %s: not a file or folder\n", p.string().c_str());
        errors++;
    }
}

// Attributes and times of a file as the system reports them: DOS/Windows
// attribute bits (read-only from the write bits on POSIX) and the local
// modification time with its odd second and the part below one second.
struct SourceFacts {
    uint32_t attributes = 0;
    WriterTime mtime;
};

SourceFacts facts_of(const fs::path& p, bool directory) {
    SourceFacts f;
    f.attributes = directory ? fmt::kAttrDirectory : fmt::kAttrArchive;
    FoundFile ff;
    std::u16string wide = p.u16string();
    if (!find_one(p.string().c_str(), wide.c_str(), &ff)) return f;
    f.attributes = ff.attributes;
    const CalendarTime& c = ff.mtime;
    if (c.year < 1980) return f;  // DOS times start in 1980
    f.mtime.set = true;
    f.mtime.dos = to_dos(c);
    f.mtime.plus_second = (c.second & 1) != 0;
    f.mtime.fraction = static_cast<uint32_t>(c.remainder);
    return f;
}

class Progress {
public:
    explicit Progress(uint64_t total) : total_(total), on_(os::stdout_is_terminal()) {}
    void add(uint64_t n) {
        done_ += n;
        if (!on_ || total_ == 0) return;
        int pct = static_cast<int>(done_ * 100 / total_);
        if (pct != last_) {
            last_ = pct;
            std::fprintf(stderr, "\r%3d%%", pct);
            std::fflush(stderr);
        }
    }
    ~Progress() {
        if (on_ && last_ >= 0) std::fputs("\r    \r", stderr);
    }

private:
    uint64_t total_, done_ = 0;
    int last_ = -1;
    bool on_;
};

}  // namespace

namespace {

// A file's data as the coders see it: read once, so every coder of a solid
// stream sees the same bytes even if the file changes meanwhile.
struct FileData {
    std::vector<uint8_t> bytes;
    bool short_read = false;
};

std::shared_ptr<const FileData> read_file(const fs::path& path, uint64_t size) {
    auto d = std::make_shared<FileData>();
    d->bytes.resize(static_cast<size_t>(size));
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    size_t got = f ? std::fread(d->bytes.data(), 1, d->bytes.size(), f) : 0;
    if (f) std::fclose(f);
    if (got != d->bytes.size()) {
        d->short_read = true;
        d->bytes.resize(got);
    }
    return d;
}

// Within each run of files of one kind (in name order), files that share
// their content are put side by side (resemblance_chain), where the run is
// larger than the decoder's window. A file that shares little with the one
// before it in the chain starts a group of its own, which takes its own coder
// (two builds of one library among other programs, say), when it is large
// enough for that choice to matter: a short file stays with the run before
// it, whose statistics still serve it.
constexpr double kGroupResemblance = 0.05;
constexpr uint64_t kGroupMinBytes = uint64_t(1) << 20;

void chain_resembling_files(std::vector<Item>& files) {
    constexpr uint64_t kWindow = uint64_t(4) << 20;
    for (size_t first = 0; first < files.size();) {
        std::string key = extension_key(files[first].name);
        size_t last = first + 1;
        while (last < files.size() && extension_key(files[last].name) == key) last++;
        std::vector<uint64_t> sizes;
        uint64_t bytes = 0;
        for (size_t i = first; i < last; i++) {
            std::error_code ec;
            uint64_t n = fs::file_size(files[i].path, ec);
            sizes.push_back(ec ? 0 : n);
            bytes += sizes.back();
        }
        if (last - first > 2 && last - first <= kMaxChainedFiles && bytes > kWindow) {
            std::vector<ContentSketch> sketches;
            for (size_t i = first; i < last; i++) {
                std::shared_ptr<const FileData> d = read_file(files[i].path, sizes[i - first]);
                sketches.push_back(sketch_of(d->bytes.data(), d->bytes.size()));
            }
            std::vector<Item> run;
            std::vector<size_t> chain = resemblance_chain(sketches, sizes);
            for (size_t j = 0; j < chain.size(); j++) {
                run.push_back(std::move(files[first + chain[j]]));
                run.back().new_group = j > 0 && sizes[chain[j]] >= kGroupMinBytes &&
                                       resemblance(sketches[chain[j - 1]], sketches[chain[j]]) < kGroupResemblance;
            }
            std::move(run.begin(), run.end(), files.begin() + long(first));
        }
        first = last;
    }
}

// One file coded for the archive, waiting to be written in its turn.
struct Packed {
    bool coded = false;          // false: the file goes in stored, streamed by the writer
    std::vector<uint8_t> body;   // the coded data, or the data itself when it is stored
    uint8_t method = fmt::kMethodStored;
    bool solid = false;
    uint64_t size = 0;
    uint32_t crc = 0;            // of the data, finished
    bool short_read = false;
    const char* failure = nullptr;  // the file cannot be coded: the archive fails
    size_t held_bytes() const { return body.capacity(); }
};

void take_data(Packed& p, const FileData& d) {
    p.size = d.bytes.size();
    p.crc = ~crc32_update(0xFFFFFFFFu, d.bytes.data(), d.bytes.size());
    p.short_read = d.short_read;
}

// Files whose data goes through a coder (the others are streamed stored).
bool is_coded(const Item& it, uint64_t size, int level) { return !it.directory && level > 0 && size > 0; }

// Non-solid: each file on its own, by any worker. A file that does not
// shrink by a margin (worth_coding) is stored.
// The sample on which -m4/-m5 choose the coder of a file of its own.
constexpr size_t kAloneSample = size_t(1) << 20;

// -m4/-m5: codes the file with the context model into `packed` where the
// model beats LZ on its first kAloneSample bytes; false for LZ (or when the
// model cannot code the file). Where the filters change that sample, the
// model tries the filtered file (with its records) alone: what the filters
// gain on code, sound and pictures is the model's gain too, and the file as
// it is only won where they changed little (measured on the corpus: the
// filtered file won every time, and trying both cost a third of such a
// file's time). The trial is the first block of the model's coding of the
// whole file (a block of the race between its orders), so the winner goes
// on from there instead of coding the sample again; a filtered file keeps
// the order that won the sample.
bool code_with_model_if_better(const CliOptions& opt, const std::vector<uint8_t>& d, std::vector<uint8_t>& packed) {
    const CoderInput in(d, opt.filters);
    const size_t m = std::min(d.size(), kAloneSample);
    const bool filtered = in.data != d.data() && std::memcmp(d.data(), in.data, m) != 0;
    const size_t lz_size = lz_sample_size(in.data, m, opt.level);
    PpmRace race(filtered ? in.data : d.data(), d.size(), opt.ppm_mem_mb, opt.ppm_order,
                 filtered ? &in.blocks : nullptr);
    race.step();
    int order = 0;
    size_t best = race.best_size(&order);
    if (best == 0 || best >= lz_size) return false;
    if (filtered && !race.keep_only(order)) return false;
    return race.finish(packed);
}

Packed pack_alone(const CliOptions& opt, const Item& it, uint64_t size, LzEncoder& lz) {
    Packed p;
    std::shared_ptr<const FileData> data = read_file(it.path, size);
    const std::vector<uint8_t>& d = data->bytes;
    take_data(p, *data);
    p.coded = true;
    if (d.empty()) return p;
    std::vector<uint8_t> packed;
    // The context model: always with -mc; with -m4/-m5 where it beats LZ on
    // a sample.
    bool coded = false;
    if (opt.ppm) coded = ppm_encode(d.data(), d.size(), PpmOptions{opt.ppm_order, opt.ppm_mem_mb}, packed);
    else if (opt.level >= 4) coded = code_with_model_if_better(opt, d, packed);
    if (!coded) {
        packed.clear();
        lz.encode(d.data(), d.size(), false, packed);
    }
    if (worth_coding(packed.size(), d.size())) {
        p.body = std::move(packed);
        p.method = static_cast<uint8_t>(fmt::kMethodStored + opt.level);
    } else {
        p.body = d;
    }
    return p;
}

// The plan of a solid stream: the coder of every item (kStore for folders,
// empty files and files that do not compress, which stay out of the stream).
// Runs of files of one kind (extension_key) share a coder, chosen on a
// sample spread over the run; the trials run on every thread. A run of the
// model starts a new model, of the order its trial chose: what the model
// learnt from one kind of data (compressed images, say) only gets in the way
// of the next.
constexpr size_t kTrialSample = size_t(1) << 19;
constexpr unsigned kTrialPieces = 8;
// The long order can run out of model memory on long runs, which a sample
// cannot show: the trial tries it on runs of at most 1/16 of the model
// memory; on a run longer than the sample both orders code the whole run
// once the trial has chosen the model (code_model_run), and that coding is
// the stream's: it is kept and written.
constexpr unsigned kLongOrderMemoryShare = 16;

struct SolidStep {
    Coder coder = Coder::kStore;
    int order = 0;         // model files: the model's order
    bool restart = false;  // the first file of a run (a model starts anew there)
    bool filtered = false;  // model files: coded with their filters applied
};


// A model file the planner coded already, and the data it coded (the stream
// must hold the same bytes: a file changed since fails the archive).
struct PreCoded {
    bool set = false;
    std::vector<uint8_t> body;
    uint64_t size = 0;
    uint32_t crc = 0;
};

// `precoded` receives the model files the planner coded already.
std::vector<SolidStep> plan_solid(const CliOptions& opt, const std::vector<Item>& items,
                                  const std::vector<uint64_t>& sizes, unsigned threads,
                                  std::vector<PreCoded>& precoded) {
    precoded.assign(items.size(), {});
    std::vector<SolidStep> plan(items.size());
    std::vector<std::pair<size_t, size_t>> runs;  // [first, last) of the coded files of one kind
    for (size_t i = 0; i < items.size(); i++) {
        if (!is_coded(items[i], sizes[i], opt.level)) continue;
        if (!runs.empty() && runs.back().second == i && !items[i].new_group &&
            extension_key(items[runs.back().first].name) == extension_key(items[i].name))
            runs.back().second = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    // First the trials, a run at a time; then the runs whose sample cannot
    // decide are coded whole, each order of the model and LZ a task of its
    // own, so the workers share even a single long run. The workers start
    // the largest runs first, so none starts last and leaves the others
    // idle. Each run's choice is its own: the plan does not depend on this
    // order.
    struct Choice {
        Coder coder = Coder::kLz;
        int order = 0;
        bool filtered = false;
        bool whole = false;  // coded whole: by the model, and on a close call by LZ too
        bool close = false;
        size_t held_bytes() const { return 0; }
    };
    std::vector<uint64_t> run_total(runs.size(), 0);
    for (size_t r = 0; r < runs.size(); r++)
        for (size_t i = runs[r].first; i < runs[r].second; i++) run_total[r] += sizes[i];
    std::vector<Choice> choices(runs.size());
    run_ordered<Choice>(
        runs.size(), threads, [&](size_t r) { return run_total[r]; },
        [&](unsigned, size_t r) {
            Choice c;
            std::vector<uint64_t> run_sizes(sizes.begin() + long(runs[r].first), sizes.begin() + long(runs[r].second));
            const uint64_t run_bytes = run_total[r];
            PpmOptions ppm{opt.ppm_order, opt.ppm_mem_mb};
            if (ppm.order == 0 && run_bytes > (uint64_t(opt.ppm_mem_mb) << 20) / kLongOrderMemoryShare)
                ppm.order = kPpmAutoOrders[0];
            if (opt.ppm) {
                c.coder = Coder::kModel;
                c.order = ppm.order != 0 ? ppm.order : kPpmAutoOrders[0];
                return c;
            }
            // The model codes the pieces as they are, LZ as the files' filters
            // leave them; the filters are planned on whole files.
            std::vector<uint8_t> sample, lz_sample, filtered;
            size_t held = SIZE_MAX;
            std::shared_ptr<const FileData> file;
            for (const SampleSpan& span : sample_spans(run_sizes, kTrialSample, kTrialPieces)) {
                size_t i = runs[r].first + span.file;
                if (i != held) {
                    held = i;
                    file = read_file(items[i].path, sizes[i]);
                    filtered = opt.filters ? filtered_copy(file->bytes.data(), file->bytes.size())
                                           : std::vector<uint8_t>();
                }
                const std::vector<uint8_t>& raw = file->bytes;
                if (span.offset >= raw.size()) continue;
                size_t from = static_cast<size_t>(span.offset);
                size_t to = from + static_cast<size_t>(std::min<uint64_t>(span.length, raw.size() - from));
                const std::vector<uint8_t>& lz_view = filtered.empty() ? raw : filtered;
                sample.insert(sample.end(), raw.begin() + long(from), raw.begin() + long(to));
                lz_sample.insert(lz_sample.end(), lz_view.begin() + long(from), lz_view.begin() + long(to));
            }
            if (sample.empty()) return c;
            CoderTrial trial =
                try_coders(sample.data(), lz_sample.data(), sample.size(), opt.level, opt.level >= 4, ppm);
            c.coder = coder_of(trial);
            c.order = trial.model_order;
            c.filtered = trial.model_filtered;
            // A sample of pieces hides what decides between the orders on a
            // long run: the long repeats the long order follows, and whether
            // it runs out of model memory. The two orders code the whole run;
            // on a close call LZ codes it too, and the smaller coder wins.
            c.close = run_bytes > kTrialSample && close_call(trial);
            c.whole = run_bytes > kTrialSample && (c.coder == Coder::kModel || c.close);
            return c;
        },
        [&](size_t r, Choice& c) {
            choices[r] = c;
            return true;
        });

    struct WholeTask {
        size_t run;
        int order;  // of the model; 0: LZ
    };
    std::vector<WholeTask> tasks;
    for (size_t r = 0; r < runs.size(); r++) {
        if (!choices[r].whole) continue;
        if (choices[r].close) tasks.push_back({r, 0});
        if (opt.ppm_order != 0) tasks.push_back({r, opt.ppm_order});
        else
            for (int order : kPpmAutoOrders) tasks.push_back({r, order});  // the short order first: it wins ties
    }
    struct WholeResult {
        size_t lz = 0;
        ModelRun model;
        std::vector<PreCoded> read;  // the files as the model coded them
        size_t held_bytes() const {
            size_t n = 0;
            for (const auto& b : model.bodies) n += b.capacity();
            return n;
        }
    };
    std::vector<WholeResult> results(tasks.size());
    run_ordered<WholeResult>(
        tasks.size(), threads, [&](size_t t) { return run_total[tasks[t].run]; },
        [&](unsigned, size_t t) {
            const size_t first = runs[tasks[t].run].first, count = runs[tasks[t].run].second - first;
            WholeResult w;
            w.read.resize(count);
            RunFiles files = [&](size_t k) {
                std::vector<uint8_t> d = read_file(items[first + k].path, sizes[first + k])->bytes;
                w.read[k].size = d.size();
                w.read[k].crc = ~crc32_update(0xFFFFFFFFu, d.data(), d.size());
                return d;
            };
            if (tasks[t].order == 0)
                w.lz = lz_run_size(count, files, opt.level, opt.filters);
            else
                w.model = code_model_run(count, files, tasks[t].order, opt.ppm_mem_mb, choices[tasks[t].run].filtered);
            return w;
        },
        [&](size_t t, WholeResult& w) {
            results[t] = std::move(w);
            return true;
        });
    std::vector<ModelRun> model(runs.size());
    std::vector<size_t> lz(runs.size(), 0);
    std::vector<std::vector<PreCoded>> read(runs.size());
    for (size_t t = 0; t < tasks.size(); t++) {
        const size_t r = tasks[t].run;
        if (tasks[t].order == 0) {
            lz[r] = results[t].lz;
        } else if (keep_smaller(model[r], std::move(results[t].model))) {
            read[r] = std::move(results[t].read);
        }
    }
    for (size_t r = 0; r < runs.size(); r++) {
        Choice& c = choices[r];
        if (c.whole) {
            if (c.close)
                c.coder = whole_run_choice(lz[r], model[r], run_total[r]);
            else if (!model[r].ok)
                c.coder = Coder::kLz;  // no order of the model codes every file
            if (c.coder == Coder::kModel) c.order = model[r].order;
        }
        for (size_t i = runs[r].first; i < runs[r].second; i++) {
            plan[i] = {c.coder, c.order, i == runs[r].first, c.coder == Coder::kModel && c.filtered};
            if (c.whole && c.coder == Coder::kModel) {
                precoded[i] = std::move(read[r][i - runs[r].first]);
                precoded[i].set = true;
                precoded[i].body = std::move(model[r].bodies[i - runs[r].first]);
            }
        }
    }
    return plan;
}

// The files of a solid stream, each read once and kept until every coder
// that needs it (the LZ coder sees all the stream's bytes, the model only
// its own files) is done with it.
class SharedInputs {
public:
    SharedInputs(const std::vector<Item>& items, const std::vector<uint64_t>& sizes, const std::vector<SolidStep>& plan)
        : items_(items), sizes_(sizes), data_(items.size()), users_(items.size(), 0) {
        for (size_t i = 0; i < items.size(); i++)
            users_[i] = plan[i].coder == Coder::kLz ? 1 : plan[i].coder == Coder::kModel ? 2 : 0;
    }
    std::shared_ptr<const FileData> get(size_t i) {
        WorkLock lock(mu_);
        if (!data_[i]) data_[i] = read_file(items_[i].path, sizes_[i]);
        std::shared_ptr<const FileData> d = data_[i];
        if (--users_[i] == 0) data_[i].reset();
        return d;
    }

private:
    WorkMutex mu_;
    const std::vector<Item>& items_;
    const std::vector<uint64_t>& sizes_;
    std::vector<std::shared_ptr<const FileData>> data_;
    std::vector<int> users_;
};

// The coders of a solid stream: for each half of it (split_stream), an LZ
// coder and a model. The LZ coder takes its files and puts the model's files
// into its history (the decoder's window holds every byte of the stream);
// the model codes its files, its statistics carried from one to the next
// within a run (a run the planner coded whole is taken as it coded it: the
// same bytes, since every run starts a new model). Each works through the files in order, so the stream does
// not depend on how they are scheduled. Lanes: 2 * half + (0 LZ, 1 model).
class SolidCoders {
public:
    static constexpr unsigned kLanes = 4;

    SolidCoders(const CliOptions& opt, const std::vector<SolidStep>& plan, std::vector<PreCoded>& precoded,
                SharedInputs& inputs, size_t second_half)
        : opt_(opt), plan_(plan), precoded_(precoded), inputs_(inputs), second_(second_half) {
        halves_[0].first = halves_[1].first = plan.size();
        for (size_t i = plan.size(); i-- > 0;) {
            if (plan[i].coder != Coder::kStore) halves_[half_of(i)].first = i;
        }
        // Whether the next coded file of the same half is the model's.
        model_next_.assign(plan.size(), false);
        bool next_is_model = false;
        for (size_t i = plan.size(); i-- > 0;) {
            if (i + 1 == second_) next_is_model = false;
            model_next_[i] = next_is_model;
            if (plan[i].coder != Coder::kStore) next_is_model = plan[i].coder == Coder::kModel;
        }
    }
    int owner(size_t i) const {
        const SolidStep& s = plan_[i];
        if (s.coder == Coder::kStore) return -1;
        return int(2 * half_of(i)) + (s.coder == Coder::kModel ? 1 : 0);
    }

    Packed step(unsigned lane, size_t i) {
        Packed p;
        const SolidStep& step = plan_[i];
        unsigned kind = lane % 2;
        if (step.coder == Coder::kStore || half_of(i) != lane / 2 || (kind == 1 && step.coder != Coder::kModel))
            return p;
        Half& half = halves_[lane / 2];
        std::shared_ptr<const FileData> data = inputs_.get(i);
        const std::vector<uint8_t>& d = data->bytes;
        // The LZ coder belongs to the LZ lane alone: the model lane runs on
        // another thread at the same time.
        if (kind == 0 && !half.lz) half.lz = std::make_unique<LzEncoder>(EncodeOptions{opt_.level, opt_.filters});
        if (kind == 0 && step.coder == Coder::kModel) {
            // The window holds the model's files as the model coded them.
            CoderInput in(d, step.filtered);
            half.lz->append_history(in.data, d.size());
            return p;
        }
        take_data(p, *data);
        p.coded = true;
        p.solid = i != half.first;
        p.method = static_cast<uint8_t>(fmt::kMethodStored + opt_.level);
        if (kind == 0) {
            half.lz->encode(d.data(), d.size(), p.solid, p.body, model_next_[i]);
            return p;
        }
        if (precoded_[i].set) {
            // The planner's coding of the run: the file must not have changed since.
            PreCoded& pre = precoded_[i];
            if (pre.size != p.size || pre.crc != p.crc) p.failure = "cannot add a file that changed while it was read:";
            p.body = std::move(pre.body);
            pre = PreCoded();
            return p;
        }
        if (step.restart || !half.model || half.model->order() != step.order)
            half.model = std::make_unique<PpmEncoder>(step.order, opt_.ppm_mem_mb);
        if (!code_model_file(*half.model, d, step.filtered, p.body)) p.failure = "the context model cannot code";
        return p;
    }

private:
    struct Half {
        std::unique_ptr<LzEncoder> lz;
        std::unique_ptr<PpmEncoder> model;
        size_t first = 0;  // its first coded file, which is not solid
    };
    unsigned half_of(size_t i) const { return i >= second_ ? 1 : 0; }

    const CliOptions& opt_;
    const std::vector<SolidStep>& plan_;
    std::vector<PreCoded>& precoded_;  // each taken by the model lane of its file
    SharedInputs& inputs_;
    size_t second_;
    Half halves_[2];
    std::vector<bool> model_next_;
};

}  // namespace

int cmd_add(const CliOptions& opt, const std::string& archive, const std::vector<std::string>& paths) {
    std::vector<Item> items;
    int errors = 0;
    for (const auto& p : paths) {
        fs::path path(p);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) {
            std::fprintf(stderr, "vok: cannot find %s\n", p.c_str());
            errors++;
            continue;
        }
        // A folder given as "dir/" or "." adds its contents without its own name.
        std::string last = path.filename().string();
        if (fs::is_directory(path) && (last.empty() || last == "." || last == "..")) {
            std::vector<fs::path> children;
            for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                children.push_back(it->path());
            std::sort(children.begin(), children.end());
            for (const auto& c : children) collect(c, fs::path(), items, errors);
        } else {
            collect(path, fs::path(), items, errors);
        }
    }
    if (items.empty()) {
        std::fprintf(stderr, "vok: nothing to add\n");
        return code_of(ExitCode::fatal);
    }
    std::vector<uint8_t> comment;
    if (!opt.comment_file.empty()) {
        std::ifstream in(opt.comment_file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vok: cannot open %s\n", opt.comment_file.c_str());
            return code_of(ExitCode::open_failed);
        }
        comment.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A solid stream puts similar files side by side: folders first, then
    // the files by extension and name, and by content within a kind.
    if (opt.solid) {
        std::vector<Item> folders, files;
        for (auto& it : items) (it.directory ? folders : files).push_back(std::move(it));
        std::vector<std::string> names;
        for (const auto& it : files) names.push_back(it.name);
        items = std::move(folders);
        std::vector<Item> ordered;
        for (size_t i : solid_order(names)) ordered.push_back(std::move(files[i]));
        chain_resembling_files(ordered);
        for (auto& it : ordered) items.push_back(std::move(it));
    }
    uint64_t total = 0;
    std::vector<uint64_t> sizes(items.size(), 0);
    for (size_t i = 0; i < items.size(); i++) {
        std::error_code ec;
        if (!items[i].directory) sizes[i] = fs::file_size(items[i].path, ec);
        if (ec) sizes[i] = 0;
        total += sizes[i];
    }
    unsigned threads = opt.threads != 0 ? opt.threads : default_thread_count();

    // One file is written beside its final name and renamed when complete;
    // volumes are written under their own names and removed on failure.
    bool volumes = opt.volume_size != 0;
    std::string target = volumes ? first_volume_name(archive, opt.volume_numbered) : archive;
    std::string tmp = volumes ? target : archive + ".tmp";
    ArchiveWriter w;
    if (volumes) w.set_volumes(opt.volume_size, opt.volume_numbered);
    if (!w.create(tmp)) {
        std::fprintf(stderr, "vok: cannot create %s\n", archive.c_str());
        return code_of(ExitCode::create_failed);
    }
    bool encrypt = !opt.password.empty();
    uint16_t arc_flags = opt.solid ? fmt::kArcSolid : 0;
    if (encrypt && opt.encrypt_headers) arc_flags |= fmt::kArcEncryptedBlocks;
    bool ok = w.write_archive_block(arc_flags, encrypt && opt.encrypt_headers ? opt.crypt_version : 0);
    if (encrypt && opt.encrypt_headers) w.set_header_password(opt.password.c_str(), opt.crypt_version);
    // With encrypted headers the password is known before the comment is read,
    // so the comment is encrypted too; with -p alone it stays readable.
    if (!comment.empty())
        ok = ok && w.write_comment(comment, false, opt.encrypt_headers ? opt.password.c_str() : nullptr,
                                   opt.crypt_version);
    Progress progress(total);
    std::vector<uint8_t> buf(1 << 20);
    // Writes item i: its entry, then its data (coded by a worker, or
    // stored and streamed from the file here).
    auto write_item = [&](size_t index, Packed& packed) -> bool {
        const Item& it = items[index];
        if (packed.failure) {
            std::fprintf(stderr, "vok: %s %s\n", packed.failure, it.path.string().c_str());
            return ok = false;
        }
        WriterEntry e;
        e.name = it.name;
        e.name_form = opt.names;
        e.directory = it.directory;
        SourceFacts facts = facts_of(it.path, it.directory);
        e.attributes = facts.attributes;
        // On a POSIX system the entry carries its mode and the POSIX origin;
        // readers on Windows make it a plain file or folder.
        uint32_t mode = 0;
        if (os::unix_mode(it.path.string().c_str(), &mode)) {
            e.origin_system = fmt::kOriginUnix;
            e.attributes = mode;
        }
        e.mtime = facts.mtime;
        e.decoder_version = it.directory ? 20 : 29;
        e.packing_method = fmt::kMethodStored;
        uint64_t size = sizes[index];
        e.full_size = size;
        if (size >= 0xFFFFFFFFull) e.force_large = true;
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t written = 0;
        FileEncryptor enc;
        if (encrypt && !it.directory) {
            e.encrypted = true;
            e.has_salt = true;
            e.decoder_version = static_cast<uint8_t>(opt.crypt_version);
            if (!make_salt(e.salt) || !enc.init(opt.password.c_str(), e.salt, opt.crypt_version)) {
                std::fprintf(stderr, "vok: no secure random source for the salt\n");
                return ok = false;
            }
        }
        if (packed.coded) {
            if (packed.short_read) {
                std::fprintf(stderr, "vok: cannot read %s\n", it.path.string().c_str());
                errors++;
            }
            e.full_size = packed.size;
            e.packing_method = packed.method;
            e.solid = packed.solid;
            crc = ~packed.crc;
            written = packed.size;
            std::vector<uint8_t>& body = packed.body;
            if (e.encrypted) {
                body.resize(FileEncryptor::padded_size(body.size()), 0);
                enc.encrypt_blocks(body.data(), body.size());
            }
            ok = w.begin_entry(e) && w.write_data(body.data(), body.size());
            progress.add(written);
        } else {
            if (!w.begin_entry(e)) return ok = false;
            std::FILE* f = it.directory ? nullptr : std::fopen(it.path.string().c_str(), "rb");
            if (!it.directory && !f) {
                std::fprintf(stderr, "vok: cannot open %s\n", it.path.string().c_str());
                errors++;
            } else if (f) {
                size_t n;
                while (written < size && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
                    if (written + n > size) n = static_cast<size_t>(size - written);
                    crc = crc32_update(crc, buf.data(), n);
                    size_t out_n = n;
                    if (e.encrypted) {
                        // Chunks are whole 16-byte units except the last, which is padded.
                        out_n = FileEncryptor::padded_size(n);
                        std::fill(buf.begin() + static_cast<long>(n), buf.begin() + static_cast<long>(out_n), 0);
                        enc.encrypt_blocks(buf.data(), out_n);
                    }
                    if (!w.write_data(buf.data(), out_n)) {
                        ok = false;
                        break;
                    }
                    written += n;
                    progress.add(n);
                }
                std::fclose(f);
                if (written != size) {
                    std::fprintf(stderr, "vok: read error in %s\n", it.path.string().c_str());
                    errors++;
                }
            }
        }
        if (!ok || !w.end_entry(written, ~crc)) return ok = false;
        if (opt.store_streams || opt.store_security) {
            ExtrasWritten x = write_file_extras(w, it.path.u16string(), opt.store_streams, opt.store_security,
                                                encrypt ? opt.password.c_str() : nullptr, opt.crypt_version);
            if (x.write_failed) return ok = false;
            if (x.unreadable) {
                std::fprintf(stderr, "vok: cannot read the streams or the security of %s\n", it.path.string().c_str());
                errors++;
            }
        }
        if (!opt.quiet) std::printf("Adding %s\n", it.name.c_str());
        return true;
    };
    if (ok && opt.solid) {
        std::vector<PreCoded> precoded;
        std::vector<SolidStep> plan = plan_solid(opt, items, sizes, threads, precoded);
        SharedInputs inputs(items, sizes, plan);
        std::vector<Coder> coder;
        std::vector<bool> run_start;
        for (const SolidStep& step : plan) {
            coder.push_back(step.coder);
            run_start.push_back(step.restart);
        }
        SolidCoders coders(opt, plan, precoded, inputs, split_stream(coder, run_start, sizes, kMinPartLzBytes));
        run_lanes<Packed>(
            items.size(), SolidCoders::kLanes, threads, [&](size_t i) { return coders.owner(i); },
            [&](unsigned lane, size_t i) { return coders.step(lane, i); }, write_item);
    } else if (ok) {
        // Every worker keeps its own LZ coder (and its memory) for its files.
        std::vector<std::unique_ptr<LzEncoder>> lz(std::max(threads, 1u));
        EncodeOptions eo{opt.level, opt.filters};
        run_ordered<Packed>(
            items.size(), threads, [&](size_t i) { return sizes[i]; },
            [&](unsigned worker, size_t i) {
                if (!is_coded(items[i], sizes[i], opt.level)) return Packed();
                if (!lz[worker]) lz[worker] = std::make_unique<LzEncoder>(eo);
                return pack_alone(opt, items[i], sizes[i], *lz[worker]);
            },
            write_item);
    }
    ok = ok && w.write_end_block() && w.close();
    if (!ok) {
        if (w.volume_problem()[0])
            std::fprintf(stderr, "vok: %s: %s\n", archive.c_str(), w.volume_problem());
        else
            std::fprintf(stderr, "vok: write error in %s\n", archive.c_str());
        w.close();
        for (const auto& v : w.volume_paths()) std::remove(v.c_str());
        return code_of(ExitCode::write_failed);
    }
    if (volumes) {
        if (!opt.quiet)
            std::printf("%zu volume%s: %s ... %s\n", w.volume_paths().size(), w.volume_paths().size() == 1 ? "" : "s",
                        w.volume_paths().front().c_str(), w.volume_paths().back().c_str());
        return errors ? 1 : 0;
    }
    std::error_code ec;
    fs::rename(tmp, archive, ec);
    if (ec) {
        std::fprintf(stderr, "vok: cannot create %s: %s\n", archive.c_str(), ec.message().c_str());
        std::remove(tmp.c_str());
        return code_of(ExitCode::create_failed);
    }
    return errors ? 1 : 0;
}

}  // namespace vok
