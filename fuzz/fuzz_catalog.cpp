// Fuzz target: the message catalog's block. Any bytes as a block (after a
// marker line): unescaping, the layout entry, and lookups of keys taken from
// the input and of the built-in texts, into buffers of the callers' sizes;
// the result must always be terminated within its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"

namespace {

void check(const char* out, int cap) {
    if (strnlen(out, static_cast<size_t>(cap)) >= static_cast<size_t>(cap)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char marker[16];
    vok::catalog_marker(marker);
    std::string block = std::string(marker) + "\n";
    block.append(reinterpret_cast<const char*>(data), size);
    vok::MessageCatalog c;
    if (!c.load_block(block.data(), block.size())) return 0;
    if (c.size() > vok::kCatalogMaxBlock || std::strlen(c.entries()) != static_cast<size_t>(c.size())) std::abort();

    // The input's first bytes as a source text, so that its key can appear in
    // the block; then every text of the string table.
    char src[64] = {};
    std::memcpy(src, data, size < 63 ? size : 63);
    for (int cap : {1, 9, vok::kTextBufferSize, vok::kDialogTextSize}) {
        char out[vok::kDialogTextSize];
        c.translate(src, out, cap, "STARTDLG", vok::TextKind::dialog);
        check(out, cap);
        c.translate(src, out, cap, nullptr, vok::TextKind::string_table);
        check(out, cap);
    }
    vok::set_message_catalog(&c);
    for (int id = 100; id <= 155; id++) check(vok::load_text(id), vok::kTextBufferSize);
    vok::set_message_catalog(nullptr);
    vok::DialogScale s = c.scaling("STARTDLG");
    if (s.width < 0 || s.width > vok::kMaxScalePercent || s.height < 0 || s.height > vok::kMaxScalePercent)
        std::abort();
    return 0;
}
