#include "app/json_progress.h"

#include "fsys/disk_file.h"
#include "fsys/text_encoding.h"
#include "os/os_file.h"

namespace vok {
namespace {

// The length of the UTF-8 sequence at `p` (1..4), or 0 when it is not one
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
int utf8_sequence(const unsigned char* p) {
    unsigned c = p[0];
    if (c < 0x80) return 1;
    // Bytes 0x80 to 0xBF (continuation bytes) and 0xC0/0xC1 (which can only start overlong
    // two-byte forms) give 0. So do lead bytes above 0xF4.
    int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4) return 0;
    // The terminating zero fails this test, so a sequence cut short by the end of the string is
    // rejected without reading past it.
    for (int i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // These second-byte checks run only after p[1] has been confirmed as a continuation byte.
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return n;
}

}  // namespace

void put_json_string(LineBuilder& line, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    line.put('"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned c = *p;
        if (c == '"' || c == '\\') {
            line.put('\\');
            line.put(static_cast<char>(c));
        } else if (c == '\n') {
            line.put("\\n");
        } else if (c == '\r') {
            line.put("\\r");
        } else if (c == '\t') {
            line.put("\\t");
        } else if (c < 0x20 || c == 0x7F) {
            line.put("\\u00");
            line.put(kHex[c >> 4]);
            line.put(kHex[c & 15]);
        } else {
            int n = utf8_sequence(p);
            // Exactly one bad byte is replaced and scanning resumes at the next byte. A broken
            // three-byte sequence can therefore yield several U+FFFD characters.
            if (n == 0) {
                line.put("\\ufffd");
                p++;
                continue;
            }
            for (int i = 0; i < n; i++) line.put(static_cast<char>(p[i]));
            p += n;
            continue;
        }
        p++;
    }
    line.put('"');
}

void JsonProgress::begin(const char* event) {
    line_.clear();
    line_.put("{\"event\":\"");
    line_.put(event);
    line_.put('"');
}

void JsonProgress::string_field(const char* key, const char* ansi_text) {
    // The run's texts are in the ANSI code page (UTF-8 on POSIX); JSON is UTF-8.
    char16_t wide[kNameCap * 4];
    char utf8[kNameCap * 12];
    const char* text = ansi_text;
    // Plain ASCII is written as it is. If either conversion fails, the original bytes are escaped,
    // and any byte that is not UTF-8 becomes U+FFFD.
    if (!is_plain_ascii(ansi_text) && ansi_to_wide(ansi_text, wide, kNameCap * 4) &&
        wide_to_utf8(wide, utf8, static_cast<int>(sizeof utf8)) > 0)
        text = utf8;
    line_.put(",\"");
    line_.put(key);
    line_.put("\":");
    put_json_string(line_, text);
}

void JsonProgress::number_field(const char* key, uint64_t value) {
    line_.put(",\"");
    line_.put(key);
    line_.put("\":");
    line_.put_number(value);
}

void JsonProgress::send() {
    line_.put('}');
    // end_line adds the newline, and size() then counts it, so the written length includes the
    // line end.
    const char* text = line_.end_line();
    emit(text, line_.size());
}

void JsonProgress::emit(const char* line, int size) {
    // With no standard output handle the line is dropped. The result of the write is not checked.
    os::Handle out = os::standard_output();
    int64_t written = 0;
    if (out != os::kInvalidHandle) os::write_file(out, line, size, &written);
}

void JsonProgress::on_start(const char* mode, const char* module) {
    begin("start");
    string_field("mode", mode);
    string_field("module", module);
    send();
}

void JsonProgress::on_line(const char* text, LineKind kind, int code) {
    // File lines are skipped because on_file already reports the same entry, with its name and
    // size.
    if (kind == LineKind::file) return;  // on_file said it
    if (kind == LineKind::error) {
        begin("error");
        number_field("code", static_cast<uint64_t>(code));
    } else {
        begin("info");
    }
    string_field("message", text);
    send();
}

void JsonProgress::on_file(const char* utf8_name, uint64_t size) {
    begin("file");
    // The name arrives as UTF-8 already, so it bypasses the ANSI conversion in string_field.
    line_.put(",\"name\":");
    put_json_string(line_, utf8_name);
    number_field("size", size);
    send();
}

void JsonProgress::on_percent(unsigned percent) {
    // last_percent_ starts at -1, so the first percentage is always sent.
    if (static_cast<int>(percent) == last_percent_) return;
    last_percent_ = static_cast<int>(percent);
    begin("progress");
    number_field("percent", percent);
    send();
}

void JsonProgress::on_end(int exit_code) {
    begin("end");
    number_field("exit_code", static_cast<uint64_t>(exit_code));
    send();
}

}  // namespace vok
