// Filter record writer.
#include "pack/filter_record.h"

#include "pack/filter_asm.h"

namespace vok {

FilterRecordBytes build_filter_record(const FilterRecord& r) {
    FilterRecordBytes out;
    FilterBitWriter w;
    uint8_t flags = 0;
    if (r.program >= 0) {
        flags |= 0x80;
        w.put_number(uint32_t(r.program));
    }
    uint32_t offset = r.offset;
    if (offset >= 258) {
        flags |= 0x40;
        offset -= 258;
    }
    w.put_number(offset);
    if (r.has_length) {
        flags |= 0x20;
        w.put_number(r.length);
    }
    if (r.register_mask & 0x7F) {
        flags |= 0x10;
        w.put_bits(r.register_mask & 0x7F, 7);
        for (int i = 0; i < 7; i++)
            if (r.register_mask & (1u << i)) w.put_number(r.registers[i]);
    }
    if (!r.code.empty()) {
        w.put_number(uint32_t(r.code.size()));
        for (uint8_t b : r.code) w.put_byte(b);
    }
    if (r.has_data) {
        flags |= 0x08;
        w.put_number(uint32_t(r.data.size()));
        for (uint8_t b : r.data) w.put_byte(b);
    }
    out.body = w.bytes();
    size_t n = out.body.size();
    // The low three bits of flags give the body length: 1 to 6 bytes as n - 1, 7 to 262 as 6 with
    // an extension byte n - 7, and anything else, an empty body included, as 7 with a two-byte
    // length. For example, a 10-byte body gives 6 and then the byte 3.
    if (n >= 1 && n <= 6)
        flags |= uint8_t(n - 1);
    else if (n >= 7 && n <= 262)
        flags |= 6;
    else
        flags |= 7;
    out.flags = flags;
    return out;
}

std::vector<uint8_t> lz_filter_record_bytes(const FilterRecordBytes& r) {
    std::vector<uint8_t> out;
    out.push_back(r.flags);
    size_t n = r.body.size();
    // Reads the length case back from the flags' low bits, so the extension written here always
    // matches the choice made in build_filter_record.
    if ((r.flags & 7) == 6) {
        out.push_back(uint8_t(n - 7));
    } else if ((r.flags & 7) == 7) {
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(n));
    }
    out.insert(out.end(), r.body.begin(), r.body.end());
    return out;
}

void FilterRecordWriter::reset() {
    programs_.clear();
    lengths_.clear();
    last_ = 0;
}

FilterRecordBytes FilterRecordWriter::make(const std::vector<uint8_t>& code, uint32_t offset,
                                           uint32_t length, uint8_t register_mask,
                                           const uint32_t registers[7]) {
    FilterRecord r;
    int32_t index = -1;
    if (forget_) {
        // Program number 0: the decoder forgets every program and takes
        // this one as its first.
        reset();
        forget_ = false;
        index = 0;
        programs_.push_back(code);
        lengths_.push_back(0);
        r.code = code;
        r.program = 0;
    } else {
        // Programs are matched by their full bytecode. A known program keeps its index and its
        // bytecode is not sent again.
        for (size_t i = 0; i < programs_.size(); i++)
            if (programs_[i] == code) index = int32_t(i);
        if (index < 0) {
            index = int32_t(programs_.size());
            programs_.push_back(code);
            lengths_.push_back(0);
            r.code = code;
            r.program = index + 1;  // also the count of programs, so the decoder appends it
        } else if (index != last_) {
            r.program = index + 1;
        }
    }
    last_ = index;
    r.offset = offset;
    // The length is omitted only when it equals the one remembered for this program and no code is
    // sent. For example, two records of one program, each 4096 bytes long, send 4096 only in the
    // first. lengths_ starts at 0 for a new program, but a new program always sends its length
    // anyway.
    if (lengths_[size_t(index)] != length || !r.code.empty()) {
        r.has_length = true;
        r.length = length;
    }
    lengths_[size_t(index)] = length;
    r.register_mask = register_mask;
    for (int i = 0; i < 7; i++) r.registers[i] = registers[i];
    return build_filter_record(r);
}

}  // namespace vok
