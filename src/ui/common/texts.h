// The module's string table and load_text: every user-visible text of the
// module is taken from here by id and passed through the message catalog.
#pragma once

namespace vok {

// The ids of the string table.
enum class TextId : int {
    none = 0,  // no text: a report that only sets a code
    select_destination = 100,
    extracting = 101,
    skipping = 102,
    unexpected_end = 103,
    header_corrupt = 104,
    comment_header_corrupt = 105,
    comment_corrupt = 106,
    out_of_memory = 107,
    unknown_method = 108,
    cannot_open = 109,
    cannot_create = 110,
    cannot_create_folder = 111,
    crc_failed_encrypted = 112,
    crc_failed = 113,
    packed_crc_failed = 114,
    wrong_password = 115,
    write_error = 116,
    read_error = 117,
    close_error = 118,
    volume_absent = 119,
    unknown_format = 120,
    extracting_from = 121,
    next_volume = 123,
    archive_header_corrupt = 124,
    close = 125,
    error = 126,
    errors_encountered = 127,
    bytes = 128,
    modified_on = 129,
    folder_not_accessible = 130,
    files_not_created = 131,
    files_corrupt = 132,
    all_files = 133,
    streams_not_restored = 134,
    start_help_first = 150,
    start_help_last = 155,
};

constexpr int code_of_text(TextId id) { return static_cast<int>(id); }

// The text with this id, translated; "" for an id without an entry. The
// returned text stays valid until eight further calls.
const char* load_text(TextId id);
inline const char* load_text(int id) { return load_text(static_cast<TextId>(id)); }

// The untranslated string-table text, or null when the id has no entry.
const char* string_table_text(int id);

class MessageCatalog;
// The catalog load_text translates through (none: English). Set once at the
// start of a run; the catalog must outlive every load_text call that uses it.
void set_message_catalog(const MessageCatalog* catalog);
const MessageCatalog* message_catalog();

}  // namespace vok
