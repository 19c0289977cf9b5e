// FilterEncoder: planning per file, record items, record bytes.
#include "pack/filter_encoder.h"

#include "pack/filter_programs.h"
#include "pack/filter_select.h"

namespace vok {

// Files this short are never filtered: a record costs more than it saves.
constexpr size_t kMinFilteredFile = 1024;

std::vector<FilterBlock> apply_planned_filters(const uint8_t* data, size_t size, std::vector<uint8_t>& copy) {
    std::vector<FilterBlock> applied;
    copy.clear();
    // Below kMinFilteredFile no plan is made and copy stays empty.
    if (size < kMinFilteredFile) return applied;
    std::vector<FilterBlock> plan = plan_filters(data, size);
    if (plan.empty()) return applied;
    copy.assign(data, data + size);
    for (const FilterBlock& b : plan) {
        // Filters with no program to send are skipped, since the decoder could not be told to undo
        // them.
        if (standard_filter_program(b.filter).empty()) continue;
        // Blocks are transformed inside copy; a block that filter_forward rejects stays unchanged
        // there and is left out of the list.
        if (filter_forward(copy.data() + b.start, b)) applied.push_back(b);
    }
    // An empty copy tells callers to code the raw data.
    if (applied.empty()) copy.clear();
    return applied;
}

std::vector<uint8_t> filtered_copy(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy;
    apply_planned_filters(data, size, copy);
    return copy;
}

}  // namespace vok

namespace vok::pack {

const uint8_t* FilterEncoder::begin_file(const uint8_t* data, size_t size, bool enabled) {
    blocks_.clear();
    announced_ = written_ = 0;
    position_ = 0;
    filtered_.clear();
    if (!enabled) return data;
    blocks_ = apply_planned_filters(data, size, filtered_);
    // The returned pointer is into filtered_, so it stays valid only until the next begin_file.
    return blocks_.empty() ? data : filtered_.data();
}

void FilterEncoder::announce(std::vector<LzItem>& chunk, uint64_t parsed_end) {
    // Each block is announced once; for example, with parsed_end 8192 a block at 12000 is
    // announced, since 12000 < 12288.
    while (announced_ < blocks_.size() && blocks_[announced_].start < parsed_end + kLead) {
        chunk.push_back({kRecordSymbol, 0});
        announced_++;
    }
}

void FilterEncoder::write_block(LzBitWriter& w, const std::vector<LzToken>& tokens, const LzCodes& codes,
                                const std::vector<LzItem>& items) {
    size_t from = 0;
    std::vector<LzToken> part;
    for (size_t i = 0; i < items.size(); i++) {
        const LzItem& it = items[i];
        // A match advances the decoder position by its length and a literal by 1; record items add
        // nothing.
        if (it.distance != 0) {
            position_ += it.length;
            continue;
        }
        if (it.length != kRecordSymbol) {
            position_ += 1;
            continue;
        }
        // The tokens between the last record and this one are written first. The record's own
        // token is skipped, because its symbol is put directly.
        part.assign(tokens.begin() + long(from), tokens.begin() + long(i));
        write_tokens(w, part, codes);
        from = i + 1;
        codes.put(w, 0, int(kRecordSymbol));
        const FilterBlock& b = blocks_[written_++];
        // Announced ahead of the parse, so the block is never behind us.
        uint32_t offset = uint32_t(b.start - position_);
        uint32_t regs[7] = {b.r0, b.r1, 0, 0, 0, 0, 0};
        uint8_t mask = uint8_t((b.r0 ? 0x01 : 0) | (b.r1 ? 0x02 : 0));  // registers left 0 are not sent
        FilterRecordBytes r = records_.make(standard_filter_program(b.filter), offset, b.length, mask, regs);
        for (uint8_t byte : lz_filter_record_bytes(r)) w.put(byte, 8);
    }
    // Without any record the tokens are written as they are, with no copy.
    if (from == 0) {
        write_tokens(w, tokens, codes);
    } else {
        part.assign(tokens.begin() + long(from), tokens.end());
        write_tokens(w, part, codes);
    }
}

}  // namespace vok::pack
