// OS seam: the shell. Starting a program and waiting for it, deleting a
// folder tree, deletion at the next restart, the special folders, shortcuts
// and the change notification, the remembered-destination store, the
// machine's program folder, and sleeping.
//
// Windows uses the shell (ShellExecuteEx, SHFileOperation, shell links, the
// registry). POSIX stands in with its own forms, documented at each call:
// posix_spawn (never a shell), freedesktop `.desktop` files and a small key
// file under the user's configuration folder.
#pragma once
#include <cstdint>

namespace vok::os {

// A started process: a process handle on Windows, a process id on POSIX;
// kNoProcess when there is none to wait for.
using ProcessHandle = intptr_t;
constexpr ProcessHandle kNoProcess = 0;

// Starts `program` with `parameters` (null or empty: none) and `verb` (null:
// the default verb) in the current folder. `no_ui` keeps the system from
// showing error dialogs. True when the start succeeded; *process then holds
// the process to wait for, or kNoProcess.
//
// Windows: ShellExecuteExA with SEE_MASK_NOCLOSEPROCESS, _CONNECTNETDRV,
// _FLAG_DDEWAIT and, with `no_ui`, _FLAG_NO_UI; SW_SHOWNORMAL.
// POSIX: the program is spawned directly, never through a shell; the
// parameters are split into arguments as a shell splits plain words and
// double-quoted text, without any expansion. A program that does not exist
// but whose name with ".exe" does is started under that name. A name without
// "/" that is no file here is looked up in PATH. An existing file that is not
// executable (a document) is opened with `xdg-open` when that program is on
// PATH. The verb is not used.
bool start_program(const char* program, const char* parameters, const char* verb, bool no_ui,
                   ProcessHandle* process);
// Waits until the process has ended. Windows: for input idleness (at most
// 2000 ms), then in rounds of 100 ms on the process handle; each round that
// times out removes one pending message of the thread without dispatching it.
// POSIX: waitpid.
void wait_for_process(ProcessHandle process);
// Releases the handle (POSIX: reaps the child when it has already ended).
void close_process(ProcessHandle process);

void sleep_ms(uint32_t ms);

// Whether a "/" right after a program's name starts its parameters, as the
// switches of Windows programs do ("setup/S"). On POSIX a "/" belongs to the
// name ("/opt/app/install").
bool slash_starts_parameters();

// Deletes a folder with everything in it, silently, without questions.
// Windows: SHFileOperationA FO_DELETE with FOF_SILENT | FOF_NOCONFIRMATION.
// POSIX: a recursive removal that never follows symbolic links (a link is
// removed, never what it points to); a symbolic link given as `name` is
// removed itself. True when the folder is gone.
bool delete_folder_tree(const char* name);

// Schedules a file for deletion at the next restart. Windows: MoveFileExA
// with MOVEFILE_DELAY_UNTIL_REBOOT on the NT family. POSIX has no such
// service: nothing happens and the result is false (the file stays).
bool delete_at_restart(const char* name);

// Shell folder identifiers of the shortcut kinds.
constexpr int kFolderPrograms = 2;    // the Start menu's programs folder
constexpr int kFolderStartMenu = 11;  // the Start menu
constexpr int kFolderStartup = 7;     // programs started at log-on
constexpr int kFolderDesktop = 16;    // the desktop folder

// The path of a special folder (no trailing separator needed). Windows:
// SHGetSpecialFolderLocation and SHGetPathFromIDListA. POSIX: programs and
// Start menu -> $XDG_DATA_HOME/applications (default
// $HOME/.local/share/applications); startup -> $XDG_CONFIG_HOME/autostart
// (default $HOME/.config/autostart); desktop -> what `xdg-user-dir DESKTOP`
// prints when that program is on PATH, else $HOME/Desktop.
bool special_folder_path(int folder, char* out, int cap);

// Writes a shortcut at `link_path` to `target`. `description`, `arguments`,
// `icon` and `work_dir` may be null or empty (none).
// Windows: a shell link (IShellLinkA) saved through IPersistFile.
// POSIX: a freedesktop desktop entry; a ".lnk" ending of the link path is
// replaced by ".desktop" (else ".desktop" is appended). It holds
// Type=Application, Name (the link's name part without its extension),
// Comment, Exec (the target quoted by the desktop-entry rules, then the
// arguments), Path and Icon. True when the file was written.
bool make_shortcut(const char* target, const char* link_path, const char* description, const char* arguments,
                   const char* icon, const char* work_dir);

// Tells the shell that a folder's content changed. Windows: SHChangeNotify
// SHCNE_UPDATEDIR | SHCNF_PATH. POSIX: nothing (desktops watch their folders).
void notify_folder_changed(const char* folder);

// The remembered destinations: one text per value name.
// Windows: REG_SZ values of HKEY_CURRENT_USER\Software\Quenza SFX.
// POSIX: the key file $XDG_CONFIG_HOME/vok-sfx/destinations (default
// $HOME/.config/vok-sfx/destinations), one `name=value` line each ("\",
// "=", CR and LF escaped with a backslash), replaced atomically (a temporary
// file in the same folder, then a rename).
bool store_destination(const char* value_name, const char* destination);
// Reads one remembered destination (cut to `cap` - 1 bytes); false when
// there is none.
bool load_destination(const char* value_name, char* out, int cap);

// The machine's folder for programs, ending with a separator.
// Windows: HKLM\Software\Microsoft\Windows\CurrentVersion, ProgramFilesDir.
// POSIX: $VOK_SFX_PROGRAM_DIR when set and not empty (for packagers and
// tests), else "/opt/" for root, else $HOME/.local/opt/.
bool program_files_dir(char* out, int cap);

}  // namespace vok::os
