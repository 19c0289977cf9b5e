// FilterEncoder: the filter side of the LzEncoder. Per file it plans the
// filtered blocks and hands the encoder the transformed data; it puts a
// record item (main symbol 257) into the item stream ahead of each block and,
// when the block's tokens are written, writes the record bytes behind that
// symbol with the block's distance from the decoder's position at that point.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/filter_forward.h"
#include "pack/filter_record.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_encoder_internal.h"

namespace vok {

// Plans the filters of a whole file (`plan_filters`) and, when any applies,
// makes `copy` the file with them applied (else it is left empty); returns
// the blocks applied, in order.
std::vector<FilterBlock> apply_planned_filters(const uint8_t* data, size_t size, std::vector<uint8_t>& copy);

// The file as the LZ coder codes it: a copy with its filters applied, or
// empty when none applies. A trial that codes pieces of files must take them
// from here: a piece alone lacks the headers that locate code, images and
// sound (an ELF file names its code in tables at its end), so LZ tried on raw
// pieces is valued as if it had no filters.
std::vector<uint8_t> filtered_copy(const uint8_t* data, size_t size);

}  // namespace vok

namespace vok::pack {

class FilterEncoder {
public:
    static constexpr uint32_t kRecordSymbol = 257;
    // Records go into the item stream this far ahead of their blocks, more
    // than a match can overrun the end of a parsed chunk.
    static constexpr uint64_t kLead = 4096;

    // Starts a file: plans its filters (when enabled) and returns the bytes
    // to compress, the transformed copy or `data` itself.
    const uint8_t* begin_file(const uint8_t* data, size_t size, bool enabled);

    // Puts record items at the end of `chunk` (call before parsing it) for
    // the blocks starting before `parsed_end` + kLead.
    void announce(std::vector<LzItem>& chunk, uint64_t parsed_end);

    // Writes a block's tokens (tokens[i] belongs to items[i]), each record
    // symbol followed by its record.
    void write_block(LzBitWriter& w, const std::vector<LzToken>& tokens, const LzCodes& codes,
                     const std::vector<LzItem>& items);

    // A non-solid file: the decoder forgets its programs.
    void reset() { records_.reset(); }
    // Another coder's records may have replaced the decoder's programs: the
    // next record starts the list anew.
    void forget_programs() { records_.forget_next(); }

    const std::vector<FilterBlock>& blocks() const { return blocks_; }

private:
    std::vector<FilterBlock> blocks_;
    size_t announced_ = 0;
    size_t written_ = 0;
    uint64_t position_ = 0;  // file position of the next item written
    std::vector<uint8_t> filtered_;
    FilterRecordWriter records_;
};

}  // namespace vok::pack
