// Helpers shared by the PPM tests: test data, PPM blocks built from
// arbitrary symbol sequences, the 7z-container range coder (the oracle's
// coder, which differs from ours only in how an interval is decoded and
// normalised), and running the 7zz binary.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/ppm_decoder.h"
#include "decode/ppm_model.h"
#include "pack/ppm_range_encoder.h"

namespace vok::ppm_test {

enum class DataKind { kText, kBinary, kRandom, kRepetitive };
const char* kind_name(DataKind k);
std::vector<uint8_t> make_data(DataKind kind, size_t n, uint32_t seed);

// Builds PPM blocks from arbitrary symbol sequences (commands included) with
// our model and range encoder.
class SymbolBlockWriter {
public:
    // Header bytes as given, then `symbols` coded with the model (a reset
    // flag starts a new model of that order and memory).
    void block(int flags, int memory, int escape, const std::vector<int>& symbols, std::vector<uint8_t>& out) {
        out.push_back(uint8_t(flags));
        if (flags & ppm_block::kFlagReset) {
            out.push_back(uint8_t(memory));
            model_.start(ppm_block::order_from_code(flags & ppm_block::kOrderMask), uint32_t(memory + 1) << 20);
        }
        if (flags & ppm_block::kFlagEscape) out.push_back(uint8_t(escape));
        PpmRangeEncoder rc(out);
        for (int s : symbols) ASSERT_TRUE(model_.encode_symbol(rc, s));
        rc.flush();
    }

private:
    PpmModel model_;
};

// Reads bytes from memory; past the end it yields zeros.
struct MemorySource {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t next_byte() { return p < end ? *p++ : 0; }
};

// The range decoder of the .7z PPMd stream: code is kept relative to low,
// a bit splits the range exactly, and the range is refilled below 2^24.
class SevenZipRangeDecoder {
public:
    explicit SevenZipRangeDecoder(MemorySource& src) : src_(src) {}
    bool init();  // the stream starts with a zero byte, then four code bytes
    uint32_t get_count(uint32_t total) {
        range_ /= total;
        return code_ / range_;
    }
    int decode_bit(uint32_t size0) {
        uint32_t bound = (range_ >> 14) * size0;
        if (code_ < bound) {
            range_ = bound;
            return 0;
        }
        code_ -= bound;
        range_ -= bound;
        return 1;
    }
    void decode(uint32_t start, uint32_t size) {
        code_ -= start * range_;
        range_ *= size;
    }
    void normalize() {
        while (range_ < (1u << 24)) {
            code_ = (code_ << 8) | src_.next_byte();
            range_ <<= 8;
        }
    }

private:
    MemorySource& src_;
    uint32_t range_ = 0xFFFFFFFF;
    uint32_t code_ = 0;
};

// Its encoder: 64-bit low with a cache byte for carries.
class SevenZipRangeEncoder {
public:
    explicit SevenZipRangeEncoder(std::vector<uint8_t>& out) : out_(out) {}
    void encode(uint32_t start, uint32_t size, uint32_t total) {
        range_ /= total;
        low_ += uint64_t(start) * range_;
        range_ *= size;
    }
    void encode_bit(uint32_t size0, int bit) {
        uint32_t bound = (range_ >> 14) * size0;
        if (bit == 0) {
            range_ = bound;
        } else {
            low_ += bound;
            range_ -= bound;
        }
    }
    void normalize() {
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            shift_low();
        }
    }
    void flush() {
        for (int i = 0; i < 5; i++) shift_low();
    }

private:
    void shift_low();
    std::vector<uint8_t>& out_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t cache_size_ = 1;
};

// The archive of one file as 7zz writes it, taken apart.
struct SevenZipArchive {
    std::vector<uint8_t> bytes;
    size_t packed_offset = 32;
    size_t packed_size = 0;
    int order = 0;
    uint32_t memory = 0;
    bool parse();  // finds the packed stream and the PPMd coder properties
    // Replaces the packed stream and the order in the properties, fixing
    // sizes and checksums, so that 7zz can test a stream we coded.
    bool rewrap(const std::vector<uint8_t>& stream, int new_order);
};

std::filesystem::path make_temp_dir();
bool write_file(const std::filesystem::path& p, const std::vector<uint8_t>& data);
std::vector<uint8_t> read_file(const std::filesystem::path& p);
int run_command(const std::string& cmd);

}  // namespace vok::ppm_test
