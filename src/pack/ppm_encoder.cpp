// PPM encoder: block header, escape coding of literals and commands, runs,
// and the automatic-method comparison with the LZ encoder.
#include "pack/ppm_encoder.h"

#include <algorithm>
#include <cstring>

#include "decode/ppm_decoder.h"
#include "decode/ppm_model.h"
#include "pack/filter_encoder.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_range_encoder.h"

namespace vok {

namespace {

// Runs of the previous byte at least this long go out as one run command
// (escape, 5, length - 4): the three symbols cost less than the bytes.
constexpr size_t kMinRun = 48;
constexpr size_t kMaxRun = 255 + 4;

// The automatic order's race (PpmRace::kBlock a block): each extra block
// costs about ten bytes (end command, flush, header). The long order leads
// while the memory lasts and loses ground with every restart of its model,
// so it leaves the race as soon as it falls behind; the short order leaves
// only when it is far behind (by the margin, in thousandths of the
// leader's size), as it may still catch up once the long order's memory
// runs out.
constexpr size_t kShortOrderMarginPermille = 100;

}  // namespace

int ppm_pick_escape(const uint8_t* data, size_t n) {
    size_t count[256] = {};
    for (size_t i = 0; i < n; i++) count[data[i]]++;
    int best = 0;
    for (int b = 1; b < 256; b++)
        if (count[b] < count[best]) best = b;
    return best;
}

// Finds long repeats for the match command: the latest earlier position
// whose 32 bytes hash alike, checked and extended byte by byte. One
// candidate a position is enough, as only repeats of kPpmMinMatch bytes and
// more count; positions are offsets in the file.
// An entry holds its file's base plus the position: entries of earlier files
// lie below the current base and count as empty, so a new file does not
// clear the 4 MiB table (which cost more than coding a small file). When
// the stamps would pass 32 bits, the table is rebuilt with base 0 (what a
// cleared table holds after inserting the same positions).
class PpmEncoder::MatchFinder {
public:
    MatchFinder() : head_(size_t(1) << kHashBits, kNone) {}

    void start_file() {
        uint64_t next = uint64_t(base_) + inserted_;
        if (next >= kNone) {
            std::fill(head_.begin(), head_.end(), kNone);
            next = 0;
        }
        base_ = uint32_t(next);
        inserted_ = 0;
    }
    // The length (0 if below kPpmMinMatch) and distance of a repeat of
    // file[pos, n); every window before pos is inserted first.
    size_t find(const uint8_t* file, size_t pos, size_t n, size_t& distance) {
        if (pos + kWindow > n) return 0;
        if (base_ != 0 && uint64_t(base_) + pos >= kNone) {
            std::fill(head_.begin(), head_.end(), kNone);
            base_ = 0;
            for (size_t i = 0; i < inserted_; i++) head_[hash(file + i)] = uint32_t(i);
        }
        for (; inserted_ < pos; inserted_++) head_[hash(file + inserted_)] = base_ + uint32_t(inserted_);
        // The table's entries and the candidates' bytes are cache misses
        // (the table is 4 MiB): the entry a few positions ahead is loaded
        // now, and the bytes of the one fetched so earlier.
        if (pos + kTableAhead + kWindow <= n) __builtin_prefetch(&head_[hash(file + pos + kTableAhead)]);
        if (pos + kBytesAhead + kWindow <= n) {
            uint32_t ahead = head_[hash(file + pos + kBytesAhead)];
            if (ahead != kNone && ahead >= base_ && ahead - base_ < pos) __builtin_prefetch(file + (ahead - base_));
        }
        uint32_t entry = head_[hash(file + pos)];
        if (entry == kNone || entry < base_) return 0;
        uint32_t cand = entry - base_;
        if (pos - cand < kPpmMatchMinDistance || pos - cand > kPpmMatchMaxDistance) return 0;
        size_t limit = std::min(kPpmMatchMaxLength, n - pos);
        size_t len = 0;
        while (len < limit && file[cand + len] == file[pos + len]) len++;
        distance = pos - cand;
        return len >= kPpmMinMatch ? len : 0;
    }

private:
    static constexpr int kHashBits = 20;
    static constexpr size_t kWindow = 32;
    static constexpr size_t kTableAhead = 16;
    static constexpr size_t kBytesAhead = 4;
    static constexpr uint32_t kNone = UINT32_MAX;
    static uint32_t hash(const uint8_t* p) {
        uint64_t h = 0;
        for (size_t k = 0; k < kWindow; k += 8) {
            uint64_t v;
            std::memcpy(&v, p + k, 8);
            h = (h ^ v) * 0x9E3779B97F4A7C15ull;
        }
        return uint32_t(h >> (64 - kHashBits));
    }
    std::vector<uint32_t> head_;
    uint32_t base_ = 0;
    size_t inserted_ = 0;
};

PpmEncoder::PpmEncoder(int order, int mem_mb) : model_(std::make_unique<PpmModel>()) {
    order = std::clamp(order, 2, PpmModel::kMaxOrder);
    order_ = ppm_block::order_from_code(ppm_block::code_for_order(order));
    mem_mb_ = std::clamp(mem_mb, 1, ppm_block::kMaxMemoryMb);
    long_matches_ = order_ <= kPpmMaxMatchOrder;
}

PpmEncoder::~PpmEncoder() = default;

uint32_t PpmEncoder::restarts() const { return started_ ? model_->restart_count() : 0; }

bool PpmEncoder::encode_part(const uint8_t* file, size_t begin, size_t n, std::vector<uint8_t>& out,
                             PpmBlockEnd how) {
    // Every block names its escape byte: a non-solid file in between resets
    // the decoder's escape byte but not its model.
    int flags = ppm_block::kFlagPpm | ppm_block::kFlagEscape | ppm_block::code_for_order(order_);
    bool reset = !started_;
    escape_ = ppm_pick_escape(file + begin, n - begin);
    if (reset) {
        flags |= ppm_block::kFlagReset;
        model_->start(order_, uint32_t(mem_mb_) << 20);
        started_ = true;
    }
    out.push_back(uint8_t(flags));
    if (reset) out.push_back(uint8_t(mem_mb_ - 1));
    out.push_back(uint8_t(escape_));
    if (long_matches_ && !matches_) matches_ = std::make_unique<MatchFinder>();
    if (long_matches_ && begin == 0) matches_->start_file();

    PpmRangeEncoder rc(out);
    bool ok = true;
    auto put = [&](int symbol) { ok = ok && model_->encode_symbol(rc, symbol); };
    size_t i = begin;
    while (i < n) {
        // A block's record goes out before the output reaches the block:
        // kRecordLead ahead, more than a match or a run moves at once.
        if (blocks_) {
            while (next_record_ < blocks_->size() && (*blocks_)[next_record_].start < i + kRecordLead)
                put_record((*blocks_)[next_record_++], i, put);
        }
        uint8_t b = file[i];
        size_t distance = 0;
        size_t len = long_matches_ ? matches_->find(file, i, n, distance) : 0;
        if (len) {
            size_t d = distance - kPpmMatchMinDistance;
            put(escape_);
            put(ppm_block::kEscMatch);
            put(int(d >> 16));
            put(int((d >> 8) & 0xFF));
            put(int(d & 0xFF));
            put(int(len - 32));
            i += len;
            continue;
        }
        if (i > begin && b == file[i - 1]) {
            size_t run = 1;
            while (run < kMaxRun && i + run < n && file[i + run] == b) run++;
            if (run >= kMinRun) {
                put(escape_);
                put(ppm_block::kEscRun);
                put(int(run - 4));
                i += run;
                continue;
            }
        }
        put(b);
        if (b == escape_) put(1);
        i++;
    }
    if (blocks_ && n >= filtered_size_) {
        while (next_record_ < blocks_->size()) put_record((*blocks_)[next_record_++], i, put);
    }
    put(escape_);
    put(how == PpmBlockEnd::kNewBlock ? ppm_block::kEscNewTables : ppm_block::kEscEndOfData);
    rc.flush();
    if (!ok) started_ = false;  // the model is unusable; the next block starts a new one
    return ok;
}

bool PpmEncoder::encode_filtered(const uint8_t* filtered, size_t n, const std::vector<FilterBlock>& blocks,
                                 std::vector<uint8_t>& out, PpmBlockEnd end) {
    start_filtered(blocks, n);
    bool ok = encode_part(filtered, 0, n, out, end);
    end_filtered();
    return ok;
}

void PpmEncoder::start_filtered(const std::vector<FilterBlock>& blocks, size_t n) {
    blocks_ = &blocks;
    filtered_size_ = n;
    next_record_ = 0;
    forget_records_ = true;
}

void PpmEncoder::put_record(const FilterBlock& b, size_t position, const std::function<void(int)>& put) {
    if (forget_records_) {
        records_.reset();
        records_.forget_next();
        forget_records_ = false;
    }
    uint32_t regs[7] = {b.r0, b.r1, 0, 0, 0, 0, 0};
    uint8_t mask = uint8_t((b.r0 ? 0x01 : 0) | (b.r1 ? 0x02 : 0));  // registers left 0 are not sent
    FilterRecordBytes r =
        records_.make(standard_filter_program(b.filter), uint32_t(b.start - position), b.length, mask, regs);
    put(escape_);
    put(ppm_block::kEscFilter);
    // The record's bytes are the same in both forms: flags, the length's
    // extension (one byte, or two with the high one first), the body.
    for (uint8_t byte : lz_filter_record_bytes(r)) put(byte);
}

int ppm_memory_for(size_t n, int order, int mem_mb) {
    // Each byte adds at most `order` contexts of one unit and as many states,
    // whose arrays may stand half empty after growing, plus its byte of text:
    // 32 bytes an order level covers that with room to spare.
    uint64_t need = uint64_t(n) * (32 * uint64_t(order + 1) + 1);
    uint64_t mb = need / (1u << 20) + 1;
    return mb < uint64_t(mem_mb) ? int(mb) : mem_mb;
}

bool ppm_encode(const uint8_t* data, size_t n, int order, int mem_mb, std::vector<uint8_t>& out) {
    PpmEncoder enc(order, mem_mb);
    return enc.encode(data, n, out);
}

struct PpmRace::Candidate {
    Candidate(int order, int mem_mb) : enc(order, mem_mb) {}
    PpmEncoder enc;
    std::vector<uint8_t> packed;
    bool alive = true;
};

PpmRace::PpmRace(const uint8_t* data, size_t n, int mem_mb, int order, const std::vector<FilterBlock>* blocks,
                 size_t block)
    : data_(data), n_(n), block_(std::max<size_t>(block, 1)) {
    std::vector<int> orders;
    if (order != 0) orders.push_back(order);
    else orders.assign(std::begin(kPpmAutoOrders), std::end(kPpmAutoOrders));
    for (int o : orders) {
        c_.push_back(std::make_unique<Candidate>(o, ppm_memory_for(n, o, mem_mb)));
        if (blocks) c_.back()->enc.start_filtered(*blocks, n);
    }
}

PpmRace::~PpmRace() = default;

void PpmRace::apply_rule() {
    if (c_.size() != 2 || !c_[0]->alive || !c_[1]->alive || pos_ == 0 || pos_ >= n_) return;
    size_t short_size = c_[0]->packed.size();
    size_t long_size = c_[1]->packed.size();
    int out_of_race = long_size > short_size                                              ? 1
                      : short_size * 1000 > long_size * (1000 + kShortOrderMarginPermille) ? 0
                                                                                          : -1;
    if (out_of_race >= 0) {
        c_[size_t(out_of_race)]->alive = false;
        c_[size_t(out_of_race)]->packed = {};
    }
}

bool PpmRace::step() {
    apply_rule();
    bool any = false;
    for (auto& k : c_) any = any || k->alive;
    if ((started_ && pos_ >= n_) || !any) return false;
    started_ = true;  // an empty file is one empty block
    size_t m = whole_rest_ ? n_ - pos_ : std::min(block_, n_ - pos_);
    PpmBlockEnd end = pos_ + m < n_ ? PpmBlockEnd::kNewBlock : PpmBlockEnd::kEndOfData;
    for (auto& k : c_) {
        if (k->alive && !k->enc.encode_part(data_, pos_, pos_ + m, k->packed, end)) {
            k->alive = false;
            k->packed = {};
        }
    }
    pos_ += m;
    return true;
}

const PpmRace::Candidate* PpmRace::best() const {
    const Candidate* best = nullptr;
    for (const auto& k : c_) {
        if (k->alive && (!best || k->packed.size() < best->packed.size())) best = k.get();
    }
    return best;
}

size_t PpmRace::best_size(int* order) const {
    const Candidate* b = best();
    if (order) *order = b ? b->enc.order() : 0;
    return b ? b->packed.size() : 0;
}

bool PpmRace::keep_only(int order) {
    bool kept = false;
    for (auto& k : c_) {
        if (k->alive && k->enc.order() == order && !kept) {
            kept = true;
            continue;
        }
        k->alive = false;
        k->packed = {};
    }
    whole_rest_ = true;
    return kept;
}

bool PpmRace::finish(std::vector<uint8_t>& out, int* order_used) {
    while (step()) {
    }
    const Candidate* b = best();
    if (!b) return false;
    out.insert(out.end(), b->packed.begin(), b->packed.end());
    if (order_used) *order_used = b->enc.order();
    return true;
}

bool ppm_encode_auto(const uint8_t* data, size_t n, int mem_mb, std::vector<uint8_t>& out, int* order_used) {
    PpmRace race(data, n, mem_mb);
    return race.finish(out, order_used);
}

bool ppm_encode(const uint8_t* data, size_t n, const PpmOptions& options, std::vector<uint8_t>& out,
                int* order_used) {
    if (options.order == 0) return ppm_encode_auto(data, n, options.mem_mb, out, order_used);
    PpmEncoder enc(options.order, ppm_memory_for(n, options.order, options.mem_mb));
    if (order_used) *order_used = enc.order();
    return enc.encode(data, n, out);
}

bool ppm_wins_on_sample(const uint8_t* data, size_t n, const PpmOptions& ppm, int lz_level, size_t sample_bytes) {
    size_t m = std::min(n, sample_bytes);
    std::vector<uint8_t> lz_out;
    EncodeOptions lz_options;
    lz_options.level = lz_level;
    // LZ codes the file with the filters planned for all of it, which the
    // sample alone may not show: its bytes are taken from the filtered file.
    lz_options.filters = false;
    std::vector<uint8_t> filtered = filtered_copy(data, n);
    LzEncoder lz(lz_options);
    lz.encode(filtered.empty() ? data : filtered.data(), m, false, lz_out);
    int orders[2] = {kPpmAutoOrders[0], kPpmAutoOrders[1]};
    int count = 2;
    if (ppm.order != 0) {
        orders[0] = ppm.order;
        count = 1;
    }
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> ppm_out;
        if (ppm_encode(data, m, orders[i], ppm.mem_mb, ppm_out) && ppm_out.size() < lz_out.size()) return true;
    }
    return false;
}

}  // namespace vok
