// The setup script's line, field and block readers.
#include "script/script_reader.h"

#include <cstring>

#include "os/os_process.h"

namespace vok {

const char* read_script_line(const char* cursor, char* line, char* value, bool* has_value) {
    if (has_value) *has_value = false;
    if (value) value[0] = 0;
    line[0] = 0;
    if (!cursor || !*cursor) return nullptr;

    // With a value buffer the characters after the first "=" are collected
    // here and expanded into `value` at the end of the line.
    char raw[kScriptValueCap];
    char* out = line;
    int cap = kScriptLineCap;
    int n = 0;
    bool split = false;
    const char* p = cursor;
    for (;; p++) {
        char c = *p;
        if (c == 0) break;
        if (c == '\n') {
            p++;
            break;
        }
        if (c == '\r') {
            p++;
            if (*p) p++;  // a CR LF pair (or whatever follows a lone CR); never past the NUL
            break;
        }
        if (c == '=' && value && !split) {
            split = true;
            out[n] = 0;
            out = raw;
            cap = kScriptValueCap;
            n = 0;
            continue;
        }
        if (n < cap - 1) out[n++] = c;
    }
    out[n] = 0;
    if (split) {
        os::expand_environment(raw, value, kScriptValueCap);
        if (has_value) *has_value = true;
    }
    return p;
}

const char* split_field(const char* cursor, char* field) {
    field[0] = 0;
    if (!cursor || !*cursor) return nullptr;
    const char* const start = cursor;
    const char* p = cursor;
    int n = 0;
    auto put = [&](char c) {
        if (n < kScriptFieldCap - 1) field[n++] = c;
    };
    bool quoted = false;
    while (*p) {
        char c = *p;
        if (c == '"') {
            if (p[1] == '"') {
                // An empty quoted text: `""` alone in the field.
                if (p == start && (p[2] == ',' || p[2] == 0)) {
                    p += 2;
                    continue;
                }
                put('"');
                p += 2;
                continue;
            }
            if (quoted) {
                quoted = false;
            } else if (std::strchr(p + 1, '"')) {
                quoted = true;
            } else {
                put('"');  // no partner: an ordinary character
            }
            p++;
            continue;
        }
        if (c == ',' && !quoted) {
            p++;
            while (*p == ' ' || *p == '\t') p++;
            field[n] = 0;
            return p;
        }
        put(c);
        p++;
    }
    field[n] = 0;
    return nullptr;
}

ByteBuffer read_script_block(const char* cursor) {
    ByteBuffer block;
    if (!block.resize(kScriptBlockCap)) return block;
    char* text = reinterpret_cast<char*>(block.data());
    const size_t room = kScriptBlockCap - 1;  // the NUL's place stays free
    size_t len = 0;
    auto put = [&](const char* s, size_t k) {
        if (k > room - len) k = room - len;
        std::memcpy(text + len, s, k);
        len += k;
    };
    char line[kScriptLineCap];
    // Once the text is full nothing more can be added: the rest of the
    // block is not read.
    while (len < room) {
        cursor = read_script_line(cursor, line);
        if (!cursor) break;
        if (len == 0 && line[0] == '{') continue;
        if (line[0] == '}') break;
        put(line, std::strlen(line));
        while (len > 0 && text[len - 1] == ' ') len--;
        put("\r\n", 2);
    }
    text[len] = 0;
    (void)block.resize(len + 1);  // shrinking always succeeds
    return block;
}

}  // namespace vok
