// Win32 shell services: ShellExecuteEx and the wait for a started program,
// the shell's file operation, special folders, shell links, the change
// notification and the registry values of the remembered destinations.
#include <windows.h>
#include <objidl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "os/os_fs.h"
#include "os/os_shell.h"

namespace vok::os {
namespace {

// The key of the remembered destinations under HKEY_CURRENT_USER.
constexpr char kDestinationKey[] = "Software\\Quenza SFX";

// Returns false when s had to be cut; with cap 4, "abcde" becomes "abc" and false.
bool copy(char* out, int cap, const char* s) {
    if (cap <= 0) return false;
    size_t n = std::strlen(s);
    bool whole = n < static_cast<size_t>(cap);
    if (!whole) n = static_cast<size_t>(cap) - 1;
    std::memcpy(out, s, n);
    out[n] = 0;
    return whole;
}

}  // namespace

// *process is kNoProcess unless the start succeeds; the handle returned must be given to
// close_process, and it can be null when the shell started no new process, which wait_for_process
// and close_process both accept.
bool start_program(const char* program, const char* parameters, const char* verb, bool no_ui,
                   ProcessHandle* process) {
    *process = kNoProcess;
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS keeps the process handle for the caller, CONNECTNETDRV connects a network
    // drive for a UNC name, and DDEWAIT lets a DDE conversation finish before the call returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
    if (no_ui) info.fMask |= SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = program;
    // An empty parameter string is passed as null.
    info.lpParameters = parameters && parameters[0] ? parameters : nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) return false;
    *process = reinterpret_cast<ProcessHandle>(info.hProcess);
    return true;
}

void wait_for_process(ProcessHandle process) {
    HANDLE h = reinterpret_cast<HANDLE>(process);
    if (!h) return;
    // First waits up to 2 seconds for the program to be ready for input, then checks every 100 ms
    // whether it has ended.
    WaitForInputIdle(h, 2000);
    while (WaitForSingleObject(h, 100) == WAIT_TIMEOUT) {
        // The dialogs must not react while the program runs: one pending
        // message is taken from the queue and dropped.
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    }
}

void close_process(ProcessHandle process) {
    if (process) CloseHandle(reinterpret_cast<HANDLE>(process));
}

void sleep_ms(uint32_t ms) { Sleep(ms); }

// On Windows a slash begins a program's parameters.
bool slash_starts_parameters() { return true; }

bool delete_folder_tree(const char* name) {
    // The shell wants a list of names ending with an empty one.
    char from[MAX_PATH * 4 + 2];
    size_t n = std::strlen(name);
    // The name plus two terminators must fit; an empty name is refused because it would end the
    // list at once.
    if (n == 0 || n + 2 > sizeof from) return false;
    std::memcpy(from, name, n);
    from[n] = 0;
    from[n + 1] = 0;
    SHFILEOPSTRUCTA op;
    std::memset(&op, 0, sizeof op);
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    // Success also needs that nothing was aborted, since SHFileOperationA can return 0 after a
    // cancelled step.
    return SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
}

bool delete_at_restart(const char* name) {
    if (nt_major_version() == 0) return false;
    // A null destination asks the system to delete the file at the next restart; this is available
    // only on the NT family.
    return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool special_folder_path(int folder, char* out, int cap) {
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK || !list) return false;
    char path[MAX_PATH];
    // SHGetPathFromIDListA writes at most MAX_PATH characters; a path cut by copy counts as
    // failure.
    bool ok = SHGetPathFromIDListA(list, path) != 0;
    CoTaskMemFree(list);  // the shell's allocator
    return ok && copy(out, cap, path);
}

bool make_shortcut(const char* target, const char* link_path, const char* description, const char* arguments,
                   const char* icon, const char* work_dir) {
    bool saved = false;
    // OLE is left uninitialized only when this call initialized it, which keeps init and uninit
    // paired.
    HRESULT init = OleInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        link->SetPath(target);
        // Optional strings that are null or empty are skipped, so the link keeps its defaults for
        // them.
        link->SetDescription(description && description[0] ? description : nullptr);
        if (icon && icon[0]) link->SetIconLocation(icon, 0);
        if (arguments && arguments[0]) link->SetArguments(arguments);
        if (work_dir && work_dir[0]) link->SetWorkingDirectory(work_dir);
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t wide[MAX_PATH];
            // IPersistFile takes a wide path, converted from the ANSI code page; a failed
            // conversion leaves the link unsaved.
            if (MultiByteToWideChar(CP_ACP, 0, link_path, -1, wide, MAX_PATH) > 0)
                saved = SUCCEEDED(file->Save(wide, TRUE));
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(init)) OleUninitialize();
    return saved;
}

// Tells the shell that the folder's contents changed so open windows show the new state.
void notify_folder_changed(const char* folder) { SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr); }

bool store_destination(const char* value_name, const char* destination) {
    HKEY key;
    DWORD disposition;
    // The key is created when it does not yet exist.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDestinationKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                             static_cast<DWORD>(std::strlen(destination) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

namespace {

// Accepts only string values; the value must fit in 1023 bytes, a longer one makes the query fail,
// and the result is cut silently to cap.
bool read_text_value(HKEY root, const char* key_name, const char* value_name, char* out, int cap) {
    HKEY key;
    if (cap <= 0 || RegOpenKeyExA(root, key_name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    char buf[1024];
    DWORD type = 0, size = sizeof buf - 1;
    LONG rc = RegQueryValueExA(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The registry does not always terminate a string, so a terminator is written at the returned
    // size.
    buf[size < sizeof buf ? size : sizeof buf - 1] = 0;
    copy(out, cap, buf);
    return true;
}

}  // namespace

bool load_destination(const char* value_name, char* out, int cap) {
    return read_text_value(HKEY_CURRENT_USER, kDestinationKey, value_name, out, cap);
}

bool program_files_dir(char* out, int cap) {
    if (!read_text_value(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", out,
                         cap))
        return false;
    size_t n = std::strlen(out);
    // Ensures the folder ends with a backslash; with no room for it, false comes back and out
    // keeps the name without it.
    if (n > 0 && out[n - 1] == '\\') return true;
    if (n + 2 > static_cast<size_t>(cap)) return false;
    out[n] = '\\';
    out[n + 1] = 0;
    return true;
}

}  // namespace vok::os
