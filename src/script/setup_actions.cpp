// The setup script's actions on the machine. Each command is cut into its
// parts here (program and parameters, target and arguments, the question and
// its title) and handed to the OS seam; nothing here reports a failure.
#include "script/setup_actions.h"

#include <cstdio>
#include <cstring>

#include "fsys/dir_scan.h"
#include "fsys/fs_helpers.h"
#include "fsys/paths.h"
#include "fsys/text_encoding.h"
#include "os/os_shell.h"
#include "os/os_text.h"
#include "script/script_reader.h"

namespace vok {
namespace {

// A command with the command tail appended is cut to this many bytes, NUL included.
constexpr int kCommandCap = 4096;  // a command with the command tail
// The length of kTempFolderPrefix ("VokSFX" has six letters), so that "VokSFX0" and "VokSFX12"
// both match it.
constexpr int kTempPrefixLength = 6;
// How many numbered names are tried for a temporary folder or a moved file.
constexpr int kMaxNumberedNames = 100000;

// Copies at most cap - 1 bytes of src (n bytes, or up to its terminator).
void copy_cut(char* out, int cap, const char* src, size_t n = static_cast<size_t>(-1)) {
    // With no room at all, not even the NUL is written.
    if (cap <= 0) return;
    size_t len = 0;
    while (len < n && src[len]) len++;
    // Example: cap 4 and src "abcdef" copy "abc" and a NUL.
    if (len > static_cast<size_t>(cap - 1)) len = static_cast<size_t>(cap - 1);
    // memmove rather than memcpy, so `out` and `src` may overlap.
    std::memmove(out, src, len);
    out[len] = 0;
}

// Appends so that `out` as a whole stays within `cap` bytes; when `out` already fills them,
// nothing is added.
void append_cut(char* out, int cap, const char* src) {
    size_t n = std::strlen(out);
    if (n < static_cast<size_t>(cap)) copy_cut(out + n, cap - static_cast<int>(n), src);
}

// An empty path does not end with a separator.
bool ends_with_separator(const char* path) {
    return path[0] != 0 && is_path_sep(*point_to_last_char(path));
}

void add_separator(char* path, int cap) {
    if (!ends_with_separator(path)) append_cut(path, cap, "\\");
}

}  // namespace

// ---- Decisions --------------------------------------------------------------

void split_program_command(char* command, char** program, char** parameters, bool slash_splits) {
    *program = command[0] == '"' ? command + 1 : command;
    *parameters = nullptr;
    // Example: `"a b.exe" /s` makes the closing quote a space, which then ends the program.
    // *program is `a b.exe` and *parameters is ` /s`.
    for (char* p = command; *p; p = next_char(p)) {
        if (*p == '"') {
            char* closing = find_char(p + 1, '"');
            // Without a closing quote there are no parameters, and the program runs from after the
            // opening quote to the end.
            if (!closing) return;  // the rest is the program
            *closing = ' ';
            p = closing;
        }
        if (*p == ' ' || (slash_splits && p[1] == '/')) {
            // Before a "/" the program keeps its text (and the parameters).
            if (*p == ' ') *p = 0;
            *parameters = p + 1;
            return;
        }
    }
}

// Presetup pauses 200 ms; Setup pauses 7000 ms in temporary mode and 1000 ms otherwise.
uint32_t program_pause_ms(bool presetup, bool temp_mode) {
    if (presetup) return 200;
    return temp_mode ? 7000 : 1000;
}

bool is_root_folder(const char* current_dir) {
    size_t n = std::strlen(current_dir);
    // Anything shorter than four characters counts as a root.
    if (n < 4) return true;
    char root[kNameCap];
    get_path_root(current_dir, root);
    size_t r = std::strlen(root);
    // The root's length is counted with a separator when it has none. The path is a root when it
    // is no longer than that. Example: "C:\Data" with root "C:\" gives 3 < 7, not a root.
    if (r > 0 && !ends_with_separator(root)) r++;
    return r >= n;
}

bool delete_stops_at_folder(const char* current_dir, const char* value) {
    return is_root_folder(current_dir) && has_wildcards(value, nullptr);
}

bool free_numbered_name(const char* name, char* out, int cap) {
    for (int i = 0; i < kMaxNumberedNames; i++) {
        // Example: "a.txt" tries "a.txt.0.tmp", "a.txt.1.tmp" and so on, up to index 99999.
        int n = std::snprintf(out, static_cast<size_t>(cap), "%s.%d.tmp", name, i);
        if (n < 0 || n >= cap) return false;  // a cut name would be another file
        if (!file_exists(out, nullptr)) return true;
    }
    // Every numbered name is taken.
    return false;
}

void split_shortcut_target(const char* field, char* target, char* arguments, int cap) {
    target[0] = 0;
    arguments[0] = 0;
    // Quoted target: the text inside the quotes is the target. Everything after the closing quote,
    // leading space included, becomes the arguments.
    if (field[0] == '"') {
        const char* closing = find_char(field + 1, '"');
        if (!closing) {
            copy_cut(target, cap, field + 1);
            return;
        }
        copy_cut(target, cap, field + 1, static_cast<size_t>(closing - field - 1));
        copy_cut(arguments, cap, closing + 1);
        return;
    }
    // A field naming an existing file is taken whole, spaces and slashes included.
    if (file_exists(field, nullptr)) {
        copy_cut(target, cap, field);
        return;
    }
    const char* split = nullptr;
    const char* rest = nullptr;
    char probe[kNameCap];
    // Each space or "/" whose preceding text names an existing file is a split point. The loop
    // goes on, so the last such point wins.
    for (const char* p = field; *p; p = next_char(p)) {
        if (*p != ' ' && *p != '/') continue;
        size_t before = static_cast<size_t>(p - field);
        // A split at the very start, or one whose prefix would not fit into `probe`, is never
        // tried.
        if (before == 0 || before >= sizeof probe) continue;
        copy_cut(probe, kNameCap, field, before);
        if (!file_exists(probe, nullptr)) continue;
        split = p;
        if (*p == '/') {
            rest = p;
        } else {
            const char* q = p;
            while (*q == ' ') q++;
            rest = q;
            // Only blanks follow, so the arguments are empty and nothing more can be found.
            if (!*q) break;
            p = q;  // the character after the blanks is no split point
        }
    }
    // Without a split point the whole field is the target.
    copy_cut(target, cap, field, split ? static_cast<size_t>(split - field) : static_cast<size_t>(-1));
    if (rest) copy_cut(arguments, cap, rest);
}

void shortcut_link_name(const char* target_field, const char* name_field, char* out, int cap) {
    // Example: empty name field and target "C:\App\run.exe" give "run.exe.lnk".
    copy_cut(out, cap, point_to_name(name_field[0] ? name_field : target_field));
    if (!ext_is(out, "lnk")) append_cut(out, cap, ".lnk");
}

void temp_question(const char* value, char* question, char* title, int cap) {
    char text[kScriptValueCap];
    copy_cut(text, kScriptValueCap, value);
    question[0] = 0;
    title[0] = 0;
    // The "@" form (question@title) is used only when the value has no comma.
    if (!std::strchr(text, ',')) {
        if (char* at = std::strchr(text, '@')) {
            *at = 0;
            copy_cut(question, cap, text);
            copy_cut(title, cap, at + 1);
        }
    }
    // This also applies when "@" left the title empty. The "@" was already cut off, so the
    // question is still the text before it.
    if (!title[0]) {
        char field[kScriptFieldCap];
        const char* next = split_field(text, field);
        copy_cut(question, cap, field);
        // With a single field, split_field got null and the title is empty.
        split_field(next, field);
        copy_cut(title, cap, field);
    }
    // "\n" is a line break and "\\" one backslash.
    char* out = question;
    for (const char* p = question; *p; p++) {
        if (p[0] == '\\' && p[1] == 'n') {
            *out++ = '\n';
            p++;
        } else if (p[0] == '\\' && p[1] == '\\') {
            *out++ = '\\';
            p++;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
}

void registry_value_name(const char* path, char* out, int cap) {
    // Example: "C:\Setup\a.txt" becomes "C%%Setup%a.txt".
    copy_cut(out, cap, path);
    for (char* p = out; *p; p = next_char(p))
        if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

// ---- The actions -----------------------------------------------------------

SetupActions::SetupActions(SetupSettings& settings, StartWindow* window, Prompts& prompts, const char* command_tail,
                           CancelState* cancel_state)
    : pause_ms(os::sleep_ms),
      settings_(settings),
      window_(window),
      prompts_(prompts),
      command_tail_(command_tail),
      cancel_state_(cancel_state) {}

void SetupActions::run_program(const char* command, bool presetup) {
    char line[kCommandCap];
    copy_cut(line, kCommandCap, command);
    if (command_tail_ && command_tail_[0]) {
        // A space separates the command from the tail, unless the tail begins with one.
        if (command_tail_[0] != ' ') append_cut(line, kCommandCap, " ");
        append_cut(line, kCommandCap, command_tail_);
    }
    char* program_text;
    char* parameters;
    // `line` is split in place, so program_text and parameters point into it.
    split_program_command(line, &program_text, &parameters, os::slash_starts_parameters());

    // A ".inf" program is started with the "Install" verb.
    const char* verb = ext_is(program_text, "inf") ? "Install" : nullptr;
    char program[kNameCap];
    copy_cut(program, kNameCap, program_text);
    if (file_exists(program, nullptr)) {
        full_path_name(program, program);
    } else if (presetup) {
        char with_exe[kNameCap];
        copy_cut(with_exe, kNameCap, program);
        append_cut(with_exe, kNameCap, ".exe");
        if (!file_exists(with_exe, nullptr)) return;
    }

    os::ProcessHandle process = os::kNoProcess;
    // A second attempt passes `line` with the other flag. When both fail, nothing is waited for
    // and there is no pause.
    if (!os::start_program(program, parameters, verb, true, &process) &&
        !os::start_program(line, parameters, verb, false, &process))
        return;

    // Presetup is always waited for; Setup is waited for only in temporary mode. The window stays
    // hidden during the wait only when hide_for_wait said it was hidden.
    if (presetup || settings_.temp_mode) {
        bool hidden = window_ && window_->hide_for_wait();
        os::wait_for_process(process);
        if (hidden) window_->show_after_wait();
    }
    os::close_process(process);
    // The pause is chosen by the name, even when the process was waited for.
    if (!ext_is(program, "exe")) pause_ms(program_pause_ms(presetup, settings_.temp_mode));
}

void SetupActions::delete_matches(const char* value) {
    char current[kNameCap];
    if (!get_current_dir(current)) return;
    char mask[kNameCap];
    // The mask is the current folder, a separator and the value.
    copy_cut(mask, kNameCap, current);
    add_separator(mask, kNameCap);
    append_cut(mask, kNameCap, value);
    // The stop at a folder applies only when nt_major_version() is not 4.
    bool stop_at_folder = nt_major_version() != 4 && delete_stops_at_folder(current, value);

    DirScanner scan;
    scan.set_mask(mask);
    FoundFile found;
    while (scan.next(&found)) {
        const char16_t* wide = found.wide_name[0] ? found.wide_name : nullptr;
        // Attributes are cleared before any deletion of the entry.
        clear_attributes(found.name, wide);
        if (found.is_dir) {
            // In a root destination, the first folder a wildcard Delete meets ends the whole scan.
            if (stop_at_folder) break;
            os::delete_folder_tree(found.name);
        }
        // An entry that is already gone, or is deleted now, is done. An entry still present is
        // moved aside.
        if (!file_exists(found.name, wide) || delete_file(found.name, wide)) continue;
        // In use: out of the way under a free name, gone at the next restart.
        char moved[kNameCap];
        if (free_numbered_name(found.name, moved, kNameCap) && move_file(found.name, wide, moved, nullptr))
            os::delete_at_restart(moved);
    }
}

void SetupActions::make_shortcut_command(const char* const fields[kScriptFields]) {
    int folder_id;
    // The upper-cased first letter of field 0 picks the folder. Anything other than P, S or T, an
    // empty field included, means the desktop.
    switch (os::upper_char(fields[0][0])) {
        case 'P': folder_id = os::kFolderPrograms; break;
        case 'S': folder_id = os::kFolderStartMenu; break;
        case 'T': folder_id = os::kFolderStartup; break;
        default: folder_id = os::kFolderDesktop; break;
    }
    char target[kNameCap], arguments[kScriptFieldCap];
    split_shortcut_target(fields[1], target, arguments, kNameCap);
    // A relative target is made full against the current folder, the destination.
    full_path_name(target, target);

    char folder[kNameCap];
    // Without the special folder, no shortcut is made.
    if (!os::special_folder_path(folder_id, folder, kNameCap)) return;
    add_separator(folder, kNameCap);
    if (fields[2][0]) {
        append_cut(folder, kNameCap, fields[2]);
        add_separator(folder, kNameCap);
    }
    char link[kNameCap], name[kNameCap];
    copy_cut(link, kNameCap, folder);
    shortcut_link_name(fields[1], fields[4], name, kNameCap);
    size_t room = std::strlen(link) + std::strlen(name);
    if (room >= kNameCap) return;  // a cut name would be another file
    append_cut(link, kNameCap, name);
    // Creates the folders the link needs.
    make_path(link, nullptr, true);

    char work_dir[kNameCap];
    copy_cut(work_dir, kNameCap, target);
    // The working folder is the target's folder; when that is empty, none is passed.
    remove_name(work_dir);
    os::make_shortcut(target, link, fields[3][0] ? fields[3] : nullptr, arguments[0] ? arguments : nullptr,
                      fields[5][0] ? fields[5] : nullptr, work_dir[0] ? work_dir : nullptr);
    os::notify_folder_changed(folder);
}

void SetupActions::prepare_temp_destination(const char* value) {
    char temp[kNameCap];
    if (get_temp_path(temp)) {
        add_separator(temp, kNameCap);
        char name[kNameCap];
        // Only the first free name "<temp>\VokSFX<n>" is chosen and handed to the window; no
        // folder is created here.
        for (int i = 0; i < kMaxNumberedNames; i++) {
            int n = std::snprintf(name, sizeof name, "%s%s%d", temp, kTempFolderPrefix, i);
            if (n < 0 || n >= static_cast<int>(sizeof name)) break;
            if (file_exists(name, nullptr)) continue;
            if (window_) window_->set_destination(name);
            break;
        }
    }
    // An empty value or a silent command line means no question, and the run continues.
    if (!value[0] || settings_.command_line_silent) return;
    char question[kScriptValueCap], title[kScriptValueCap];
    temp_question(value, question, title, kScriptValueCap);
    // Any answer other than Yes declines the temporary mode. That requests a stop and closes the
    // dialog; temp_declined also keeps remove_temp_folder from acting.
    if (prompts_.message_box(question, title, BoxKind::YesNo, BoxIcon::Question) == BoxResult::Yes) return;
    settings_.temp_declined = true;
    if (cancel_state_) *cancel_state_ = CancelState::StopRequested;
    if (window_) window_->end_dialog();
}

void SetupActions::remove_temp_folder() {
    char current[kNameCap];
    if (settings_.temp_declined || !get_current_dir(current)) return;
    // The prefix is compared without regard to case.
    if (compare_nocase_n(point_to_name(current), kTempFolderPrefix, kTempPrefixLength) != 0) return;
    // The folder is left first, so the process no longer stands in the folder being deleted.
    set_current_dir("..", nullptr);
    os::delete_folder_tree(current);
}

void SetupActions::remember_destination(const char* chosen) {
    // Nothing is stored unless SavePath was given and the script's Path is known.
    if (!settings_.save_path || !settings_.script_path[0]) return;
    char value_name[kNameCap];
    registry_value_name(settings_.script_path, value_name, kNameCap);
    os::store_destination(value_name, chosen);
}

bool SetupActions::recall_destination(char* path, int cap) {
    if (!settings_.save_path) return false;
    char value_name[kNameCap], stored[kNameCap];
    registry_value_name(path, value_name, kNameCap);
    // `path` stays unchanged when nothing is stored under its name.
    if (!os::load_destination(value_name, stored, kNameCap)) return false;
    copy_cut(path, cap, stored);
    return true;
}

bool SetupActions::program_folder(char* out, int cap) { return os::program_files_dir(out, cap); }

}  // namespace vok
