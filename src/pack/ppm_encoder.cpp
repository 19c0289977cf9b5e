// PPM encoder: block header, escape coding of literals and commands, runs,
// and the automatic-method comparison with the LZ encoder.
#include "pack/ppm_encoder.h"

#include <algorithm>

#include "decode/ppm_decoder.h"
#include "decode/ppm_model.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_range_encoder.h"

namespace vok {

namespace {

// Runs of the previous byte at least this long go out as one run command
// (escape, 5, length - 4): the three symbols cost less than the bytes.
constexpr size_t kMinRun = 48;
constexpr size_t kMaxRun = 255 + 4;

}  // namespace

int ppm_pick_escape(const uint8_t* data, size_t n) {
    size_t count[256] = {};
    for (size_t i = 0; i < n; i++) count[data[i]]++;
    int best = 0;
    for (int b = 1; b < 256; b++)
        if (count[b] < count[best]) best = b;
    return best;
}

PpmEncoder::PpmEncoder(int order, int mem_mb) : model_(std::make_unique<PpmModel>()) {
    order = std::clamp(order, 2, PpmModel::kMaxOrder);
    order_ = ppm_block::order_from_code(ppm_block::code_for_order(order));
    mem_mb_ = std::clamp(mem_mb, 1, ppm_block::kMaxMemoryMb);
}

PpmEncoder::~PpmEncoder() = default;

bool PpmEncoder::encode(const uint8_t* data, size_t n, std::vector<uint8_t>& out, PpmBlockEnd end) {
    // Every block names its escape byte: a non-solid file in between resets
    // the decoder's escape byte but not its model.
    int flags = ppm_block::kFlagPpm | ppm_block::kFlagEscape | ppm_block::code_for_order(order_);
    bool reset = !started_;
    escape_ = ppm_pick_escape(data, n);
    if (reset) {
        flags |= ppm_block::kFlagReset;
        model_->start(order_, uint32_t(mem_mb_) << 20);
        started_ = true;
    }
    out.push_back(uint8_t(flags));
    if (reset) out.push_back(uint8_t(mem_mb_ - 1));
    out.push_back(uint8_t(escape_));

    PpmRangeEncoder rc(out);
    bool ok = true;
    auto put = [&](int symbol) { ok = ok && model_->encode_symbol(rc, symbol); };
    size_t i = 0;
    while (i < n) {
        uint8_t b = data[i];
        if (i > 0 && b == data[i - 1]) {
            size_t run = 1;
            while (run < kMaxRun && i + run < n && data[i + run] == b) run++;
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
    put(escape_);
    put(end == PpmBlockEnd::kNewBlock ? ppm_block::kEscNewTables : ppm_block::kEscEndOfData);
    rc.flush();
    if (!ok) started_ = false;  // the model is unusable; the next block starts a new one
    return ok;
}

bool ppm_encode(const uint8_t* data, size_t n, int order, int mem_mb, std::vector<uint8_t>& out) {
    PpmEncoder enc(order, mem_mb);
    return enc.encode(data, n, out);
}

bool ppm_wins_on_sample(const uint8_t* data, size_t n, const PpmOptions& ppm, int lz_level, size_t sample_bytes) {
    size_t m = std::min(n, sample_bytes);
    std::vector<uint8_t> lz_out;
    std::vector<uint8_t> ppm_out;
    EncodeOptions lz_options;
    lz_options.level = lz_level;
    LzEncoder lz(lz_options);
    lz.encode(data, m, false, lz_out);
    if (!ppm_encode(data, m, ppm.order, ppm.mem_mb, ppm_out)) return false;
    return ppm_out.size() < lz_out.size();
}

}  // namespace vok
