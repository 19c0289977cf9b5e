// PpmDecoder: a PPM block of the packed stream. Reads the block header,
// (re)builds or continues the model, and decodes symbols with the
// carry-less range decoder over a byte source (`uint8_t next_byte()`).
//
// The model and its heap outlive blocks: a header without the reset flag
// continues the model with a fresh range decoder; a reset asking for the same
// heap size reuses the heap; order 1 releases it.
#pragma once
#include <cstdint>

#include "decode/ppm_model.h"
#include "decode/ppm_range_decoder.h"

namespace vok {

namespace ppm_block {

// Flags byte of the block header.
inline constexpr int kOrderMask = 0x1F;
inline constexpr int kFlagReset = 0x20;   // memory byte follows, a new model starts
inline constexpr int kFlagEscape = 0x40;  // a new escape byte follows
inline constexpr int kFlagPpm = 0x80;     // marks the block as PPM (bit 15 of the header)
inline constexpr int kMaxMemoryMb = 256;

// Order code c: orders 1..16 directly, then steps of three up to 64.
constexpr int order_from_code(int c) { return c + 1 <= 16 ? c + 1 : 16 + 3 * (c + 1 - 16); }
// The largest codable order not above `order` (2..64), as its code.
constexpr int code_for_order(int order) { return order <= 16 ? order - 1 : (order - 16) / 3 + 15; }

static_assert(order_from_code(31) == 64 && order_from_code(16) == 19 && order_from_code(15) == 16);
static_assert(order_from_code(code_for_order(20)) == 19 && code_for_order(64) == 31);

// Escape codes that follow the escape byte in a PPM block's symbol stream.
inline constexpr int kEscNewTables = 0;
inline constexpr int kEscEndOfData = 2;
inline constexpr int kEscFilter = 3;
inline constexpr int kEscMatch = 4;
inline constexpr int kEscRun = 5;

}  // namespace ppm_block

template <class Source>
class PpmDecoder {
public:
    // The model's heap comes from `blocks`, which must outlive the decoder.
    explicit PpmDecoder(Source& src, const BlockAllocator& blocks = kSystemBlocks)
        : src_(src), rc_(src), model_(blocks) {}

    // Reads a block header; `escape` is the caller's escape byte, replaced
    // when the header carries one. True when the model can decode. After
    // false, out_of_memory() tells a heap that could not be had from
    // damaged data.
    bool start_block(int32_t& escape) {
        out_of_memory_ = false;
        int flags = src_.next_byte();
        int memory = 0;
        bool reset = (flags & ppm_block::kFlagReset) != 0;
        if (reset) {
            memory = src_.next_byte();
        } else if (!model_.has_heap()) {
            return false;
        }
        if (flags & ppm_block::kFlagEscape) escape = src_.next_byte();
        rc_.init();
        if (reset) {
            int order = ppm_block::order_from_code(flags & ppm_block::kOrderMask);
            if (order == 1) {
                model_.release();
                return false;
            }
            if (!model_.start(order, uint32_t(memory + 1) << 20)) {
                out_of_memory_ = true;
                return false;
            }
        }
        return model_.has_context();
    }
    // True when the last start_block failed for want of the model's heap.
    bool out_of_memory() const { return out_of_memory_; }

    // 0..255, or -1 when the data does not fit the model.
    int next_symbol() { return model_.decode_symbol(rc_); }

    void release() { model_.release(); }
    const PpmModel& model() const { return model_; }

private:
    Source& src_;
    PpmRangeDecoder<Source> rc_;
    PpmModel model_;
    bool out_of_memory_ = false;
};

}  // namespace vok
