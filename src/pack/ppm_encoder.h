// PPM encoder: codes files with the context model as version-29 PPM blocks.
//
// A block is the header (flags with the order code and the PPM marker, the
// model memory, the escape byte), the carry-less range-coded symbols, and the
// end-of-data command (escape byte, 2). Literals equal to the escape byte are
// sent as (escape, 1); long runs of one byte use the run command (escape, 5),
// long repeats (with short orders) the match command (escape, 4).
//
// The archive writer calls either the one-shot function
//     std::vector<uint8_t> out;
//     bool ok = ppm_encode(data, n, order, mem_mb, out);   // one non-solid file
//     bool ok = ppm_encode_auto(data, n, mem_mb, out);     // the same, order chosen
// or, for a solid sequence, one PpmEncoder for all files:
//     PpmEncoder enc(order, mem_mb);
//     for each file: ok = enc.encode(data, n, out_of_that_file);
// (the first file builds the model, later ones continue it). Decode either
// with the version-29/36 Decompressor. choose_method() compares the LZ
// encoder with PPM on a sample for the automatic method.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "decode/lz_format.h"
#include "decode/ppm_decoder.h"
#include "pack/filter_forward.h"
#include "pack/filter_record.h"

namespace vok {

class PpmModel;

// The automatic order races these two over the file (ppm_encode_auto): a
// short order keeps its statistics within the memory even on megabytes of
// prose, a long one follows the long repeats of markup and source code.
inline constexpr int kPpmAutoOrders[2] = {8, 22};
static_assert(ppm_block::order_from_code(ppm_block::code_for_order(kPpmAutoOrders[1])) == kPpmAutoOrders[1],
              "a codable order");
inline constexpr int kPpmDefaultMemoryMb = 64;

// Orders 2..64 (above 16 only 19, 22, ... 64 are codable: the order is
// rounded down to one of them), or 0 for the automatic order; memory
// 1..256 MiB. Out-of-range values are clamped.
struct PpmOptions {
    int order = 0;
    int mem_mb = kPpmDefaultMemoryMb;
};

// How a block ends: with the end of the file's data, or with the command
// that announces another block header (LZ or PPM) right after it.
enum class PpmBlockEnd { kEndOfData, kNewBlock };

class PpmEncoder {
public:
    PpmEncoder(int order, int mem_mb);
    ~PpmEncoder();
    PpmEncoder(const PpmEncoder&) = delete;
    PpmEncoder& operator=(const PpmEncoder&) = delete;

    // Appends one PPM block coding `data` to `out`. The first call (and
    // every call after reset_model()) starts a new model; later calls
    // continue it, which is what the files of a solid archive need. With
    // kNewBlock the next block (any kind) must follow in the same file.
    // False in the rare case that the model reached a state it cannot code
    // from (a history position taken for a context, which the decoder
    // rejects too): the block is then unusable and the caller should pack
    // the file another way; the next call starts a new model.
    bool encode(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
                PpmBlockEnd end = PpmBlockEnd::kEndOfData) {
        return encode_part(data, 0, n, out, end);
    }
    // The same for the bytes file[begin, end) of a file whose first `begin`
    // bytes went out in the previous blocks of this encoder: long matches
    // may reach back into them.
    bool encode_part(const uint8_t* file, size_t begin, size_t end, std::vector<uint8_t>& out,
                     PpmBlockEnd how = PpmBlockEnd::kEndOfData);
    void reset_model() { started_ = false; }

    // One PPM block coding a file whose `blocks` (in order, as plan_filters
    // gives them) are already filtered in `filtered`: each block's filter
    // record goes out as (escape, 3, record bytes) a little ahead of it, and
    // the decoder's filters restore the file. The first record of every
    // file tells the decoder to forget the programs it knows (the LZ blocks
    // of a mixed stream keep programs of their own).
    bool encode_filtered(const uint8_t* filtered, size_t n, const std::vector<FilterBlock>& blocks,
                         std::vector<uint8_t>& out, PpmBlockEnd end = PpmBlockEnd::kEndOfData);
    // The same in several blocks: after start_filtered, each encode_part of
    // the filtered file sends the records of the filter blocks it reaches
    // (a record that went out in one block is not sent again), the part
    // that ends the file those left; end_filtered goes back to plain files.
    void start_filtered(const std::vector<FilterBlock>& blocks, size_t n);
    void end_filtered() { blocks_ = nullptr; }

    // Long matches (escape, 4, distance, length) for repeats of at least
    // kPpmMinMatch bytes; on by default for orders up to kPpmMaxMatchOrder.
    // The model does not see the bytes a match copies, so a match pays only
    // where the model could not predict the repeat itself: with a short
    // order, not with a long one.
    void set_long_matches(bool on) { long_matches_ = on; }
    bool long_matches() const { return long_matches_; }

    int order() const { return order_; }
    int mem_mb() const { return mem_mb_; }
    // The escape byte of the last block written.
    int escape() const { return escape_; }
    // How often the model ran out of memory and restarted since it started.
    uint32_t restarts() const;

private:
    void put_record(const FilterBlock& b, size_t position, const std::function<void(int)>& put);

    class MatchFinder;
    static constexpr size_t kRecordLead = 4096;
    const std::vector<FilterBlock>* blocks_ = nullptr;  // while a filtered file is coded
    size_t filtered_size_ = 0;                          // its size
    size_t next_record_ = 0;                            // its first block whose record is still to go
    FilterRecordWriter records_;
    bool forget_records_ = true;
    std::unique_ptr<PpmModel> model_;
    std::unique_ptr<MatchFinder> matches_;
    int order_;
    int mem_mb_;
    int escape_ = 2;
    bool started_ = false;
    bool long_matches_ = false;
};

inline constexpr int kPpmMaxMatchOrder = 12;
inline constexpr size_t kPpmMinMatch = 128;
// Command limits: the distance goes out as three bytes of distance - 2 but
// may not exceed the decoder's 4 MiB window; the length as one byte of
// length - 32.
inline constexpr size_t kPpmMatchMinDistance = 2;
inline constexpr size_t kPpmMatchMaxDistance = lz::kWindowSize;
inline constexpr size_t kPpmMatchMaxLength = 255 + 32;

// The model memory (MiB) a file of `n` bytes gets at `order`: `mem_mb`, or
// less when the model cannot fill that much before the file ends, so that
// extracting a small file does not take the full model memory. The bound is
// generous: the lowered memory never runs out where the full one would not.
int ppm_memory_for(size_t n, int order, int mem_mb);

// One file, one new model with exactly `mem_mb` MiB; false as for
// PpmEncoder::encode.
bool ppm_encode(const uint8_t* data, size_t n, int order, int mem_mb, std::vector<uint8_t>& out);

// One file with the automatic order: codes it with each order of
// kPpmAutoOrders in 1 MiB blocks (each block continues the model), the long
// order leaving the race when it falls behind, the short one when it falls
// 10 % behind, and appends the smaller result; each order gets the memory
// ppm_memory_for gives it for this file. `order_used` (optional) receives the
// winning order. False when
// neither candidate could code the file.
bool ppm_encode_auto(const uint8_t* data, size_t n, int mem_mb, std::vector<uint8_t>& out,
                     int* order_used = nullptr);

// The race of the automatic order over one file (plain, or filtered with
// its filter blocks), a block of 1 MiB at a time: each candidate order codes
// the block, continuing its model; before the next block the long order
// leaves the race when it is behind, the short one when it is 10 % behind.
// ppm_encode_auto runs it to the end. `vok a -m4/-m5` runs the first block
// as the model's trial, and where the model wins it goes on with the race
// (or with the one order it keeps) instead of starting again.
class PpmRace {
public:
    // Candidates: each order of kPpmAutoOrders, or `order` alone; each with
    // the memory ppm_memory_for gives it for `n` bytes. `data` (and
    // `blocks`) must stay valid while the race runs.
    // `block`: the race's block size (smaller ones for tests).
    static constexpr size_t kBlock = size_t(1) << 20;
    PpmRace(const uint8_t* data, size_t n, int mem_mb, int order = 0, const std::vector<FilterBlock>* blocks = nullptr,
            size_t block = kBlock);
    ~PpmRace();
    PpmRace(const PpmRace&) = delete;
    PpmRace& operator=(const PpmRace&) = delete;

    // Codes the next block with every candidate still in the race; false
    // when the file is done or no candidate is left.
    bool step();
    size_t position() const { return pos_; }
    // The smallest output so far (0: no candidate left) and its order.
    size_t best_size(int* order = nullptr) const;
    // Leaves `order` alone in the race; it codes the rest of the file as
    // one block. False when that order is out of the race.
    bool keep_only(int order);
    // Runs the race to the end and appends the smaller result to `out`;
    // false when no candidate could code the file.
    bool finish(std::vector<uint8_t>& out, int* order_used = nullptr);

private:
    struct Candidate;
    void apply_rule();
    const Candidate* best() const;  // the smallest candidate still in the race, or null
    std::vector<std::unique_ptr<Candidate>> c_;
    const uint8_t* data_;
    size_t n_;
    size_t block_;
    size_t pos_ = 0;
    bool started_ = false;
    bool whole_rest_ = false;
};

// ppm_encode or, with order 0, ppm_encode_auto, with the memory lowered by
// ppm_memory_for for this file (what `vok a` uses).
bool ppm_encode(const uint8_t* data, size_t n, const PpmOptions& options, std::vector<uint8_t>& out,
                int* order_used = nullptr);

// The escape byte the encoder would pick for `data`: the least frequent byte
// (the smallest value among equals).
int ppm_pick_escape(const uint8_t* data, size_t n);

// The automatic method: codes a sample (up to `sample_bytes` from the start
// of `data`) with the LZ encoder at `lz_level` (taken from the file with its
// filters applied) and with PPM (with order 0, each automatic order), and
// says whether PPM came out smaller.
bool ppm_wins_on_sample(const uint8_t* data, size_t n, const PpmOptions& ppm, int lz_level,
                        size_t sample_bytes = 1 << 20);

}  // namespace vok
