#include "ui/common/message_catalog.h"

#include <cstdlib>
#include <cstring>

#include "archive/format.h"
#include "crypt/crc32.h"
#include "os/os_file.h"
#include "os/os_process.h"

namespace vok {

const char kCatalogMarkerTail[] = "*messages***";

namespace {

// The line separator the unescaping leaves in place of every raw CR and LF.
constexpr char kLineSep = 0x0C;
// On the block's last line the closing quote is looked for only this far.
constexpr int kLastLineSpan = 255;

// The first six bytes of the archive signature, compared byte by byte (see
// archive/format.h: the module never holds the signature in one piece).
bool is_signature_start(const uint8_t* p) {
    return p[0] == fmt::kMarker0 && p[1] == fmt::kMarker1 && p[2] == fmt::kMarker2 && p[3] == fmt::kMarker3 &&
           p[4] == fmt::kMarker4 && p[5] == fmt::kMarker5;
}

// Reads up to `size` bytes; fewer only at the end of the file or on an error.
int64_t read_fully(os::Handle h, char* buf, int64_t size) {
    int64_t got = 0;
    while (got < size) {
        int64_t n = os::read_file(h, buf + got, size - got);
        if (n < 0) return got > 0 ? got : -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The file position of the marker, or -1: no marker, the archive comes first,
// or nothing could be read. `block` holds kCatalogSearchBlock bytes.
int64_t find_marker(os::Handle h, char* block) {
    int64_t base = 0;
    for (int b = 0; b < kCatalogSearchBlocks; b++) {
        if (!os::seek_file(h, base, os::SeekOrigin::Begin)) return -1;
        int64_t len = read_fully(h, block, kCatalogSearchBlock);
        if (len < kCatalogSearchOverlap) return -1;
        for (int64_t i = 0; i + kCatalogSearchOverlap <= len; i++) {
            if (is_catalog_marker(block + i)) return base + i;
            if (is_signature_start(reinterpret_cast<const uint8_t*>(block + i))) return -1;
        }
        if (len < kCatalogSearchBlock) return -1;  // the end of the file
        // The next block repeats this one's last 16 bytes: a marker across the
        // boundary is found there.
        base += len - kCatalogSearchOverlap;
    }
    return -1;
}

void copy_cut(const char* src, size_t n, char* out, int cap) {
    if (cap <= 0) return;
    if (n > static_cast<size_t>(cap - 1)) n = static_cast<size_t>(cap - 1);
    std::memmove(out, src, n);
    out[n] = 0;
}

// Full path of `name`: as given when it has a folder part, else in the running
// module's folder.
void resolve_module_file(const char* name, char* out, int cap) {
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':') ||
        !os::module_path(out, cap)) {
        copy_cut(name, std::strlen(name), out, cap);
        return;
    }
    char* slash = nullptr;
    for (char* p = out; *p; p++)
        if (*p == '/' || *p == '\\') slash = p;
    size_t dir = slash ? static_cast<size_t>(slash + 1 - out) : 0;
    copy_cut(name, std::strlen(name), out + dir, cap - static_cast<int>(dir));
}

}  // namespace

void catalog_marker(char* out) {
    out[0] = out[1] = '*';
    std::memcpy(out + 2, kCatalogMarkerTail, kCatalogMarkerSize - 2);
    out[kCatalogMarkerSize] = 0;
}

bool is_catalog_marker(const char* p) {
    return p[0] == '*' && p[1] == '*' && std::memcmp(p + 2, kCatalogMarkerTail, kCatalogMarkerSize - 2) == 0;
}

uint32_t catalog_key(TextKind kind, const char* context, const char* text) {
    char k = static_cast<char>(kind);
    uint32_t r = crc32_update(0xFFFFFFFFu, &k, 1);
    if (context) r = crc32_update(r, context, std::strlen(context));
    r = crc32_update(r, text, std::strlen(text));
    return ~r;
}

void format_catalog_key(uint32_t key, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; i++) out[i] = kHex[(key >> (28 - 4 * i)) & 15];
    out[8] = 0;
}

DialogScale parse_scaling(const char* text) {
    DialogScale s;
    const char* star = std::strchr(text, '*');
    if (!star) return s;
    auto number = [](const char* p) {
        int v = 0;
        for (; *p >= '0' && *p <= '9'; p++) v = v >= kMaxScalePercent ? kMaxScalePercent : v * 10 + (*p - '0');
        return v > kMaxScalePercent ? kMaxScalePercent : v;
    };
    s.width = number(text);
    s.height = number(star + 1);
    return s;
}

int scale_length(int value, int percent) {
    int64_t v = static_cast<int64_t>(value) * percent / 100;
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int>(v);
}

MessageCatalog::~MessageCatalog() { clear(); }

void MessageCatalog::clear() {
    std::free(entries_);
    entries_ = nullptr;
    size_ = 0;
    right_to_left_ = false;
}

bool MessageCatalog::load_block(const char* data, size_t size) {
    clear();
    if (size > static_cast<size_t>(kCatalogMaxBlock)) size = kCatalogMaxBlock;
    char* buf = static_cast<char*>(std::malloc(kBufferSize));
    if (!buf) return false;
    std::memcpy(buf, data, size);
    adopt(buf, size);
    return true;
}

void MessageCatalog::adopt(char* buf, size_t size) {
    // Unescaping never lengthens the text, so it works in place.
    size_t o = 0;
    for (size_t i = 0; i < size && buf[i]; i++) {
        char c = buf[i];
        if (c == '\r' || c == '\n') {
            buf[o++] = kLineSep;
        } else if (c == '\\' && i + 1 < size) {
            char n = buf[i + 1];
            char r = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '"' ? '"' : n == '\\' ? '\\' : 0;
            if (r) {
                buf[o++] = r;
                i++;
            } else {
                buf[o++] = c;  // a backslash before anything else stays
            }
        } else {
            buf[o++] = c;
        }
    }
    buf[o] = 0;
    entries_ = buf;
    size_ = static_cast<int>(o);
    char dir[kTextBufferSize];
    translate("LTR", dir, sizeof dir, "LTR", TextKind::dialog);
    right_to_left_ = std::strcmp(dir, "RTL") == 0;
}

void MessageCatalog::load(const char* module_file) {
    clear();
    char path[1024];
    resolve_module_file(module_file, path, sizeof path);
    os::Handle h = os::open_file(path, nullptr, false, true);
    if (h == os::kInvalidHandle) return;
    // One buffer serves the search and then holds the block.
    char* buf = static_cast<char*>(std::malloc(kBufferSize));
    int64_t at = buf ? find_marker(h, buf) : -1;
    int64_t n = at >= 0 && os::seek_file(h, at, os::SeekOrigin::Begin) ? read_fully(h, buf, kCatalogMaxBlock) : -1;
    os::close_file(h);
    if (n > 0)
        adopt(buf, static_cast<size_t>(n));
    else
        std::free(buf);
}

void MessageCatalog::translate(const char* source, char* out, int cap, const char* context, TextKind kind) const {
    if (!entries_) {
        if (out != source) copy_cut(source, std::strlen(source), out, cap);
        return;
    }
    char key[9];
    format_catalog_key(catalog_key(kind, context, source), key);
    const char* p = entries_;
    const char* end = entries_ + size_;
    while (p < end) {
        if (end - p >= 10 && std::memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
            const char* text = p + 10;
            const char* line_end = static_cast<const char*>(std::memchr(text, kLineSep, static_cast<size_t>(end - text)));
            if (!line_end) line_end = (end - text > kLastLineSpan) ? text + kLastLineSpan : end;
            // The text runs to the line's last quote; a line without a closing
            // quote gives the rest of the line.
            const char* close = line_end;
            for (const char* q = line_end; q > text; q--)
                if (q[-1] == '"') {
                    close = q - 1;
                    break;
                }
            copy_cut(text, static_cast<size_t>(close - text), out, cap);
            return;
        }
        const char* sep = static_cast<const char*>(std::memchr(p, kLineSep, static_cast<size_t>(end - p)));
        if (!sep) break;
        p = sep;
        while (p < end && *p == kLineSep) p++;
    }
    if (out != source) copy_cut(source, std::strlen(source), out, cap);
}

DialogScale MessageCatalog::scaling(const char* template_name) const {
    char text[kScalingTextSize];
    translate("", text, sizeof text, template_name, TextKind::dialog);
    return parse_scaling(text);
}

}  // namespace vok
