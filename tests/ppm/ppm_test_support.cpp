/*
 * Support code for the PPM tests: seeded generators for four kinds of test data, the start and
 * byte output of a 7z-style range coder, and a reader and rewriter for single-stream 7z archives.
 * A test packs data with the tool, calls parse() to get the order, memory and packed size, codes a
 * stream of its own, then calls rewrap() to put that stream and a new order into the same archive.
 * rewrap() keeps the rest of the header, so the tool still checks the result against the original
 * data's stored checksum. It reads both header offsets from the start header and scans the next
 * header as raw bytes, so that header must be stored uncompressed.
 */
#include "ppm/ppm_test_support.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace vok::ppm_test {

const char* kind_name(DataKind k) {
    switch (k) {
        case DataKind::kText: return "text";
        case DataKind::kBinary: return "binary";
        case DataKind::kRandom: return "random";
        case DataKind::kRepetitive: return "repetitive";
    }
    // Reached only for a value outside the four named kinds.
    return "?";
}

namespace {

// Words drawn with a skewed distribution, sentences and line breaks.
std::vector<uint8_t> make_text(size_t n, std::mt19937& rng) {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by",
        "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had",
        "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if",
        "more", "when", "will", "would", "who", "so", "no", "program", "license", "software", "archive",
        "compression", "window", "context", "model", "frequency", "distribution", "copyright", "modify",
        "conditions", "warranty", "source", "object", "code", "covered", "work", "section", "terms"};
    constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    std::vector<uint8_t> out;
    out.reserve(n + 32);
    size_t line = 0;
    bool capital = true;
    while (out.size() < n) {
        // Squaring a uniform variate favours the first words.
        double u = std::uniform_real_distribution<double>(0, 1)(rng);
        // kCount is 70. A draw of u = 0.5 gives index 17, so half of all draws pick one of the
        // first 18 words.
        const char* w = kWords[size_t(u * u * kCount) % kCount];
        for (size_t i = 0; w[i]; i++) {
            char c = w[i];
            // Only the first letter after a period, or of the whole text, is upper-cased.
            if (i == 0 && capital) c = char(c - 'a' + 'A');
            out.push_back(uint8_t(c));
        }
        capital = false;
        line += std::strlen(w) + 1;
        uint32_t r = rng() % 100;
        if (r < 8) {
            out.push_back('.');
            capital = true;
        } else if (r < 14) {
            out.push_back(',');
        }
        // line counts each word plus one separator, so a newline replaces the space once a line
        // passes 70 characters.
        if (line > 70) {
            out.push_back('\n');
            line = 0;
        } else {
            out.push_back(' ');
        }
    }
    // The last word or record is cut so the size is exactly n.
    out.resize(n);
    return out;
}

// Table-like records: counters, small flags, offsets and a few floats, the
// kind of regularity found in executables and data files.
std::vector<uint8_t> make_binary(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> out;
    out.reserve(n + 64);
    uint32_t counter = 0x401000;
    while (out.size() < n) {
        uint32_t kind = rng() % 4;
        if (kind == 0) {
            for (int i = 0; i < 8; i++) {
                // Counters grow from 0x401000 by 4, 8 or 12 and are stored little-endian, eight to
                // a record.
                counter += 4 + (rng() % 3) * 4;
                for (int b = 0; b < 4; b++) out.push_back(uint8_t(counter >> (8 * b)));
            }
        } else if (kind == 1) {
            // One of the six patterns is E8 00 00 followed by a byte from 0 to 15, which gives the
            // x86_call filter tests 0xE8 bytes to act on.
            static const uint8_t kOps[][3] = {{0x55, 0x8B, 0xEC}, {0x83, 0xEC, 0x10}, {0x8B, 0x45, 0x08},
                                              {0xE8, 0x00, 0x00}, {0xC3, 0x90, 0x90}, {0x89, 0x45, 0xFC}};
            for (int i = 0; i < 6; i++) {
                const uint8_t* op = kOps[rng() % 6];
                out.insert(out.end(), op, op + 3);
                out.push_back(uint8_t(rng() % 16));
            }
        } else if (kind == 2) {
            for (int i = 0; i < 4; i++) {
                // Multiples of 1/8 from 0 to 124.875, copied in host byte order.
                float f = float(rng() % 1000) / 8.0f;
                uint8_t b[4];
                std::memcpy(b, &f, 4);
                out.insert(out.end(), b, b + 4);
            }
        } else {
            size_t zeros = rng() % 24;
            out.insert(out.end(), zeros, 0);
        }
    }
    out.resize(n);
    return out;
}

// A few phrases repeated with rare mutations, and long runs of one byte.
std::vector<uint8_t> make_repetitive(size_t n, std::mt19937& rng) {
    static const char* const kPhrases[] = {"abcabcabd", "<item id=\"0\">value</item>\n", "0123456789"};
    std::vector<uint8_t> out;
    out.reserve(n + 64);
    while (out.size() < n) {
        uint32_t r = rng() % 10;
        if (r < 2) {
            out.insert(out.end(), 200 + rng() % 2000, uint8_t(rng() % 4 == 0 ? 0 : 'x'));
        } else {
            // With r from 2 to 9, phrases 0 and 2 are each picked three times in eight, and phrase
            // 1 twice.
            const char* p = kPhrases[r % 3];
            for (int rep = 0; rep < 20; rep++) {
                for (size_t i = 0; p[i]; i++) out.push_back(uint8_t(p[i]));
                // About one repeat in 50 has its last byte replaced by a random byte.
                if (rng() % 50 == 0) out.back() = uint8_t(rng());
            }
        }
    }
    out.resize(n);
    return out;
}

}  // namespace

std::vector<uint8_t> make_data(DataKind kind, size_t n, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 rng(seed);
    switch (kind) {
        case DataKind::kText: return make_text(n, rng);
        case DataKind::kBinary: return make_binary(n, rng);
        case DataKind::kRepetitive: return make_repetitive(n, rng);
        case DataKind::kRandom: break;
    }
    std::vector<uint8_t> out(n);
    // kRandom keeps only the low 8 bits of each generator output.
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

bool SevenZipRangeDecoder::init() {
    range_ = 0xFFFFFFFF;
    code_ = 0;
    // The stream's first byte must be zero, and the next four bytes are read big-endian into
    // code_.
    if (src_.next_byte() != 0) return false;
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | src_.next_byte();
    // code_ must lie below range_, which is 0xFFFFFFFF here.
    return code_ < 0xFFFFFFFF;
}

void SevenZipRangeEncoder::shift_low() {
    // A byte can be settled once bits 24 to 31 of low_ are below 0xFF, or once a carry has reached
    // bit 32. Otherwise it could still become 0x00 with a carry, so it is only counted in
    // cache_size_.
    if (uint32_t(low_) < 0xFF000000u || (low_ >> 32) != 0) {
        uint8_t carry = uint8_t(low_ >> 32);
        uint8_t temp = cache_;
        // Writes the cached byte, then cache_size_ - 1 bytes of 0xFF, each with the carry added.
        // For example, with cache_ 0x12, cache_size_ 3 and a carry, the output is 13 00 00.
        do {
            out_.push_back(uint8_t(temp + carry));
            temp = 0xFF;
        } while (--cache_size_ != 0);
        cache_ = uint8_t(uint32_t(low_) >> 24);
    }
    cache_size_++;
    // Keeps 24 bits below the new top byte, which drops the carry and the byte just moved into the
    // cache.
    low_ = uint32_t(low_) << 8;
}

namespace {

uint64_t get_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}
void put_le(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; i++) p[i] = uint8_t(v >> (8 * i));
}

// 7z variable-length numbers: the count of leading one bits in the first
// byte says how many little-endian bytes follow.
bool read_number(const std::vector<uint8_t>& h, size_t& pos, uint64_t& value) {
    if (pos >= h.size()) return false;
    uint8_t first = h[pos++];
    uint8_t mask = 0x80;
    value = 0;
    for (int i = 0; i < 8; i++) {
        if ((first & mask) == 0) {
            // The low bits of the first byte that the marker bits leave free become the highest
            // byte. For example, 85 34 reads 0x34 first and then 0x85 & 0x3F, giving 0x534.
            value |= uint64_t(first & (mask - 1)) << (8 * i);
            return true;
        }
        if (pos >= h.size()) return false;
        value |= uint64_t(h[pos++]) << (8 * i);
        mask = uint8_t(mask >> 1);
    }
    // A first byte of 0xFF has eight following bytes.
    return true;
}
std::vector<uint8_t> write_number(uint64_t v) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; i++) {
        // With i extra bytes, v must fit in 7(i+1) bits. The first byte then holds i one-bits, a
        // zero and the top bits of v. For 0x534, i is 1, giving 85 34.
        if (v < (uint64_t(1) << (7 * (i + 1)))) {
            out.push_back(uint8_t((0xFF00 >> i) & 0xFF) | uint8_t(v >> (8 * i)));
            for (int k = 0; k < i; k++) out.push_back(uint8_t(v >> (8 * k)));
            return out;
        }
    }
    out.push_back(0xFF);
    for (int k = 0; k < 8; k++) out.push_back(uint8_t(v >> (8 * k)));
    return out;
}

// Position of the 5 property bytes of the PPMd coder (method id 03 04 01).
size_t find_props(const std::vector<uint8_t>& h) {
    // The id is followed by the property count 5. A valid hit is at 4 or above, so 0 means not
    // found.
    static const uint8_t kId[] = {0x03, 0x04, 0x01, 0x05};
    // i + 9 keeps the five property bytes after the match inside the header.
    for (size_t i = 0; i + 9 <= h.size(); i++)
        if (std::memcmp(&h[i], kId, 4) == 0) return i + 4;
    return 0;
}

}  // namespace

bool SevenZipArchive::parse() {
    if (bytes.size() < 32) return false;
    // The next header's offset and size are little-endian at 12 and 20, counted from the end of
    // the 32-byte start header.
    uint64_t next_off = get_le64(&bytes[12]);
    uint64_t next_size = get_le64(&bytes[20]);
    if (32 + next_off + next_size > bytes.size()) return false;
    // The packed stream is taken to fill all bytes between the start header and the next header.
    packed_size = size_t(next_off);
    std::vector<uint8_t> h(bytes.begin() + 32 + next_off, bytes.begin() + 32 + next_off + next_size);
    size_t props = find_props(h);
    if (props == 0) return false;
    // The first property byte is the order, and the next four are the memory size, little-endian.
    order = h[props];
    memory = uint32_t(h[props + 1]) | uint32_t(h[props + 2]) << 8 | uint32_t(h[props + 3]) << 16 |
             uint32_t(h[props + 4]) << 24;
    return true;
}

bool SevenZipArchive::rewrap(const std::vector<uint8_t>& stream, int new_order) {
    uint64_t next_off = get_le64(&bytes[12]);
    uint64_t next_size = get_le64(&bytes[20]);
    std::vector<uint8_t> h(bytes.begin() + 32 + next_off, bytes.begin() + 32 + next_off + next_size);
    // Header, main streams, pack info, pack position 0, one stream, sizes.
    static const uint8_t kStart[] = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09};
    if (h.size() < 8 || std::memcmp(h.data(), kStart, sizeof(kStart)) != 0) return false;
    size_t pos = sizeof(kStart);
    uint64_t old_size;
    // The old pack size is read only to skip past its variable length, since the new size may need
    // more or fewer bytes.
    if (!read_number(h, pos, old_size)) return false;
    std::vector<uint8_t> nh(h.begin(), h.begin() + sizeof(kStart));
    std::vector<uint8_t> num = write_number(stream.size());
    nh.insert(nh.end(), num.begin(), num.end());
    nh.insert(nh.end(), h.begin() + long(pos), h.end());
    size_t props = find_props(nh);
    if (props == 0) return false;
    nh[props] = uint8_t(new_order);

    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 32);
    out.insert(out.end(), stream.begin(), stream.end());
    out.insert(out.end(), nh.begin(), nh.end());
    // The stream follows the start header directly, so the next header's offset equals the stream
    // size.
    put_le(&out[12], stream.size(), 8);
    put_le(&out[20], nh.size(), 8);
    // The next header's CRC must be written before the start header's CRC, because bytes 12 to 31
    // include it.
    put_le(&out[28], ::crc32(0, nh.data(), uInt(nh.size())), 4);
    put_le(&out[8], ::crc32(0, &out[12], 20), 4);
    bytes.swap(out);
    // Parsing again refreshes order, memory and packed_size from the rewritten bytes.
    return parse();
}

std::filesystem::path make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vok-ppm-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    // mkdtemp needs a writable, null-terminated buffer. On failure the result is an empty path,
    // which callers check for.
    if (mkdtemp(buf.data()) == nullptr) return {};
    return std::filesystem::path(buf.data());
}

bool write_file(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // False when the file could not be opened or the write failed.
    return bool(f);
}

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Returns the shell's raw status, where zero means the command succeeded.
int run_command(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace vok::ppm_test
