// Filter records as the encoder writes them: the flags byte, the body length
// and the body of fields in the machine's number form. FilterRecordWriter
// keeps the same bookkeeping as the decoder (program list, remembered block
// lengths, last program) so that it omits what the decoder can infer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vok {

struct FilterRecord {
    int32_t program = -1;  // -1: the last program; 0: forget all, this is index 0; n: index n - 1
    uint32_t offset = 0;   // block start, counted from the current output position
    bool has_length = false;
    uint32_t length = 0;
    uint8_t register_mask = 0;  // bit i: R[i] is sent
    uint32_t registers[7] = {};
    std::vector<uint8_t> code;  // bytecode, sent when the record introduces a program
    bool has_data = false;
    std::vector<uint8_t> data;
};

// The flags byte followed by the body.
struct FilterRecordBytes {
    uint8_t flags = 0;
    std::vector<uint8_t> body;
};

FilterRecordBytes build_filter_record(const FilterRecord& r);

// The bytes written after main symbol 257, each as an 8-bit field:
// flags, the body length extension, the body.
std::vector<uint8_t> lz_filter_record_bytes(const FilterRecordBytes& r);

// Encoder-side program bookkeeping, mirroring the decoder's.
class FilterRecordWriter {
public:
    // A record applying `code` (recognised by its bytes) to `length` bytes
    // starting `offset` bytes after the current output position, with the
    // given R0..R6 values (mask bit i set: R[i] is sent).
    FilterRecordBytes make(const std::vector<uint8_t>& code, uint32_t offset, uint32_t length,
                           uint8_t register_mask, const uint32_t registers[7]);
    void reset();
    // The next record tells the decoder to forget every program it knows
    // (program number 0) and brings its own: for a stream whose records come
    // from more than one writer.
    void forget_next() { forget_ = true; }

private:
    bool forget_ = false;
    std::vector<std::vector<uint8_t>> programs_;
    std::vector<uint32_t> lengths_;
    int32_t last_ = 0;
};

}  // namespace vok
