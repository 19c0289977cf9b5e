// The message catalog: keys, the block's line and escape rules, the lookup,
// the search in the module's file, the layout direction, the scaling entry
// and load_text's ring of buffers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "support/temp_dir.h"
#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

const std::string kMarker = "**" + std::string(kCatalogMarkerTail, 11);
const std::string kSignature = std::string("Vok!\x1a\x07\x00", 7);

std::string key_of(TextKind kind, const char* context, const char* text) {
    char k[9];
    format_catalog_key(catalog_key(kind, context, text), k);
    return k;
}

std::string lookup(const MessageCatalog& c, const char* source, const char* context = nullptr,
                   TextKind kind = TextKind::string_table, int cap = kDialogTextSize) {
    std::string out(static_cast<size_t>(cap), '?');
    c.translate(source, out.data(), cap, context, kind);
    return out.c_str();
}

MessageCatalog& with_block(MessageCatalog& c, const std::string& block) {
    EXPECT_TRUE(c.load_block(block.data(), block.size()));
    return c;
}

TEST(MessageCatalog, KeysAreTheCrcOfKindContextAndText) {
    struct Case {
        TextKind kind;
        const char* context;
        const char* text;
        const char* key;  // independent values: Python's zlib.crc32 of kind + context + text
    } cases[] = {
        {TextKind::string_table, nullptr, "Close", "28968711"},
        {TextKind::dialog, "LTR", "LTR", "50a17ae8"},
        {TextKind::string_table, nullptr, "Extracting %s", "c2f7663d"},
        {TextKind::dialog, "STARTDLG", "", "3478d231"},          // the scaling entry
        {TextKind::dialog, "STARTDLG", "Install", "077e53df"},
        {TextKind::string_table, nullptr, "Error", "664abaa4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_of(c.kind, c.context, c.text), c.key) << c.text;
        // and the system's zlib agrees on the same bytes
        std::string all = std::string(1, static_cast<char>(c.kind)) + (c.context ? c.context : "") + c.text;
        char z[9];
        std::snprintf(z, sizeof z, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef*>(all.data()), static_cast<uInt>(all.size())));
        EXPECT_EQ(key_of(c.kind, c.context, c.text), z);
    }
}

TEST(MessageCatalog, LineAndEscapeRules) {
    const std::string block = kMarker +
        "\r\n"
        "# a line that is no entry matches nothing\r\n"
        "\r\n\n\r"
        "28968711=\"Schliessen\"\r\n"                      // "Close"
        "28968711=\"second entry loses\"\n"
        "C2F7663D=\"upper-case key\"\r"                    // "Extracting %s": never matches
        "664abaa4 \"no equals sign\"\n"                    // "Error"
        "664abaa4=no quote\n"
        "664abaa4=\"Fehler \\\"OK\\\" \\\\ \\t \\x\"\n"    // escapes; \x stays
        "077e53df=\"two\\nlines\\r\"\n"                    // $STARTDLG "Install"
        "3f75c3f0=\"quotes \"inside\" kept\"\n"            // "Next volume"
        "4bcf6a1f=\"no closing quote\r\n";                 // "bytes"
    MessageCatalog c;
    with_block(c, block);
    struct Case {
        const char* source;
        const char* context;
        TextKind kind;
        const char* expect;
    } cases[] = {
        {"Close", nullptr, TextKind::string_table, "Schliessen"},
        {"Close", "STARTDLG", TextKind::dialog, "Close"},           // another key: untranslated
        {"Extracting %s", nullptr, TextKind::string_table, "Extracting %s"},
        {"Error", nullptr, TextKind::string_table, "Fehler \"OK\" \\ \t \\x"},
        {"Install", "STARTDLG", TextKind::dialog, "two\nlines\r"},
        {"Next volume", nullptr, TextKind::string_table, "quotes \"inside\" kept"},
        {"bytes", nullptr, TextKind::string_table, "no closing quote"},
        {"not in the block", nullptr, TextKind::string_table, "not in the block"},
    };
    for (const auto& k : cases) EXPECT_EQ(lookup(c, k.source, k.context, k.kind), k.expect) << k.source;
    // Every line end became one separator; the escapes shortened the text.
    EXPECT_EQ(std::string(c.entries()).find_first_of("\r\n"), std::string(c.entries()).find("two") + 3);
    EXPECT_FALSE(c.right_to_left());
}

TEST(MessageCatalog, ATrailingBackslashStaysABackslash) {
    MessageCatalog c;
    with_block(c, kMarker + "\n28968711=\"end\\\"\\");
    // \" is a quote; the last backslash has nothing after it and stays; the
    // text runs to the last quote.
    EXPECT_EQ(lookup(c, "Close"), "end");
    EXPECT_EQ(c.entries()[c.size() - 1], '\\');
}

TEST(MessageCatalog, TranslationIsCutToTheBuffer) {
    MessageCatalog c;
    with_block(c, kMarker + "\n28968711=\"" + std::string(600, 'x') + "\"\n");
    EXPECT_EQ(lookup(c, "Close", nullptr, TextKind::string_table, kTextBufferSize), std::string(255, 'x'));
    EXPECT_EQ(lookup(c, "Close", nullptr, TextKind::string_table, kDialogTextSize), std::string(600, 'x'));
    // Source and output in one buffer.
    char buf[kTextBufferSize] = "Close";
    c.translate(buf, buf, sizeof buf, nullptr, TextKind::string_table);
    EXPECT_EQ(std::string(buf), std::string(255, 'x'));
}

TEST(MessageCatalog, OnTheLastLineOnly255CharactersAreSearched) {
    MessageCatalog c;
    // The last line's closing quote lies beyond 255 characters: the text is
    // its first 255 characters.
    with_block(c, kMarker + "\n28968711=\"" + std::string(300, 'y') + "\"");
    EXPECT_EQ(lookup(c, "Close"), std::string(255, 'y'));
    with_block(c, kMarker + "\n28968711=\"short\" tail\"");
    EXPECT_EQ(lookup(c, "Close"), "short\" tail");
}

TEST(MessageCatalog, BlockEndsAtNulAndAfter65536Bytes) {
    MessageCatalog c;
    with_block(c, kMarker + "\n28968711=\"before\"\n" + std::string(1, '\0') + "664abaa4=\"after\"\n");
    EXPECT_EQ(lookup(c, "Close"), "before");
    EXPECT_EQ(lookup(c, "Error"), "Error");

    // An entry that starts before the cut and one after it.
    std::string block = kMarker + "\n";
    block += std::string(kCatalogMaxBlock - block.size() - 14, '-') + "\n";
    const size_t text_at = block.size() + 10;  // after the key, "=" and the quote
    block += "28968711=\"Schliessen\"\n664abaa4=\"Fehler\"\n";  // the cut falls inside the first
    with_block(c, block);
    EXPECT_EQ(c.size(), kCatalogMaxBlock);
    EXPECT_EQ(lookup(c, "Close"), std::string("Schliessen").substr(0, kCatalogMaxBlock - text_at));
    EXPECT_EQ(kCatalogMaxBlock - text_at, 3u);
    EXPECT_EQ(lookup(c, "Error"), "Error");
}

TEST(MessageCatalog, MarkerWithoutEntriesTranslatesNothing) {
    MessageCatalog c;
    with_block(c, kMarker);
    EXPECT_FALSE(c.empty());
    EXPECT_EQ(lookup(c, "Close"), "Close");
    EXPECT_EQ(c.scaling("STARTDLG").applies(), false);
    EXPECT_FALSE(c.right_to_left());
}

TEST(MessageCatalog, LayoutDirectionEntry) {
    struct Case {
        const char* line;
        bool rtl;
    } cases[] = {
        {"50a17ae8=\"RTL\"", true},
        {"50A17AE8=\"RTL\"", false},
        {"50a17ae8=\"RTL \"", false},
        {"50a17ae8=\"LTR\"", false},
    };
    for (const auto& k : cases) {
        MessageCatalog c;
        with_block(c, kMarker + "\r\n" + k.line + "\r\n");
        EXPECT_EQ(c.right_to_left(), k.rtl) << k.line;
    }
}

TEST(MessageCatalog, ScalingEntry) {
    struct Case {
        const char* text;
        int width, height;
    } cases[] = {
        {"150*120", 150, 120}, {"*120", 0, 120},     {"150", 100, 100}, {"", 100, 100},
        {" 150*120", 0, 120},  {"-5*+3", 0, 0},      {"80*", 80, 0},    {"100*100", 100, 100},
        {"99999999999*5", kMaxScalePercent, 5},
    };
    for (const auto& k : cases) {
        DialogScale s = parse_scaling(k.text);
        EXPECT_EQ(s.width, k.width) << k.text;
        EXPECT_EQ(s.height, k.height) << k.text;
    }
    MessageCatalog c;
    with_block(c, kMarker + "\n3478d231=\"150*120\"\n");
    DialogScale s = c.scaling("STARTDLG");
    EXPECT_TRUE(s.applies());
    EXPECT_EQ(s.width, 150);
    EXPECT_EQ(s.height, 120);
    EXPECT_FALSE(c.scaling("LICENSEDLG").applies());

    EXPECT_EQ(scale_length(347, 150), 520);
    EXPECT_EQ(scale_length(-7, 150), -10);  // toward zero
    EXPECT_EQ(scale_length(2000000, kMaxScalePercent), 32767);
}

// A module file: `module` bytes of filler, then what follows.
std::string filler(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>("MZ module image "[i % 16]);
    return s;
}

bool loads_close_as(const std::string& file_bytes, const char* expect) {
    test::TempDir dir;
    test::write_file(dir / "module", file_bytes);
    MessageCatalog c;
    c.load((dir / "module").c_str());
    return lookup(c, "Close") == expect;
}

TEST(MessageCatalog, SearchInTheModuleFile) {
    const std::string block = kMarker + "\r\n28968711=\"Schliessen\"\r\n";
    const std::string arc = kSignature + std::string("\x10\x20\x73", 3) + filler(100);
    EXPECT_TRUE(loads_close_as(filler(30000) + block + arc, "Schliessen"));
    // The block runs straight into the archive: the archive's NUL ends it.
    EXPECT_TRUE(loads_close_as(filler(100) + kMarker + "\n28968711=\"x\"" + arc, "x"));
    // After the archive's signature nothing is looked for.
    EXPECT_TRUE(loads_close_as(filler(100) + arc + block, "Close"));
    // Only the signature's first six bytes stop the search.
    EXPECT_TRUE(loads_close_as(filler(100) + kSignature.substr(0, 5) + block, "Schliessen"));
    EXPECT_TRUE(loads_close_as(filler(100) + kSignature.substr(0, 6) + "!" + block, "Close"));
    // Marker across the boundary of two 8192-byte blocks, at every split.
    for (size_t at = 8192 - 16; at <= 8192; at++)
        EXPECT_TRUE(loads_close_as(filler(at) + block, "Schliessen")) << at;
    // The 64 blocks reach to 63 * 8176 + 8176: a marker starting there is found,
    // one byte further it is not.
    const size_t last = 64 * (kCatalogSearchBlock - kCatalogSearchOverlap);
    EXPECT_TRUE(loads_close_as(filler(last) + block + filler(9000), "Schliessen"));
    EXPECT_TRUE(loads_close_as(filler(last + 1) + block + filler(9000), "Close"));
    // A file too short to search, and no file at all.
    EXPECT_TRUE(loads_close_as(kMarker, "Close"));
    MessageCatalog none;
    none.load("/nonexistent/vok-module");
    EXPECT_TRUE(none.empty());
}

TEST(MessageCatalog, TenMegabyteCatalogIsCutTo64KiB) {
    std::string big = kMarker + "\n";
    while (big.size() < (10u << 20)) big += "0000abcd=\"" + std::string(90, 'z') + "\"\r\n";
    big += "28968711=\"too far\"\n";
    test::TempDir dir;
    test::write_file(dir / "module", filler(5000) + big + kSignature);
    MessageCatalog c;
    c.load((dir / "module").c_str());
    ASSERT_FALSE(c.empty());
    EXPECT_LE(c.size(), kCatalogMaxBlock);
    EXPECT_EQ(lookup(c, "Close"), "Close");
}

TEST(MessageCatalog, LoadTextTranslatesIntoEightRotatingBuffers) {
    MessageCatalog c;
    with_block(c, kMarker + "\n28968711=\"Schliessen\"\n664abaa4=\"Fehler\"\n");
    const MessageCatalog* before = message_catalog();
    set_message_catalog(&c);
    const char* first = load_text(TextId::close);
    EXPECT_STREQ(first, "Schliessen");
    const char* seen[8] = {first};
    for (int i = 1; i < 8; i++) {
        seen[i] = load_text(TextId::error);
        for (int j = 0; j < i; j++) EXPECT_NE(seen[i], seen[j]);
    }
    EXPECT_STREQ(first, "Schliessen");  // still valid after seven more
    EXPECT_STREQ(seen[7], "Fehler");
    EXPECT_EQ(load_text(TextId::bytes), first);  // the 9th reuses the 1st
    EXPECT_STREQ(first, "bytes");
    EXPECT_STREQ(load_text(122), "");  // no such id
    set_message_catalog(nullptr);
    EXPECT_STREQ(load_text(TextId::close), "Close");
    set_message_catalog(before);
}

}  // namespace
}  // namespace vok
