// The message catalog: a translation block stored in the module's own file in
// front of the archive. Each line maps a key (the CRC-32 of a kind character,
// a context and the English text, as eight lower-case hex digits) to the
// translated text. The same block can turn the dialogs right-to-left and
// scale a dialog with all its controls by percentages. Without a block every
// text stays English.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

// What a key is made of: the kind character and, for dialog texts, the
// dialog template's name as context.
enum class TextKind : char {
    string_table = 's',  // load_text's texts, no context
    dialog = '$',        // titles and control texts, the scaling entry, the layout entry
};

// The block line starts with a marker of two asterisks and "*messages**".
// Only its tail is stored (kCatalogMarkerTail, first 11 bytes used) and the
// two asterisks are tested in code, so the module never holds the marker in
// one piece and cannot find itself.
constexpr int kCatalogMarkerSize = 13;
extern const char kCatalogMarkerTail[];  // "*messages***"
// The marker in one piece, for the writing side; `out` holds 14 bytes.
void catalog_marker(char* out);
// `p` (at least 13 readable bytes) begins with the marker.
bool is_catalog_marker(const char* p);

// Block search limits: blocks of 8192 bytes overlapping by 16, at most 64 of
// them; from the marker on at most 65536 bytes are taken.
constexpr int kCatalogSearchBlock = 8192;
constexpr int kCatalogSearchOverlap = 16;
constexpr int kCatalogSearchBlocks = 64;
constexpr int kCatalogMaxBlock = 65536;

// Buffer sizes the callers translate into.
constexpr int kTextBufferSize = 256;      // load_text
constexpr int kDialogTextSize = 1024;     // dialog titles and control texts
constexpr int kScalingTextSize = 512;     // the scaling entry

// The key of `text` as eight lower-case hex digits and a terminator (9 bytes).
uint32_t catalog_key(TextKind kind, const char* context, const char* text);
void format_catalog_key(uint32_t key, char* out);

// A dialog's scaling in percent of its width and height.
struct DialogScale {
    int width = 100, height = 100;
    bool applies() const { return width != 100 || height != 100; }
};
// "W*H": both decimal numbers (digits only; none gives 0); a text without "*"
// leaves 100 % both ways. Numbers saturate at kMaxScalePercent.
constexpr int kMaxScalePercent = 100000;
DialogScale parse_scaling(const char* text);
// `value` × `percent` / 100 (rounded toward zero), computed without overflow
// and clamped to the coordinate range windows accept.
int scale_length(int value, int percent);

class MessageCatalog {
public:
    MessageCatalog() = default;
    MessageCatalog(const MessageCatalog&) = delete;
    MessageCatalog& operator=(const MessageCatalog&) = delete;
    ~MessageCatalog();

    // Finds and reads the block in `module_file` (a name without a folder is
    // taken from the running module's folder). An unreadable file, no marker
    // before the archive or within the searched blocks, or no memory leave the
    // catalog empty. Then decides the layout direction.
    void load(const char* module_file);
    // Takes the block from `data` (`size` bytes from the marker on): at most
    // 65536 bytes, up to the first NUL, unescaped. False when memory runs out
    // (the catalog is then empty).
    bool load_block(const char* data, size_t size);
    void clear();

    bool empty() const { return entries_ == nullptr; }
    int size() const { return size_; }
    const char* entries() const { return entries_; }
    bool right_to_left() const { return right_to_left_; }

    // `out` (`cap` bytes) receives the translation of `source`, or `source`
    // itself when there is none; both may be the same buffer. The result is
    // cut to fit.
    void translate(const char* source, char* out, int cap, const char* context, TextKind kind) const;
    // The scaling entry of a dialog template (kind dialog, empty text).
    DialogScale scaling(const char* template_name) const;

private:
    // The block's buffer: the block, its terminator and slack; at least one
    // search block.
    static constexpr size_t kBufferSize = kCatalogMaxBlock + 1024;
    static_assert(kBufferSize >= kCatalogSearchBlock);
    // Takes `buf` (malloc'ed, kBufferSize bytes, `size` bytes of block) and
    // unescapes it in place.
    void adopt(char* buf, size_t size);

    char* entries_ = nullptr;
    int size_ = 0;
    bool right_to_left_ = false;
};

}  // namespace vok
