// The passes of the setup script. The script is never turned into a list of
// commands: each pass reads it again from its first line and carries out the
// commands it owns (Silent and Overwrite act in every pass, ExtSign in none).
//
//   pass           acts on
//   ScanPass       TempMode (the flag), SavePath
//   DialogPass     Text, Title, Path
//   LicensePass    License
//   TempPass       TempMode (the folder and its question)
//   PresetupPass   Presetup
//   DeletePass     Delete
//   ShortcutPass   Shortcut
//   SetupPass      Setup
//
// The texts it leaves in SetupSettings:
// - `info_text` and `license_text` are empty (size() == 0) when there is
//   none; otherwise they hold the text and a NUL byte (size() == length + 1).
// - `info_text` joins the texts of all Text commands with "<br>" and grows
//   to at most kInfoTextCap bytes (NUL included); more is cut. Without that
//   bound a script of n Text lines, each block running to the script's end,
//   would make a text of n times a block.
// - `license_text` is the block of the last License command; `license_title`
//   its value when that was not empty.
#pragma once
#include "script/script_context.h"
#include "script/script_reader.h"

namespace vok {

constexpr int kInfoTextCap = 1 << 20;

// Reads `script` (NUL-terminated; null: nothing happens) once and carries
// out the commands of `pass`. Window calls are skipped when ctx.window is
// null. Unknown lines are ignored; nothing is reported.
void run_script_pass(ScriptContext& ctx, const char* script, ScriptPass pass);

}  // namespace vok
