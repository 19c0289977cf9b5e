/*
 * Maps numeric text ids to English strings from a fixed table and, when a catalog is installed, to
 * their translations, handing out results from a ring of eight 256-byte buffers. load_text copies
 * the English text into the next ring slot, cut to 255 bytes, and translates it in place with the
 * string-table kind and no context, so the key is computed from that copy.
 */
#include "ui/common/texts.h"

#include <cstring>

#include "ui/common/message_catalog.h"

namespace vok {
namespace {

struct Entry {
    int id;
    const char* text;
};

// The string table. An id without an entry gives an empty text, and an empty
// text shows nothing; the reports that have no text are marked TextId::none
// in the run's event table.
constexpr Entry kStrings[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this "
          "installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {134, "%s alternate data streams not restored: no streams on this file system"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
};

// Set by set_message_catalog and never freed here; the catalog must outlive its use.
const MessageCatalog* g_catalog = nullptr;
// Eight rotating buffers: a text stays valid until eight further loads.
char g_ring[8][kTextBufferSize];
int g_next = 0;

}  // namespace

const char* string_table_text(int id) {
    // Linear search; an id with no entry, such as 122, gives null.
    for (const auto& e : kStrings)
        if (e.id == id) return e.text;
    return nullptr;
}

void set_message_catalog(const MessageCatalog* catalog) { g_catalog = catalog; }
const MessageCatalog* message_catalog() { return g_catalog; }

const char* load_text(TextId text_id) {
    int id = static_cast<int>(text_id);
    char* out = g_ring[g_next];
    // The mask wraps slot 7 back to 0, so the ninth call reuses the first call's buffer.
    g_next = (g_next + 1) & 7;
    const char* src = string_table_text(id);
    size_t n = src ? strlen(src) : 0;
    // 255 bytes leaves room for the terminator within kTextBufferSize.
    if (n > 255) n = 255;
    if (n) memcpy(out, src, n);
    out[n] = 0;
    // An empty text is not looked up, so an unknown id stays empty.
    if (g_catalog && n) g_catalog->translate(out, out, kTextBufferSize, nullptr, TextKind::string_table);
    return out;
}

}  // namespace vok
