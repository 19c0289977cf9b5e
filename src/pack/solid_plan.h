// How the archiver lays out a solid stream: the order of its files (similar
// files side by side, so matches and the model's statistics carry over) and
// the coder of each run of similar files, chosen by coding a sample of it
// both ways.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/filter_forward.h"
#include "pack/ppm_encoder.h"

namespace vok {

enum class Coder : uint8_t {
    kStore,  // kept out of the stream: its data is stored as it is
    kLz,
    kModel,  // the context model (PPM blocks of the same stream)
};

// The order of a solid stream's files: by extension (case folded), then by
// file name, then by the whole archive name ("\" separators); equal keys keep
// their order. Returns the indices of `names` in that order.
std::vector<size_t> solid_order(const std::vector<std::string>& names);

// The key that puts files into one run: the case-folded extension ("" for
// none); programs and libraries (exe, dll, so, ...) share one key that sorts
// ahead of every extension.
std::string extension_key(const std::string& name);

// What a file's content resembles: the kSketchSize smallest distinct hashes
// of its 8-byte strings (a bottom-k sketch). Two files that share much of
// their text (two builds of one library, say) share many of these.
struct ContentSketch {
    std::vector<uint32_t> low;  // ascending
};
inline constexpr size_t kSketchSize = 256;
ContentSketch sketch_of(const uint8_t* data, size_t n);

// The estimated share of 8-byte strings two files have in common (0..1):
// of the kSketchSize smallest hashes of both together, those in both.
double resemblance(const ContentSketch& a, const ContentSketch& b);

// An order for one run of files of a kind, given in name order, that puts
// files sharing their content within the decoder's window of each other: a
// chain that goes each time to the remaining file most resembling the one
// before, from the start whose chain has the largest sum of resemblance
// between neighbours, run in the direction where more of that resemblance
// goes from a smaller file to a larger one (`sizes`, one per sketch). With
// nothing in common the name order stays. Returns positions into `sketches`.
std::vector<size_t> resemblance_chain(const std::vector<ContentSketch>& sketches, const std::vector<uint64_t>& sizes);
// Runs are chained when their files together outgrow the window (below it
// every file is in reach of every other already) and have at most this many
// files (the chain compares every pair).
inline constexpr size_t kMaxChainedFiles = 256;

// Where a solid stream starts over: the files before item `first` of the
// second part form one stream, the rest another (the first coded file of
// the second part is not solid, so the decoder starts afresh there), which
// lets two pairs of coders work at once. A part boundary falls where the
// LZ-coded bytes before it come nearest to half of them, never inside a run
// of the model; with under 2 * min_lz_bytes of LZ input there is one
// stream. Returns the index of the second part's first item, or
// coder.size() for one stream.
size_t split_stream(const std::vector<Coder>& coder, const std::vector<bool>& run_start,
                    const std::vector<uint64_t>& sizes, uint64_t min_lz_bytes);
inline constexpr uint64_t kMinPartLzBytes = uint64_t(8) << 20;

// Where to sample a run of files (their sizes in order) for the trial: all
// of it when it fits `budget` bytes, else `pieces` equal pieces spread evenly
// over the run's bytes from its first to its last, so a file that starts
// unlike the rest of it (a table of strings ahead of machine code) does not
// decide alone. A piece does not cross the end of its file.
struct SampleSpan {
    size_t file;      // index into the sizes
    uint64_t offset;  // within that file
    uint64_t length;
};
std::vector<SampleSpan> sample_spans(const std::vector<uint64_t>& sizes, uint64_t budget, unsigned pieces);

// Compressed sizes of a sample, for the choice of its coder.
struct CoderTrial {
    size_t input = 0;
    size_t lz = 0;
    size_t model = 0;     // 0: not tried or the model could not code it
    int model_order = 0;  // the order that gave `model`
    bool model_filtered = false;  // `model` came from the filtered sample
};

// The size of `sample` coded by the LZ encoder at `level`, without planning
// filters (a sample is taken from files with their filters applied).
size_t lz_sample_size(const uint8_t* sample, size_t n, int level);

// Codes `lz_sample` with the LZ encoder at `level` (no filters are planned:
// it is the sample taken from the files with their filters applied, see
// filtered_copy) and, when `try_model`, `sample` (the same bytes unfiltered)
// with a fresh context model of the order of `ppm` (order 0: each order of
// kPpmAutoOrders, the smaller result kept) and its memory; where the filters
// changed the sample, the model codes `lz_sample` instead (the model carries
// filter records too: predicted samples and pixels leave differences it
// codes better than the values, and filtered calls repeat as code does).
CoderTrial try_coders(const uint8_t* sample, const uint8_t* lz_sample, size_t n, int level, bool try_model,
                      const PpmOptions& ppm);

// The coder the trial points at: the model where it beats LZ by
// kModelMarginPermille (a sample hides the long repeats that LZ finds in
// the whole stream and the model's restarts on long inputs), else LZ; and
// storing when neither saves kStoreMarginPermille of the input.
Coder coder_of(const CoderTrial& t);
inline constexpr size_t kModelMarginPermille = 25;
inline constexpr size_t kStoreMarginPermille = 10;

// A trial too close to call on a sample: the model and LZ within
// kCloseCallPermille of each other, either way. A sample of pieces misses
// what decides such a run (the long repeats between its files, a model that
// learns a large file's tables as it goes), so the whole run is coded both
// ways (whole_run_choice).
bool close_call(const CoderTrial& t);
inline constexpr size_t kCloseCallPermille = 50;

// A file as a coder of the solid stream sees it: with `filtered`, its filters
// applied (when any applies). Every coder that needs it computes it alike.
struct CoderInput {
    std::vector<uint8_t> copy;  // the filtered file; empty: the file as it is
    std::vector<FilterBlock> blocks;
    const uint8_t* data = nullptr;
    CoderInput(const std::vector<uint8_t>& file, bool filtered);
};

// One file of a model run coded as the stream's model codes it: with
// `filtered`, its filters applied (when any applies) and their records in
// the block; a model that reached a state it cannot code from restarts and
// codes the file once more. `body` is replaced. False when the model failed
// twice.
bool code_model_file(PpmEncoder& model, const std::vector<uint8_t>& file, bool filtered, std::vector<uint8_t>& body);

// The files of a run, by position (0 .. count-1), as the coders see them.
using RunFiles = std::function<std::vector<uint8_t>(size_t)>;

// A run coded whole by the model, from a fresh model: the coded files are
// the stream's own (the stream starts a new model at every run of it), so
// they are kept and written as they are.
struct ModelRun {
    bool ok = false;  // false: no order could code every file
    int order = 0;
    bool filtered = false;
    size_t bytes = 0;  // of all the bodies
    std::vector<std::vector<uint8_t>> bodies;  // one per file
};

// Makes `best` the smaller of the two runs that could code every file (the
// one already in `best` among equals); true when `candidate` took its place.
bool keep_smaller(ModelRun& best, ModelRun&& candidate);

// Codes the `count` files with the model of `order`, or with 0 with each
// order of kPpmAutoOrders, keeping the smaller (the short order among
// equals); each model has `mem_mb` MiB, as in the stream.
ModelRun code_model_run(size_t count, const RunFiles& files, int order, int mem_mb, bool filtered);

// The size of the `count` files coded as one solid sequence by a fresh LZ
// coder of `level` with its filters (the run without the history of the
// files before it in the stream).
size_t lz_run_size(size_t count, const RunFiles& files, int level, bool filters);

// The coder of a run coded whole both ways: the model where its bodies come
// out smaller than LZ's, else LZ; storing when neither saves
// kStoreMarginPermille of `input`.
Coder whole_run_choice(size_t lz, const ModelRun& model, uint64_t input);

// Whether `packed` bytes are worth decoding in place of `input` stored ones:
// a file that shrinks by less than kStoreMarginPermille is stored, so that
// extracting it is a copy and not a decode of one literal after another.
inline bool worth_coding(size_t packed, size_t input) {
    return packed * 1000 < input * (1000 - kStoreMarginPermille);
}

}  // namespace vok
