// The archiver's side of the message catalog: the template a translator
// starts from (every text of the module with its key, in the block's own
// syntax) and the checks a catalog file passes before `vok sfx --catalog`
// puts it between the module and the archive.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "ui/common/message_catalog.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

// The dialogs' titles and control texts as their templates hold them, "&"
// markers included: the keys must be made of exactly these texts. Texts a
// dialog only receives at run time (file names, sizes) are not translated.
struct DialogTexts {
    const char* name;
    std::vector<const char*> texts;  // the title first
};

const DialogTexts kDialogs[] = {
    {"STARTDLG",
     {"Quenza self-extracting archive", "&Destination folder", "Bro&wse...", "Installation progress", "Install",
      "Cancel"}},
    {"LICENSEDLG", {"License", "Accept", "Decline"}},
    {"GETPASSWORD1", {"Enter password", "&Enter password for the encrypted file:", "OK", "Cancel"}},
    {"ASKNEXTVOL",
     {"Next volume is required", "You need to have the following volume to continue extraction:",
      "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to break extraction",
      "&Browse...", "OK", "Cancel"}},
    {"REPLACEFILEDLG",
     {"Confirm file replace", "The following file already exists", "Would you like to replace the existing file",
      "with this one ?", "&Yes", "Yes to &All", "&Rename", "&No", "No to A&ll", "&Cancel"}},
    {"RENAMEDLG", {"Rename", "Rename file", "to", "OK", "Cancel"}},
};

// A text in the block's syntax: the escapes the module undoes.
std::string escaped(const char* text) {
    std::string s;
    for (const char* p = text; *p; p++) {
        switch (*p) {
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            default: s += *p;
        }
    }
    return s;
}

// One line: the key of `text`, and `shown` (the text itself unless given).
std::string entry(const char* prefix, TextKind kind, const char* context, const char* text,
                  const char* shown = nullptr) {
    char key[9];
    format_catalog_key(catalog_key(kind, context, text), key);
    return std::string(prefix) + key + "=\"" + escaped(shown ? shown : text) + "\"\n";
}

}  // namespace

std::string catalog_template() {
    char marker[kCatalogMarkerSize + 1];
    catalog_marker(marker);
    std::string t = std::string(marker) + "\n";
    t += "# Translation block of the self-extracting module. Translate the text between the\n"
         "# quotes and keep the key in front of it: the key is the CRC-32 of the kind and\n"
         "# context named in the section line (\"# [s]\" or \"# [$NAME]\") and the English text.\n"
         "# Escapes: \\n line feed, \\r carriage return, \\t tab, \\\" quote, \\\\ backslash.\n"
         "# A line that is not an entry, like every line starting with \"#\", matches nothing;\n"
         "# remove the \"# \" in front of an example to use it. Join with: vok sfx --catalog FILE\n";
    t += "# [s] string table\n";
    for (int id = 100; id <= 155; id++)
        if (const char* s = string_table_text(id)) t += entry("", TextKind::string_table, nullptr, s);
    for (const DialogTexts& d : kDialogs) {
        t += std::string("# [$") + d.name + "] dialog " + d.name + ": the title, then the control texts\n";
        for (const char* s : d.texts) t += entry("", TextKind::dialog, d.name, s);
        t += "# scaling of the whole dialog and its controls, width%*height% (the key of an empty text):\n";
        t += entry("# ", TextKind::dialog, d.name, "", "100*100");
    }
    t += "# [$LTR] layout direction (the key of \"LTR\"): the text \"RTL\" mirrors every dialog\n";
    t += entry("# ", TextKind::dialog, "LTR", "LTR", "RTL");
    return t;
}

bool make_catalog_block(const std::vector<char>& file, std::vector<char>& block, std::string& why) {
    if (std::memchr(file.data(), 0, file.size())) {
        why = "it holds a NUL byte, which ends the block early";
        return false;
    }
    block.clear();
    if (file.size() < static_cast<size_t>(kCatalogMarkerSize) || !is_catalog_marker(file.data())) {
        char marker[kCatalogMarkerSize + 1];
        catalog_marker(marker);
        block.assign(marker, marker + kCatalogMarkerSize);
        block.push_back('\n');
    }
    block.insert(block.end(), file.begin(), file.end());
    // The archive follows: its bytes must not join the last entry's line.
    if (block.back() != '\n' && block.back() != '\r') block.push_back('\n');
    if (block.size() > static_cast<size_t>(kCatalogMaxBlock)) {
        why = "it is " + std::to_string(block.size()) + " bytes with its marker line; the module reads at most " +
              std::to_string(kCatalogMaxBlock);
        return false;
    }
    return true;
}

}  // namespace vok
