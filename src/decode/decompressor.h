// Decompressor: the version 29/36 method. A 4 MiB circular window, packed
// input through a BitReader, blocks of Huffman-coded LZ items (or PPM
// blocks), finished window data handed to the UnpackedSink by flush_output().
//
// Usage: construct with the packed source, the sink and (optionally) the
// allocator of large blocks, init() once, then for every file set
// expected_size and call run(version, solid). A solid file continues the
// previous file's window, distances and tables.
//
// Memory: the window, the input buffer, the filter machine's memory and the
// PPM model's heap come from the BlockAllocator; filter programs and
// records from the C heap. Nothing here ends the process: when memory runs
// out, run() stops at once without handing on anything more and
// out_of_memory() says so, until the next successful init(). Damaged data
// ends a file's decoding too, but leaves out_of_memory() false.
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/codec_io.h"
#include "decode/filter_scheduler.h"
#include "decode/huffman.h"
#include "decode/lz_format.h"
#include "decode/ppm_allocator.h"
#include "decode/ppm_decoder.h"

namespace vok {

class Decompressor {
public:
    // Allocates nothing; `blocks` must outlive the decompressor.
    Decompressor(PackedSource& source, UnpackedSink& sink, const BlockAllocator& blocks = kSystemBlocks);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Allocates the window and the input buffer (once) and resets fully.
    // False when out of memory.
    bool init();
    void set_expected_size(int64_t size) { expected_size = size; }
    // Decodes one file's data. Versions that lz::accepts_version() refuses
    // produce nothing, and so does every call after an allocation failed.
    // (Without a prior init(), the first run() makes one.)
    void run(int version, bool solid);
    // True once an allocation of this decompressor failed; cleared by the
    // next init() that succeeds.
    bool out_of_memory() const { return out_of_memory_; }

    // Unpacked size of the current file, set by the caller before run().
    int64_t expected_size = 0;
    // Bytes accounted by emit() for the current file.
    int64_t produced_size = 0;

private:
    enum class BlockMode { kLz, kPpm };

    void reset(bool solid);
    bool refill();
    bool read_tables();
    bool end_of_block();
    // The main loop. Returns false when run() must return at once (the file
    // is complete), true when it left the loop and the rest must be flushed.
    bool decode_loop();

    // ---- hooks for the other block and record kinds ----
    // Main symbol 257: a filter record follows; false ends decoding.
    bool read_filter_record_lz();
    // Hands a record's body to the scheduler (either record form).
    bool parse_filter_record(uint8_t flags, const uint8_t* body, size_t n);
    // Block header with bit 15 set: a PPM block (header, model set-up).
    bool read_ppm_block_header();
    // PPM items from out_pos on: literals in a loop of their own until the
    // output reaches the next flush point or the input the refill mark,
    // then returns so that the main loop's checks run exactly where they
    // would run before every item; a command is the last item of a call.
    // False leaves the main loop.
    bool decode_ppm_items();
    // The item after an escape byte (new tables, end, filter record, match,
    // run, or the escape byte itself); false leaves the main loop.
    bool decode_ppm_command();
    // The PPM range decoder reads the packed stream byte-wise through this.
    struct PpmInput {
        Decompressor* d;
        uint8_t next_byte();
    };

    // ---- output ----
    // Hands the window data from flushed_pos to out_pos on to the sink.
    void flush_output();
    // Marks the decompressor out of memory; false, for `return fail...;`.
    bool out_of_memory_failure() {
        out_of_memory_ = true;
        return false;
    }
    // Emits window[start..end), wrapping at the window's end.
    void write_range(uint32_t start, uint32_t end);
    // Passes bytes to the sink, cut at expected_size.
    void emit(const uint8_t* bytes, size_t n);

    // Filter programs, pending filters and the machine; the flush reaches
    // the output through this adapter.
    struct FilterSide : FilterOutput {
        explicit FilterSide(Decompressor* owner) : d(owner) {}
        void write_window(uint32_t start, uint32_t end) override { d->write_range(start, end); }
        void write_filtered(const uint8_t* data, uint32_t size) override {
            // Cut at the file's size like window data; counted whole.
            int64_t room = d->expected_size - d->produced_size;
            if (size && room > 0) d->sink_.write_unpacked(data, int64_t(size) < room ? size : size_t(room));
            d->produced_size += int64_t(size);
        }
        uint64_t produced() const override { return uint64_t(d->produced_size); }
        Decompressor* d;
    };
    const BlockAllocator& blocks_;  // before the members that keep it
    FilterScheduler filters;
    FilterSide filter_side{this};

    PackedSource& source_;
    UnpackedSink& sink_;

    uint8_t* window = nullptr;  // lz::kWindowSize bytes from blocks_
    // The window's bytes that may be non-zero, from its start: all once the
    // output went past the window's end, else the furthest output position
    // seen plus the 15 bytes a wide copy may write beyond a match. Every
    // writer of the window hands its new output position to mark_window()
    // before that position is masked or stored, and no item writes more
    // than kWindowSize bytes; the destructor clears this much.
    uint32_t window_used_ = 0;
    // Notes `out` (an output position, at most kWindowSize + one item) in
    // window_used_; returns it masked.
    uint32_t mark_window(uint32_t out) {
        uint32_t reach = out >= lz::kWindowSize - 16 ? lz::kWindowSize : out + 16;
        if (reach > window_used_) window_used_ = reach;
        return out & lz::kWindowMask;
    }
    bool out_of_memory_ = false;
    uint32_t out_pos = 0;
    uint32_t flushed_pos = 0;
    BitReader input;

    HuffmanTable main_table;
    HuffmanTable distance_table;
    HuffmanTable low_distance_table;
    HuffmanTable repeat_length_table;
    HuffmanTable level_table;
    uint8_t previous_lengths[lz::kTableSetSize] = {};

    uint32_t recent_distances[4] = {};
    uint32_t repeat_distance = 0;
    uint32_t repeat_length = 0;
    int32_t last_low_bits = 0;
    int32_t low_bits_run = 0;
    bool tables_ready = false;
    BlockMode block_mode = BlockMode::kLz;
    int32_t escape_symbol = 2;
    bool ppm_failed = false;
    // The model persists across blocks, files and non-solid resets.
    PpmInput ppm_input{this};
    PpmDecoder<PpmInput> ppm{ppm_input, blocks_};
};

}  // namespace vok
