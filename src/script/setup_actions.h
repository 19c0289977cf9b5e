// SetupActions: what the setup script does to the machine. Programs run
// before and after extraction (Presetup, Setup), files deleted in the
// destination (Delete), shortcuts (Shortcut), the temporary destination and
// its removal (TempMode) and the remembered destination (SavePath).
//
// Every failure here is silent: the run goes on. The process's current folder
// is the destination whenever an action runs. The decisions are made here;
// the platform's part is in os/os_shell.h.
#pragma once
#include <cstdint>

#include "script/script_context.h"

namespace vok {

// The prefix of the temporary destination folders ("VokSFX0", "VokSFX1", ...).
constexpr char kTempFolderPrefix[] = "VokSFX";

class SetupActions final : public ScriptActions {
public:
    // `window` may be null (the Setup pass runs after the dialog closed);
    // `cancel_state` may be null when nothing can be stopped.
    SetupActions(SetupSettings& settings, StartWindow* window, Prompts& prompts, const char* command_tail,
                 CancelState* cancel_state);

    void set_window(StartWindow* window) { window_ = window; }

    void run_program(const char* command, bool presetup) override;
    void delete_matches(const char* value) override;
    void make_shortcut_command(const char* const fields[kScriptFields]) override;
    void prepare_temp_destination(const char* value) override;
    bool program_folder(char* out, int cap) override;
    bool recall_destination(char* path, int cap) override;

    // At the end of the run in temporary mode: the current folder, when it is
    // a temporary destination, is left and deleted with its contents.
    void remove_temp_folder();
    // SavePath: the destination the user chose is stored under the name of
    // the script's Path.
    void remember_destination(const char* chosen);

    // The pause after a program that is no ".exe" goes through here (tests
    // record it instead of waiting).
    void (*pause_ms)(uint32_t ms);

private:
    SetupSettings& settings_;
    StartWindow* window_;
    Prompts& prompts_;
    const char* command_tail_;
    CancelState* cancel_state_;
};

// The pieces of the actions that decide without touching the machine.

// How a Setup or Presetup command splits into program and parameters: in
// place in `command`; the program starts at *program (inside `command`) and
// the parameters at *parameters (null: none).
// `slash_splits`: a "/" right after the name starts the parameters (Windows).
void split_program_command(char* command, char** program, char** parameters, bool slash_splits = true);

// The pause after a started program that is no ".exe", in milliseconds.
uint32_t program_pause_ms(bool presetup, bool temp_mode);

// A Delete with wildcards stops at the first folder it meets when the
// destination is a root folder.
bool is_root_folder(const char* current_dir);
bool delete_stops_at_folder(const char* current_dir, const char* value);

// The first name "<name>.<n>.tmp" (n from 0) under which nothing exists: where
// a file that cannot be deleted is moved. False when none fits into `cap`.
bool free_numbered_name(const char* name, char* out, int cap);

// Splits a Shortcut target field into the target and its arguments (each
// `cap` bytes); existence is asked of the file system, relative to the
// current folder.
void split_shortcut_target(const char* field, char* target, char* arguments, int cap);

// The shortcut's file name: the name part of `name_field`, or of
// `target_field` when that is empty, with ".lnk" added unless it has it.
void shortcut_link_name(const char* target_field, const char* name_field, char* out, int cap);

// The TempMode question and its title from the command's value.
void temp_question(const char* value, char* question, char* title, int cap);

// The value name under which a destination is remembered: the path with
// every ":", "\" and "/" made "%".
void registry_value_name(const char* path, char* out, int cap);

}  // namespace vok
