// Fuzz target: the setup script through all eight passes. The window,
// prompts and actions only measure what they are given (so that a text
// without its terminator, or one longer than its buffer, is caught); none of
// them touches the file system or starts anything.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/script_commands.h"

namespace {

// Aborts unless a terminator lies within the first cap bytes, so the text may hold at most cap - 1
// characters: with cap 4, "abc" passes and "abcd" aborts.
void check(const char* text, size_t cap) {
    if (strnlen(text, cap) >= cap) std::abort();
}

// A start window that draws nothing: each setter only checks its text against the cap the script
// is held to, and get_destination hands back an empty path whenever it has room for one.
class QuietWindow : public vok::StartWindow {
public:
    void set_title(const char* t) override { check(t, vok::kScriptValueCap); }
    void set_destination(const char* t) override { check(t, vok::kScriptPathCap); }
    void add_destination_choice(const char* t) override { check(t, vok::kScriptPathCap); }
    void get_destination(char* out, int cap) override {
        if (cap > 0) out[0] = 0;
    }
    // No cap applies to the HTML text; strlen only walks it, so the sanitizer reports a text with
    // no terminator.
    void show_text(const char* html) override { (void)strlen(html); }
    bool hide_for_wait() override { return false; }
    void show_after_wait() override {}
    void end_dialog() override {}
};

class QuietPrompts : public vok::Prompts {
public:
    bool ask_password(const char*, char*, int) override { return false; }
    vok::ReplaceAnswer ask_replace(const char*, const vok::FileFacts&, const vok::FileFacts&, char*) override { return vok::ReplaceAnswer::No; }
    bool ask_next_volume(char*) override { return false; }
    vok::BoxResult message_box(const char*, const char*, vok::BoxKind, vok::BoxIcon) override {
        return vok::BoxResult::No;
    }
    bool accept_license(const char*, const char*) override { return true; }
};

class QuietActions : public vok::ScriptActions {
public:
    void run_program(const char* command, bool) override { check(command, vok::kScriptValueCap); }
    void delete_matches(const char* value) override { check(value, vok::kScriptValueCap); }
    void make_shortcut_command(const char* const fields[vok::kScriptFields]) override {
        for (int i = 0; i < vok::kScriptFields; i++) check(fields[i], vok::kScriptFieldCap);
    }
    void prepare_temp_destination(const char* value) override { check(value, vok::kScriptValueCap); }
    // Fills the buffer with cap - 1 'F' bytes and a terminator, the longest folder the caller's
    // buffer can hold.
    bool program_folder(char* out, int cap) override {
        // A folder that fills the buffer, so that appending to it is tried.
        if (cap <= 0) return false;
        std::memset(out, 'F', static_cast<size_t>(cap - 1));
        out[cap - 1] = 0;
        // Alternates its answer: the first call returns true, the next false, and so on. The
        // toggle is shared with recall_destination, so the two interleave.
        return (flip ^= true);
    }
    // The incoming path is checked before anything is written, then on every other call it is
    // replaced by a fixed remembered path, cut to cap - 1 bytes.
    bool recall_destination(char* path, int cap) override {
        check(path, static_cast<size_t>(cap));
        if (!(flip ^= true)) return false;
        std::strncpy(path, "D:\\Remembered", static_cast<size_t>(cap - 1));
        path[cap - 1] = 0;
        return true;
    }
    bool flip = false;
};

// The passes in the order they run; one SetupSettings object carries what each pass records into
// the next.
constexpr vok::ScriptPass kPasses[] = {
    vok::ScriptPass::ScanPass,     vok::ScriptPass::DialogPass, vok::ScriptPass::LicensePass,
    vok::ScriptPass::TempPass,     vok::ScriptPass::PresetupPass, vok::ScriptPass::DeletePass,
    vok::ScriptPass::ShortcutPass, vok::ScriptPass::SetupPass,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The environment outlives each input, so the variable is set only once per process.
    static bool env_set = false;
    if (!env_set) {
        setenv("sfxname", "/fuzz/module", 1);
        env_set = true;
    }
    // The script in a buffer of exactly its size, terminated, so that any
    // read past its end is caught.
    std::vector<char> script(data, data + size);
    script.push_back(0);

    vok::SetupSettings settings;
    QuietWindow window;
    QuietPrompts prompts;
    QuietActions actions;
    vok::CancelState cancel = vok::CancelState::Running;
    for (vok::ScriptPass pass : kPasses) {
        // The setup pass gets no window; every pass shares the settings, the prompts, the actions
        // and the cancel state.
        vok::ScriptContext ctx{settings, pass == vok::ScriptPass::SetupPass ? nullptr : &window, prompts, actions, "",
                               &cancel};
        vok::run_script_pass(ctx, script.data(), pass);
    }
    // After all passes, each fixed field must be terminated within its array. Each byte buffer
    // must be empty or hold exactly one string that ends at its last byte, so that a zero byte
    // inside it fails the strlen test.
    if (settings.silent_mode < 0 || settings.silent_mode > 9) std::abort();
    check(settings.script_path, sizeof settings.script_path);
    check(settings.license_title, sizeof settings.license_title);
    for (const vok::ByteBuffer* t : {&settings.info_text, &settings.license_text}) {
        if (t->size() && (t->data()[t->size() - 1] != 0 || strlen(reinterpret_cast<const char*>(t->data())) != t->size() - 1))
            std::abort();
    }
    if (settings.license_text.size() > static_cast<size_t>(vok::kScriptBlockCap)) std::abort();
    if (settings.info_text.size() > static_cast<size_t>(vok::kInfoTextCap)) std::abort();
    return 0;
}
