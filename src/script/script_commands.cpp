// One pass over the setup script: the keyword table, the commands that set
// something, and the calls into the setup actions for the others.
#include "script/script_commands.h"

#include <cstring>

#include "fsys/text_encoding.h"

namespace vok {

namespace {

// The keywords in table order; the first that equals a line's keyword
// (ignoring case) wins.
enum class Keyword {
    Delete,
    Text,
    Title,
    Path,
    Silent,
    Overwrite,
    Setup,
    TempMode,
    License,
    Presetup,
    ExtSign,
    Shortcut,
    SavePath,
    None,
};

constexpr const char* kKeywords[] = {
    "Delete", "Text",    "Title",    "Path",    "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == static_cast<int>(Keyword::None), "one name per keyword");

Keyword find_keyword(const char* word) {
    for (int i = 0; i < static_cast<int>(Keyword::None); i++)
        if (compare_nocase(word, kKeywords[i]) == 0) return static_cast<Keyword>(i);
    return Keyword::None;
}

// Copies `src` into `dst` of `cap` bytes, cut, always terminated.
void copy_cut(char* dst, const char* src, size_t cap) {
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memmove(dst, src, n);
    dst[n] = 0;
}

// Appends `src` to the text in `dst` of `cap` bytes, cut.
void append_cut(char* dst, const char* src, size_t cap) {
    size_t have = std::strlen(dst);
    copy_cut(dst + have, src, cap - have);
}

size_t text_length(const ByteBuffer& text) { return text.size() ? std::strlen(reinterpret_cast<const char*>(text.data())) : 0; }

// Text: `add` is appended to info_text, after "<br>" when it already holds
// text; the whole stays within kInfoTextCap. When memory runs short the text
// stays as it was.
void append_info(ByteBuffer& info, const char* add, size_t add_len) {
    static const char kJoin[] = "<br>";
    const size_t room = kInfoTextCap - 1;
    size_t have = text_length(info);
    if (have > room) have = room;
    size_t join = have ? sizeof kJoin - 1 : 0;
    if (join > room - have) join = room - have;
    if (add_len > room - have - join) add_len = room - have - join;
    if (!info.resize(have + join + add_len + 1)) return;
    char* text = reinterpret_cast<char*>(info.data());
    std::memcpy(text + have, kJoin, join);
    std::memcpy(text + have + join, add, add_len);
    text[have + join + add_len] = 0;
}

bool info_full(const ByteBuffer& info) { return info.size() >= static_cast<size_t>(kInfoTextCap); }

void set_silent(SetupSettings& s, const char* value) {
    if (s.silent_mode == 1) return;  // the command-line switch, or an earlier Silent=1, stays
    char c = value[0];
    s.silent_mode = c >= '0' && c <= '9' ? c - '0' : 2;
}

void set_overwrite(SetupSettings& s, const char* value) {
    switch (value[0]) {
        case '0':
            s.overwrite_all = false;
            s.skip_existing = false;
            break;
        case '1':
        case 0:
            s.overwrite_all = true;
            s.skip_existing = false;
            break;
        case '2':
            s.overwrite_all = false;
            s.skip_existing = true;
            break;
        default:
            break;
    }
}

// Path: resolves the destination, stores it in script_path and puts it (or
// the destination remembered for it) into the destination field.
void set_path(ScriptContext& ctx, const char* value) {
    SetupSettings& s = ctx.settings;
    const char* p = value[0] == '"' ? value + 1 : value;
    char dest[kScriptPathCap];
    // "/" counts as "\" does: the system takes both as separators, and on
    // POSIX an absolute folder begins with it.
    if (p[0] == '.' && (p[1] == '\\' || p[1] == '/')) {
        copy_cut(dest, p + 2, sizeof dest);  // relative to the current folder
    } else if (p[0] == '\\' || p[0] == '/' || (p[0] && p[1] == ':')) {
        copy_cut(dest, p, sizeof dest);
    } else {
        char folder[kScriptPathCap] = {};
        if (ctx.actions.program_folder(folder, sizeof folder)) {
            folder[sizeof folder - 1] = 0;
            copy_cut(dest, folder, sizeof dest);
            size_t n = std::strlen(dest);
            if (n && dest[n - 1] != '\\' && dest[n - 1] != '/') append_cut(dest, "\\", sizeof dest);
            append_cut(dest, p, sizeof dest);
        } else {
            copy_cut(dest, p, sizeof dest);
        }
    }
    size_t n = std::strlen(dest);
    if (n && dest[n - 1] == '"') dest[n - 1] = 0;  // the closing quote of a quoted value

    copy_cut(s.script_path, dest, sizeof s.script_path);
    char shown[kScriptPathCap];
    copy_cut(shown, dest, sizeof shown);
    if (s.save_path) {
        if (ctx.actions.recall_destination(shown, sizeof shown))
            shown[sizeof shown - 1] = 0;
        else
            copy_cut(shown, dest, sizeof shown);
    }
    if (ctx.window) {
        ctx.window->set_destination(shown);
        ctx.window->add_destination_choice(s.script_path);
        if (std::strcmp(shown, s.script_path) != 0) ctx.window->add_destination_choice(shown);
    }
}

// The working buffers of one pass.
struct PassBuffers {
    char line[kScriptLineCap];
    char value[kScriptValueCap];
    char fields[kScriptFields][kScriptFieldCap];
};

}  // namespace

void run_script_pass(ScriptContext& ctx, const char* script, ScriptPass pass) {
    if (!script) return;
    PassBuffers buffers;
    PassBuffers* b = &buffers;
    SetupSettings& s = ctx.settings;

    // Only the last License block counts: it is read once, after the loop,
    // instead of once per License line.
    const char* license_block = nullptr;

    const char* cursor = script;
    for (;;) {
        bool has_value = false;
        const char* next = read_script_line(cursor, b->line, b->value, &has_value);
        if (!next) break;
        const char* field = b->value;
        for (auto& f : b->fields) field = split_field(field, f);

        switch (find_keyword(b->line)) {
            case Keyword::Delete:
                if (pass == ScriptPass::DeletePass) ctx.actions.delete_matches(b->value);
                break;
            case Keyword::Text:
                if (pass != ScriptPass::DialogPass || info_full(s.info_text)) break;
                if (has_value) {
                    append_info(s.info_text, b->value, std::strlen(b->value));
                } else {
                    ByteBuffer block = read_script_block(next);
                    if (block.size()) append_info(s.info_text, reinterpret_cast<const char*>(block.data()), block.size() - 1);
                }
                break;
            case Keyword::Title:
                if (pass == ScriptPass::DialogPass && ctx.window) ctx.window->set_title(b->value);
                break;
            case Keyword::Path:
                if (pass == ScriptPass::DialogPass) set_path(ctx, b->value);
                break;
            case Keyword::Silent:
                set_silent(s, b->value);
                break;
            case Keyword::Overwrite:
                set_overwrite(s, b->value);
                break;
            case Keyword::Setup:
                if (pass == ScriptPass::SetupPass) ctx.actions.run_program(b->value, false);
                break;
            case Keyword::TempMode:
                if (pass == ScriptPass::ScanPass) {
                    if (s.silent_mode == 0) s.silent_mode = 2;
                    s.temp_mode = true;
                } else if (pass == ScriptPass::TempPass) {
                    ctx.actions.prepare_temp_destination(b->value);
                }
                break;
            case Keyword::License:
                if (pass != ScriptPass::LicensePass) break;
                if (b->value[0]) copy_cut(s.license_title, b->value, sizeof s.license_title);
                license_block = next;
                break;
            case Keyword::Presetup:
                if (pass == ScriptPass::PresetupPass) ctx.actions.run_program(b->value, true);
                break;
            case Keyword::Shortcut:
                if (pass == ScriptPass::ShortcutPass) {
                    const char* fields[kScriptFields];
                    for (int i = 0; i < kScriptFields; i++) fields[i] = b->fields[i];
                    ctx.actions.make_shortcut_command(fields);
                }
                break;
            case Keyword::SavePath:
                if (pass == ScriptPass::ScanPass) s.save_path = true;
                break;
            case Keyword::ExtSign:
            case Keyword::None:
                break;
        }
        cursor = next;
    }

    if (license_block) s.license_text = read_script_block(license_block);
}

}  // namespace vok
