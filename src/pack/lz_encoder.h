// LzEncoder: the version 29/36 LZ stream, written for the Decompressor.
//
// Levels: 1 greedy over one-entry hash buckets; 2 and 3 lazy matching over
// small buckets; 4 and 5
// price-driven parsing over a binary-tree match finder. All levels use the
// whole 4 MiB window, every match form of the format, block splitting with
// new (or delta-coded) table sets where they pay, and table reuse across the
// files of a solid sequence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vok {

struct EncodeOptions {
    int level = 3;         // 1..5
    bool filters = true;   // reserved for the filter stage
};

class LzEncoder {
public:
    explicit LzEncoder(const EncodeOptions&);
    ~LzEncoder();
    LzEncoder(const LzEncoder&) = delete;
    LzEncoder& operator=(const LzEncoder&) = delete;

    // Compresses one file's data into `out` (appended). solid=true continues
    // from the previous file's window and state (matches may reach into
    // earlier files; tables are carried when that pays). The stream always
    // ends with the end-of-file code; decode it with version 29 or 36.
    // header_follows=true: the next file of the stream starts with a block
    // header of its own (new tables, or a block of the context model), so
    // this one ends telling the decoder not to keep its tables.
    void encode(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                bool header_follows = false);

    // Back to the state of a new encoder of the same options: the history
    // and everything learnt from it are dropped; the match finder's tables
    // are kept and cleared as far as they were used, so a small file after
    // reset() costs no new tables.
    void reset();

    // Bytes the decoder puts into its window between two files of this
    // stream through another coder (a file coded by the context model):
    // they join the history, so later matches may reach into them (for a
    // file the model coded with filters, its filtered bytes: the window holds
    // those). The next file coded here must be solid and starts with new
    // tables, and its first filter record replaces the decoder's programs.
    void append_history(const uint8_t* data, size_t size);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vok
