/*
 * Writes one archive file block by block. create puts an optional prefix and the marker,
 * write_archive_block adds the archive block, and entries follow either in one call
 * (write_service, write_comment) or as begin_entry, write_data and end_entry, before
 * write_end_block and close. Each header is built by build_entry_header or by common plus seal,
 * then passed through seal_header, which prepends a salt and encrypts it once a header password is
 * set. pos_ follows the file offset, and begin_entry records where the provisional header and the
 * data start so end_entry can rewrite the header. A failed salt is only remembered and makes close
 * fail.
 */
#include "pack/archive_writer.h"

#include <cstring>
#include <ctime>

#include "archive/format.h"
#include "crypt/crc32.h"
#include "pack/crypt_writer.h"

namespace vok {
namespace {

// Little-endian: put16(v, 0x1234) appends 0x34, then 0x12.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// Fills block_size and block_crc of a finished header.
void seal(std::vector<uint8_t>& h) {
    h[5] = static_cast<uint8_t>(h.size());
    h[6] = static_cast<uint8_t>(h.size() >> 8);
    uint32_t crc = crc32(h.data() + 2, h.size() - 2);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
}

// Seven bytes: a zero CRC placeholder, the type, the flags and a zero size.
std::vector<uint8_t> common(uint8_t type, uint16_t flags) {
    std::vector<uint8_t> h = {0, 0, type};
    put16(h, flags);
    put16(h, 0);  // size, sealed later
    return h;
}

}  // namespace

// If localtime fails, lt stays zeroed (year 1900) and is clamped to 1980-01-01 00:00:00. Example:
// 2024-03-05 13:07:09 and 123456789 ns give seconds field 4, minute 7, hour 13, day 5, month 3,
// year field 44, plus_second true (9 is odd) and fraction 1234567.
WriterTime make_writer_time(int64_t unix_seconds, uint32_t nanoseconds) {
    WriterTime t;
    time_t s = static_cast<time_t>(unix_seconds);
    struct tm lt {};
    if (const struct tm* p = std::localtime(&s)) lt = *p;
    int year = lt.tm_year + 1900;
    if (year < 1980) {  // DOS times start in 1980
        year = 1980;
        lt.tm_mon = 0;
        lt.tm_mday = 1;
        lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
        nanoseconds = 0;
    }
    // The year is stored as year - 1980 in 7 bits, so 2107 (127) is the largest.
    if (year > 2107) year = 2107;
    t.set = true;
    t.dos = static_cast<uint32_t>(lt.tm_sec / 2) | static_cast<uint32_t>(lt.tm_min) << 5 |
            static_cast<uint32_t>(lt.tm_hour) << 11 | static_cast<uint32_t>(lt.tm_mday) << 16 |
            static_cast<uint32_t>(lt.tm_mon + 1) << 21 | static_cast<uint32_t>(year - 1980) << 25;
    t.plus_second = (lt.tm_sec & 1) != 0;
    t.fraction = nanoseconds / 100;
    return t;
}

// The window a reader needs for this entry's data, in the three flag bits
// below `large`: 64 KiB << n for n = 0..6 (all three bits set would mean a
// folder). The encoders reach back at most 4 MiB, and inside a non-solid
// file no further than its own start, so such a file declares the smallest
// window that holds it; a solid continuation may reach into earlier files.
uint16_t ArchiveWriter::window_flags(const WriterEntry& e) {
    // Example: a non-solid 200000-byte file stops at n = 2 (262144 holds it), giving 0x40; a solid
    // entry always reaches n = 6.
    uint16_t n = 0;
    while (n < 6 && (e.solid || e.full_size > (uint64_t(0x10000) << n))) n++;
    return uint16_t(n << 5);
}

std::vector<uint8_t> ArchiveWriter::build_entry_header(const WriterEntry& e, uint64_t data_size) {
    bool unicode = false;
    std::vector<uint8_t> name = make_name_field(e.name, e.name_form, unicode);
    // 0xFFFFFFFF itself counts as needing the high unpacked-size field.
    bool large = e.force_large || data_size > 0xFFFFFFFFu || e.full_size >= 0xFFFFFFFFu;
    uint16_t flags = 0;
    if (e.directory) flags |= fmt::kDirectoryMask;
    else if (e.packing_method != fmt::kMethodStored && !e.service) flags |= window_flags(e);
    if (large) flags |= fmt::kLarge;
    if (unicode && !e.service) flags |= fmt::kUnicodeName;
    if (e.solid) flags |= fmt::kSolid;
    if (e.encrypted) flags |= fmt::kEncrypted;
    if (e.has_salt) flags |= fmt::kHasSalt;
    if (e.from_previous) flags |= fmt::kFromPrevious;
    if (e.to_next) flags |= fmt::kToNext;
    // The extension is written only when it adds something to the DOS mtime: an odd second, a
    // fraction, or a creation or access time.
    bool ext = e.time_extension && (e.mtime.plus_second || e.mtime.fraction || e.ctime.set || e.atime.set);
    if (ext) flags |= fmt::kHasTimeExtension;

    std::vector<uint8_t> h = common(e.service ? fmt::service : fmt::file_entry, flags);
    // Only the low 32 bits of both sizes here; the high halves follow below when large is set.
    put32(h, static_cast<uint32_t>(data_size));
    put32(h, static_cast<uint32_t>(e.full_size));
    h.push_back(e.origin_system);
    put32(h, e.content_crc);
    put32(h, e.mtime.dos);
    h.push_back(e.decoder_version);
    h.push_back(e.packing_method);
    put16(h, static_cast<uint32_t>(name.size()));
    put32(h, e.attributes);
    if (large) {
        put32(h, static_cast<uint32_t>(data_size >> 32));
        put32(h, static_cast<uint32_t>(e.full_size >> 32));
    }
    h.insert(h.end(), name.begin(), name.end());
    if (e.service) h.insert(h.end(), e.service_data.begin(), e.service_data.end());
    if (e.has_salt) h.insert(h.end(), e.salt, e.salt + 8);
    if (ext) {
        // Four 4-bit groups: modification, creation, access, archiving time.
        // Each: bit 3 present, bit 2 one second added, bits 0-1 fraction bytes.
        auto group = [](const WriterTime& t) -> uint32_t {
            if (!t.set) return 0;
            return 8u | (t.plus_second ? 4u : 0u) | (t.fraction ? 3u : 0u);
        };
        // The archiving-time group (bits 0-3) is always 0.
        uint32_t word = group(e.mtime) << 12 | group(e.ctime) << 8 | group(e.atime) << 4;
        put16(h, word);
        const WriterTime* times[3] = {&e.mtime, &e.ctime, &e.atime};
        for (int i = 0; i < 3; i++) {
            const WriterTime& t = *times[i];
            if (!t.set) continue;
            // mtime's DOS value is already in the fixed fields, so only creation and access times
            // write theirs.
            if (i > 0) put32(h, t.dos);
            if (t.fraction) {  // 24 bits, least significant byte first
                h.push_back(static_cast<uint8_t>(t.fraction));
                h.push_back(static_cast<uint8_t>(t.fraction >> 8));
                h.push_back(static_cast<uint8_t>(t.fraction >> 16));
            }
        }
    }
    seal(h);
    return h;
}

ArchiveWriter::~ArchiveWriter() {
    if (f_ != os::kInvalidHandle) os::close_file(f_);
}

// pos_ counts from the start of the file, so prefix bytes are included and the marker follows the
// prefix.
bool ArchiveWriter::create(const std::string& path, const std::vector<uint8_t>* prefix) {
    f_ = os::create_file(path.c_str(), nullptr);
    if (f_ == os::kInvalidHandle) return false;
    volume_paths_.push_back(path);
    pos_ = 0;
    if (prefix && !prefix->empty() && !put(prefix->data(), prefix->size())) return false;
    const uint8_t marker[fmt::kMarkerSize] = {fmt::kMarker0, fmt::kMarker1, fmt::kMarker2, fmt::kMarker3,
                                              fmt::kMarker4, fmt::kMarker5, fmt::kMarker6};
    return put(marker, sizeof marker);
}

bool ArchiveWriter::seek_to(uint64_t pos) { return os::seek_file(f_, static_cast<int64_t>(pos), os::SeekOrigin::Begin); }

// pos_ advances by n only after a successful write; an empty write makes no call.
bool ArchiveWriter::put(const void* p, size_t n) {
    int64_t written = 0;
    if (n && !os::write_file(f_, p, static_cast<int64_t>(n), &written)) return false;
    pos_ += n;
    return true;
}

void ArchiveWriter::set_header_password(const char* password, unsigned crypt_version) {
    header_password_.set(password);
    crypt_version_ = crypt_version;
    // An empty password switches header encryption off again.
    encrypt_ = !header_password_.empty();
}

// The result is the 8-byte salt followed by the header zero-padded to FileEncryptor::padded_size.
// A failed make_salt sets the mutable salt_failed_, which close later reports, and sealing
// continues.
std::vector<uint8_t> ArchiveWriter::seal_header(const std::vector<uint8_t>& header) const {
    if (!encrypt_) return header;
    uint8_t salt[kSaltSize] = {};
    if (!make_salt(salt)) salt_failed_ = true;
    std::vector<uint8_t> out(salt, salt + kSaltSize);
    std::vector<uint8_t> body = header;
    body.resize(FileEncryptor::padded_size(body.size()), 0);
    FileEncryptor enc;
    enc.init(header_password_.c_str(), salt, crypt_version_);
    enc.encrypt_blocks(body.data(), body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool ArchiveWriter::put_header(const std::vector<uint8_t>& h) {
    std::vector<uint8_t> bytes = seal_header(h);
    return put(bytes.data(), bytes.size());
}

bool ArchiveWriter::write_archive_block(uint16_t flags, uint8_t crypt_version) {
    // A nonzero crypt_version sets this flag and appends its byte after the reserved fields.
    if (crypt_version) flags |= fmt::kArcHasCryptVersion;
    if (volume_size_) {
        // Every volume's archive block says so; the first also says it is the first.
        flags |= fmt::kArcVolume | (numbered_ ? fmt::kArcNumberedVolumes : 0);
        // arc_flags_ and arc_crypt_version_ keep the flags without the first-volume bit.
        arc_flags_ = flags;
        arc_crypt_version_ = crypt_version;
        // Only the first created file has volume_paths_ of size 1.
        if (volume_paths_.size() == 1) flags |= fmt::kArcFirstVolume;
    }
    std::vector<uint8_t> h = common(fmt::archive_info, flags);
    put16(h, 0);
    put32(h, 0);
    if (crypt_version) h.push_back(crypt_version);
    // Written with put, not put_header, so the archive block is never encrypted.
    seal(h);
    return put(h.data(), h.size());
}

bool ArchiveWriter::write_comment(const std::vector<uint8_t>& text, bool utf16, const char* password,
                                  unsigned version) {
    // Attribute 1, the block's sub-flag, marks UTF-16 text.
    return write_service("CMT", {}, text, utf16 ? 1 : 0, password, version);
}

bool ArchiveWriter::write_service(const char* name, const std::vector<uint8_t>& service_data,
                                  const std::vector<uint8_t>& data, uint32_t attributes, const char* password,
                                  unsigned version) {
    WriterEntry e;
    e.name = name;
    e.service = true;
    e.attributes = attributes;
    e.time_extension = false;
    e.service_data = service_data;
    // full_size and the CRC describe the plain data; the data size given to the header is the
    // padded, encrypted length.
    e.full_size = data.size();
    e.content_crc = crc32(data.data(), data.size());
    std::vector<uint8_t> body = data;
    // A null or empty password stores the data as is.
    if (password && password[0]) {
        e.encrypted = true;
        e.has_salt = true;
        e.decoder_version = static_cast<uint8_t>(version);
        FileEncryptor enc;
        if (!make_salt(e.salt) || !enc.init(password, e.salt, version)) return false;
        body.resize(FileEncryptor::padded_size(body.size()), 0);
        enc.encrypt_blocks(body.data(), body.size());
    }
    std::vector<uint8_t> h = build_entry_header(e, body.size());
    return put_header(h) && put(body.data(), body.size());
}

bool ArchiveWriter::begin_entry(const WriterEntry& e) {
    cur_ = e;
    // A provisional header of the final size; end_entry writes it again with
    // the sizes and the CRC.
    if (volume_size_ > 0xFFFFFFFFu) cur_.force_large = true;
    std::vector<uint8_t> h = build_entry_header(cur_, 0);
    std::vector<uint8_t> bytes = seal_header(h);
    if (volume_size_ && !room_for_header(bytes.size())) return false;
    // Taken after the room check, from whatever pos_ is then.
    header_pos_ = pos_;
    header_len_ = bytes.size();
    in_entry_ = true;
    // CRC32's initial value, so each entry starts its part CRC afresh.
    part_crc_ = 0xFFFFFFFFu;
    bool ok = put(bytes.data(), bytes.size());
    data_start_ = pos_;
    return ok;
}

bool ArchiveWriter::write_data(const void* data, size_t size) {
    if (volume_size_) return write_split(static_cast<const uint8_t*>(data), size);
    return put(data, size);
}

bool ArchiveWriter::end_entry(uint64_t full_size, uint32_t content_crc) {
    if (!in_entry_) return false;
    in_entry_ = false;
    // Everything written since the provisional header counts as packed data.
    uint64_t data_size = pos_ - data_start_;
    cur_.full_size = full_size;
    cur_.content_crc = content_crc;
    // The final part never continues, whatever the provisional header said.
    cur_.to_next = false;
    std::vector<uint8_t> h = build_entry_header(cur_, data_size);
    std::vector<uint8_t> bytes = seal_header(h);
    int64_t written = 0;
    // Same length: the header is overwritten in place, then the file returns to its end, which
    // pos_ still points at.
    if (bytes.size() == header_len_) {
        if (!seek_to(header_pos_)) return false;
        if (!os::write_file(f_, bytes.data(), static_cast<int64_t>(bytes.size()), &written)) return false;
        return os::seek_file(f_, 0, os::SeekOrigin::End);
    }
    // The header grew (sizes above 4 GiB need the high fields): move the data.
    // Callers that know the sizes up front set force_large to avoid this.
    std::vector<uint8_t> data(static_cast<size_t>(data_size));
    if (!seek_to(data_start_)) return false;
    if (data_size && os::read_file(f_, data.data(), static_cast<int64_t>(data.size())) !=
                         static_cast<int64_t>(data.size()))
        return false;
    if (!seek_to(header_pos_)) return false;
    pos_ = header_pos_;
    return put(bytes.data(), bytes.size()) && put(data.data(), data.size());
}

bool ArchiveWriter::write_end_block(uint16_t flags) {
    // No payload, but it goes through put_header, so it is encrypted like other headers.
    std::vector<uint8_t> h = common(fmt::end_of_archive, flags);
    seal(h);
    return put_header(h);
}

bool ArchiveWriter::close() {
    if (f_ == os::kInvalidHandle) return true;
    // After a salt failure the file is still closed but close returns false.
    if (salt_failed_) {
        os::close_file(f_);
        f_ = os::kInvalidHandle;
        return false;
    }
    bool ok = os::close_file(f_);
    f_ = os::kInvalidHandle;
    return ok;
}

}  // namespace vok
