// POSIX stand-ins for the shell services: programs are spawned directly
// (never through /bin/sh), shortcuts are freedesktop desktop entries and the
// remembered destinations live in a small key file.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os_shell.h"
#include "os/posix/posix_path.h"

// The children started by spawn receive this environment, so any variable changed through set_env
// in this process reaches them.
extern char** environ;

namespace vok::os {
namespace {

// Size of every path buffer in this file; copy and append cut a longer text and report false.
constexpr int kPathCap = 4096;
// Most parameter words start_program passes; its argv adds room for an opener, the program name
// and the closing null.
constexpr int kMaxArgs = 256;

// Appends `s` to out (cap bytes, terminated); false when it was cut.
bool append(char* out, int cap, const char* s) {
    // Example: with cap 8, out "abc" and s "defgh", 3 + 5 is not below 8, so only 4 bytes go and
    // out becomes "abcdefg" with the result false.
    size_t n = std::strlen(out);
    size_t m = std::strlen(s);
    bool whole = n + m < static_cast<size_t>(cap);
    if (!whole) m = n < static_cast<size_t>(cap) ? static_cast<size_t>(cap) - 1 - n : 0;
    std::memcpy(out + n, s, m);
    out[n + m] = 0;
    return whole;
}

bool copy(char* out, int cap, const char* s) {
    // Emptying out first lets append measure a length of 0; a cap of 0 or less leaves out
    // untouched.
    if (cap <= 0) return false;
    out[0] = 0;
    return append(out, cap, s);
}

bool is_file(const char* path) {
    struct stat st;
    // stat follows links, so a link to a file counts; anything that is not a folder passes,
    // including devices.
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// A program's full path from PATH, for names without a "/".
bool find_on_path(const char* name, char* out, int cap) {
    const char* path = std::getenv("PATH");
    // A name holding "/" is already a path and is not searched for.
    if (!path || std::strchr(name, '/')) return false;
    while (*path) {
        const char* end = std::strchr(path, ':');
        // Each PATH entry ends at ":" or at the end of the string; empty entries are skipped by
        // the n > 0 test.
        size_t n = end ? static_cast<size_t>(end - path) : std::strlen(path);
        // Room is needed for the entry, a "/", the name and the terminator, hence n + name + 2 <
        // cap.
        if (n > 0 && n + std::strlen(name) + 2 < static_cast<size_t>(cap)) {
            std::memcpy(out, path, n);
            out[n] = '/';
            std::strcpy(out + n + 1, name);
            // The first entry that holds a non-folder with execute permission wins; on failure out
            // may still hold the last candidate.
            if (is_file(out) && ::access(out, X_OK) == 0) return true;
        }
        if (!end) break;
        path = end + 1;
    }
    return false;
}

// Splits `text` in place into words: runs of characters outside double
// quotes separated by blanks; double quotes group and are dropped. Nothing is
// expanded. Returns the number of words stored (at most `max`).
int split_words(char* text, char** words, int max) {
    int count = 0;
    char* in = text;
    while (*in) {
        while (*in == ' ' || *in == '\t') in++;
        if (!*in) break;
        char* word = in;
        // out trails in and rewrites the word over itself; dropped quotes only shorten it, so out
        // never passes in. Example: a "b c"d gives the words "a" and "b cd".
        char* out = in;
        bool quoted = false;
        while (*in && (quoted || (*in != ' ' && *in != '\t'))) {
            if (*in == '"')
                quoted = !quoted;
            else
                *out++ = *in;
            in++;
        }
        // Read before writing the terminator, since out may equal in and the 0 would erase the
        // blank that ends the word.
        bool more = *in != 0;
        *out = 0;
        if (more) in++;
        // Words beyond max are still scanned and cut, but not stored.
        if (count < max) words[count++] = word;
    }
    return count;
}

// Spawns argv[0] (a path, or a name looked up in PATH) with stdout to `out_fd`
// when it is not -1. The child's pid, or -1.
pid_t spawn(char* const argv[], int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's stdout is redirected; the caller keeps and closes its own descriptor.
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    pid_t pid = -1;
    // Without a "/", posix_spawnp searches PATH itself.
    int rc = std::strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ)
                                       : posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void wait_pid(pid_t pid) {
    int status;
    // A signal caught by note_stop (installed without SA_RESTART) interrupts waitpid with EINTR,
    // so it is retried; the exit status is dropped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// $VAR when set and not empty, else $HOME/fallback.
bool env_or_home(const char* var, const char* fallback, char* out, int cap) {
    const char* v = std::getenv(var);
    // Only an absolute value counts; a relative or empty one falls back to HOME.
    if (v && v[0] == '/') return copy(out, cap, v);
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return false;
    return copy(out, cap, home) && append(out, cap, "/") && append(out, cap, fallback);
}

// Creates every folder along `path` (0700 for new ones).
void make_dirs(char* path) {
    // Starting at path + 1 keeps a leading "/" from producing an empty prefix. Each "/" is briefly
    // made a terminator so mkdir sees that prefix; errors such as an existing folder are ignored.
    for (char* p = path + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        ::mkdir(path, 0700);
        *p = '/';
    }
    ::mkdir(path, 0700);
}

// The key file of the remembered destinations and its folder.
bool key_file(char* folder, char* file, int cap) {
    // Example: with HOME=/home/u and no XDG_CONFIG_HOME, folder is /home/u/.config/vok-sfx and
    // file is that plus /destinations.
    if (!env_or_home("XDG_CONFIG_HOME", ".config", folder, cap) || !append(folder, cap, "/vok-sfx")) return false;
    return copy(file, cap, folder) && append(file, cap, "/destinations");
}

// A small growable text, for the key file (it is small; a failed allocation
// leaves the store unchanged).
struct Text {
    char* data = nullptr;
    size_t length = 0, capacity = 0;
    ~Text() { std::free(data); }
    bool put(const char* s, size_t n) {
        // A single put above 1 GiB is refused before the size arithmetic.
        if (n > (static_cast<size_t>(1) << 30)) return false;
        if (length + n + 1 > capacity) {
            // Twice the needed size, terminator included, so a run of small puts reallocates
            // rarely.
            size_t c = (length + n + 1) * 2;
            char* d = static_cast<char*>(std::realloc(data, c));
            if (!d) return false;
            data = d;
            capacity = c;
        }
        std::memcpy(data + length, s, n);
        length += n;
        data[length] = 0;
        return true;
    }
    bool put(const char* s) { return put(s, std::strlen(s)); }
    bool put_escaped(const char* s) {
        bool ok = true;
        for (; *s; s++) {
            // Newline and CR become \n and \r; "\" and "=" get a backslash, so an "=" inside a
            // name never reads as the separator.
            char e = *s == '\n' ? 'n' : *s == '\r' ? 'r' : (*s == '\\' || *s == '=') ? *s : 0;
            char pair[2] = {'\\', e};
            // After the first failure the short-circuit skips every further put.
            ok = ok && (e ? put(pair, 2) : put(s, 1));
        }
        return ok;
    }
};

bool read_whole(const char* file, Text* text) {
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    bool ok = true;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) ok = ok && text->put(buf, static_cast<size_t>(n));
    ::close(fd);
    // True only at a clean end of file; an empty file gives true with data still null.
    return ok && n == 0;
}

// Undoes the key file's escapes of [begin, end) into out; stops at an
// unescaped '=' when `at_equals`. Returns where it stopped.
const char* unescape(const char* begin, const char* end, bool at_equals, char* out, int cap) {
    int n = 0;
    const char* p = begin;
    for (; p < end; p++) {
        char c = *p;
        // An escaped "=" never stops here, because the character after a backslash is taken by
        // ++p.
        if (c == '=' && at_equals) break;
        // A lone backslash at the very end is kept as it is.
        if (c == '\\' && p + 1 < end) {
            c = *++p;
            if (c == 'n') c = '\n';
            if (c == 'r') c = '\r';
        }
        // Overlong output is cut, but p still advances to the "=" or the end, so the caller finds
        // the value where it really starts.
        if (n < cap - 1) out[n++] = c;
    }
    out[n] = 0;
    return p;
}

// Finds the line of `name` in the key file's text: its value into `value`.
bool find_line(const Text& text, const char* name, char* value, int cap, const char** line_begin,
               const char** line_end) {
    if (!text.data) return false;
    char key[kPathCap];
    const char* p = text.data;
    const char* end = text.data + text.length;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol) eol = end;
        const char* eq = unescape(p, eol, true, key, kPathCap);
        // A line without an unescaped "=" never matches; the first matching line wins.
        if (eq < eol && std::strcmp(key, name) == 0) {
            if (value) unescape(eq + 1, eol, false, value, cap);
            *line_begin = p;
            *line_end = eol < end ? eol + 1 : eol;
            return true;
        }
        p = eol < end ? eol + 1 : end;
    }
    return false;
}

// Escapes for a desktop entry's string values: "\" and control characters.
void put_entry_string(Text& t, const char* s) {
    for (; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        // Other control characters become spaces; bytes from 0x80 up pass unchanged, as c is
        // unsigned.
        if (c == '\\')
            t.put("\\\\");
        else if (c == '\n')
            t.put("\\n");
        else if (c == '\t')
            t.put("\\t");
        else if (c == '\r')
            t.put("\\r");
        else if (c < 0x20)
            t.put(" ");
        else
            t.put(s, 1);
    }
}

// The Exec value before the string escapes: the target in double quotes
// with the characters that quoting reserves escaped, then the arguments as
// written; "%" is doubled everywhere (field codes).
void put_exec(Text& t, const char* target, const char* arguments) {
    Text raw;
    raw.put("\"", 1);
    for (const char* s = target; *s; s++) {
        // Example: target /a$b gives raw "/a\$b" in quotes, and put_entry_string then doubles the
        // backslash to "/a\\$b".
        if (*s == '"' || *s == '`' || *s == '$' || *s == '\\') raw.put("\\", 1);
        if (*s == '%') raw.put("%", 1);
        raw.put(s, 1);
    }
    raw.put("\"", 1);
    if (arguments && arguments[0]) {
        // A separating blank is added unless the arguments already begin with one.
        if (arguments[0] != ' ') raw.put(" ", 1);
        for (const char* s = arguments; *s; s++) {
            if (*s == '%') raw.put("%", 1);
            raw.put(s, 1);
        }
    }
    // raw.data is null only when no put succeeded.
    if (raw.data) put_entry_string(t, raw.data);
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        // A short write continues from where it stopped; EINTR retries and a zero return counts as
        // failure.
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Removes the entries of the open folder `dir_fd` and below, without
// following links. True when everything went.
bool clear_folder(int dir_fd, int depth) {
    if (depth > 512) return false;
    // On success the DIR owns dir_fd and closedir closes it; on failure it is closed here.
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st;
        // Links are examined, never followed, so a link to a folder is removed as an entry.
        if (::fstatat(dir_fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry was swapped for a link since fstatat.
            int sub = ::openat(dir_fd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            // A folder without write permission keeps its entries.
            if (!(st.st_mode & S_IWUSR)) ::fchmod(sub, st.st_mode | S_IRWXU);
            // The recursive call comes first so it runs even after an earlier failure; children go
            // before their folder's unlinkat.
            ok = clear_folder(sub, depth + 1) && ok;
            ok = ::unlinkat(dir_fd, n, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dir_fd, n, 0) == 0 && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

bool start_program(const char* program, const char* parameters, const char* verb, bool no_ui,
                   ProcessHandle* process) {
    *process = kNoProcess;
    PosixPath path(program, nullptr);
    char name[kPathCap];
    if (!copy(name, kPathCap, path.c_str()) || !name[0]) return false;
    struct stat st;
    // A name that does not exist is retried with ".exe"; if that is no file either, the name stays
    // as given.
    if (::stat(name, &st) != 0) {
        char with_exe[kPathCap];
        if (copy(with_exe, kPathCap, name) && append(with_exe, kPathCap, ".exe") && is_file(with_exe))
            copy(name, kPathCap, with_exe);
    }
    char* argv[kMaxArgs + 3];
    int argc = 0;
    char opener[kPathCap];
    bool exists = ::stat(name, &st) == 0;
    // Example: an existing "setup" becomes "./setup", which spawn then starts by path.
    if (exists && !std::strchr(name, '/')) {
        // A file here, not a program of the same name from PATH.
        char local[kPathCap] = "./";
        if (!append(local, kPathCap, name)) return false;
        copy(name, kPathCap, local);
    }
    // Folders and files without execute permission go to xdg-open; without it on PATH nothing
    // starts.
    if (exists && (S_ISDIR(st.st_mode) || ::access(name, X_OK) != 0)) {
        // A document or a folder: the desktop's opener shows it.
        if (!find_on_path("xdg-open", opener, kPathCap)) return false;
        argv[argc++] = opener;
    }
    argv[argc++] = name;
    char params[kPathCap];
    // Parameters are cut to kPathCap - 1 bytes, then split in place inside params.
    copy(params, kPathCap, parameters ? parameters : "");
    argc += split_words(params, argv + argc, kMaxArgs);
    argv[argc] = nullptr;
    pid_t pid = spawn(argv, -1);
    if (pid < 0) return false;
    *process = static_cast<ProcessHandle>(pid);
    return true;
}

void wait_for_process(ProcessHandle process) {
    // Handles that are not positive are ignored.
    if (process > 0) wait_pid(static_cast<pid_t>(process));
}

void close_process(ProcessHandle process) {
    int status;
    // Reaps the child if it has already exited; otherwise returns at once.
    if (process > 0) ::waitpid(static_cast<pid_t>(process), &status, WNOHANG);
}

// On POSIX a "/" starts a path, which is why set_command_line quotes the program name.
bool slash_starts_parameters() { return false; }

void sleep_ms(uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    // Example: 2500 ms gives 2 s and 500,000,000 ns.
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep stores the remaining time in ts, so after a signal only what is left is slept.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool delete_folder_tree(const char* name) {
    PosixPath path(name, nullptr);
    const char* p = path.c_str();
    struct stat st;
    // lstat keeps a link to a folder from being followed.
    if (!p[0] || ::lstat(p, &st) != 0) return false;
    // For anything but a folder only a symbolic link is removed; a regular file gives false.
    if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) && ::unlink(p) == 0;
    int fd = ::open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The top folder is made writable so its entries can be unlinked.
    if (!(st.st_mode & S_IWUSR)) ::fchmod(fd, st.st_mode | S_IRWXU);
    // Its result is not needed: rmdir fails if anything remained.
    clear_folder(fd, 0);
    return ::rmdir(p) == 0;
}

bool delete_at_restart(const char*) { return false; }

bool special_folder_path(int folder, char* out, int cap) {
    switch (folder) {
        case kFolderPrograms:
        case kFolderStartMenu:
            // Example: with HOME=/home/u and no XDG_DATA_HOME, both give
            // /home/u/.local/share/applications.
            return env_or_home("XDG_DATA_HOME", ".local/share", out, cap) && append(out, cap, "/applications");
        case kFolderStartup:
            return env_or_home("XDG_CONFIG_HOME", ".config", out, cap) && append(out, cap, "/autostart");
        default:
            break;
    }
    char tool[kPathCap];
    // Any other folder is asked of xdg-user-dir DESKTOP, read from its stdout through a pipe.
    if (find_on_path("xdg-user-dir", tool, kPathCap)) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            char arg[] = "DESKTOP";
            char* argv[] = {tool, arg, nullptr};
            // The parent closes its write end so the read sees end of file once the child exits.
            pid_t pid = spawn(argv, fds[1]);
            ::close(fds[1]);
            char buf[kPathCap];
            size_t n = 0;
            ssize_t r;
            // Reads until end of file, an error or a full buffer; EINTR is retried.
            while (n < sizeof buf - 1 && ((r = ::read(fds[0], buf + n, sizeof buf - 1 - n)) > 0 || (r < 0 && errno == EINTR)))
                if (r > 0) n += static_cast<size_t>(r);
            ::close(fds[0]);
            if (pid > 0) wait_pid(pid);
            while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) n--;
            buf[n] = 0;
            // Only an absolute, single-line answer is used; otherwise $HOME/Desktop follows.
            if (buf[0] == '/' && !std::memchr(buf, '\n', n)) return copy(out, cap, buf);
        }
    }
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return false;
    return copy(out, cap, home) && append(out, cap, "/Desktop");
}

bool make_shortcut(const char* target, const char* link_path, const char* description, const char* arguments,
                   const char* icon, const char* work_dir) {
    PosixPath link(link_path, nullptr);
    char file[kPathCap];
    if (!copy(file, kPathCap, link.c_str())) return false;
    size_t n = std::strlen(file);
    // Example: /x/App.lnk, in any letter case, becomes /x/App.desktop.
    if (n >= 4 && strcasecmp(file + n - 4, ".lnk") == 0) file[n - 4] = 0;
    if (!append(file, kPathCap, ".desktop")) return false;
    // Name: the link's name part without its extension.
    const char* leaf = std::strrchr(file, '/');
    leaf = leaf ? leaf + 1 : file;
    char name[kPathCap];
    copy(name, kPathCap, leaf);
    // Only the last dot goes: "My.App.desktop" gives the name "My.App".
    if (char* dot = std::strrchr(name, '.')) *dot = 0;

    PosixPath target_path(target, nullptr);
    Text t;
    t.put("[Desktop Entry]\nType=Application\nName=");
    put_entry_string(t, name);
    if (description && description[0]) {
        t.put("\nComment=");
        put_entry_string(t, description);
    }
    t.put("\nExec=");
    put_exec(t, target_path.c_str(), arguments);
    if (work_dir && work_dir[0]) {
        PosixPath dir(work_dir, nullptr);
        t.put("\nPath=");
        put_entry_string(t, dir.c_str());
    }
    if (icon && icon[0]) {
        PosixPath icon_path(icon, nullptr);
        t.put("\nIcon=");
        put_entry_string(t, icon_path.c_str());
    }
    if (!t.put("\n")) return false;
    // Launchers on a desktop must be executable to be started.
    int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    bool ok = write_all(fd, t.data, t.length);
    // A failed close also counts as failure.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

void notify_folder_changed(const char*) {}

bool store_destination(const char* value_name, const char* destination) {
    char folder[kPathCap], file[kPathCap], temp[kPathCap];
    // An empty name is refused.
    if (!value_name[0] || !key_file(folder, file, kPathCap)) return false;
    Text old, now;
    // A missing or unreadable file is treated as empty.
    read_whole(file, &old);
    const char *begin = nullptr, *end = nullptr;
    bool found = find_line(old, value_name, nullptr, 0, &begin, &end);
    bool ok = true;
    if (old.data) {
        // Every other line stays as it was.
        size_t head = found ? static_cast<size_t>(begin - old.data) : old.length;
        ok = now.put(old.data, head);
        if (found) ok = ok && now.put(end, old.length - static_cast<size_t>(end - old.data));
        // The kept text must end in a newline before the new line is added.
        if (ok && now.length > 0 && now.data[now.length - 1] != '\n') ok = now.put("\n", 1);
    }
    ok = ok && now.put_escaped(value_name) && now.put("=", 1) && now.put_escaped(destination) && now.put("\n", 1);
    if (!ok) return false;
    make_dirs(folder);
    // The pid keeps concurrent processes apart; the file is written, synced and renamed over the
    // old one, so a reader sees either the old or the new file whole.
    std::snprintf(temp, sizeof temp, "%s.%ld.tmp", file, static_cast<long>(::getpid()));
    int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ok = write_all(fd, now.data, now.length) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp, file) == 0) return true;
    ::unlink(temp);
    return false;
}

bool load_destination(const char* value_name, char* out, int cap) {
    char folder[kPathCap], file[kPathCap];
    if (cap <= 0 || !value_name[0] || !key_file(folder, file, kPathCap)) return false;
    Text text;
    if (!read_whole(file, &text)) return false;
    const char *begin, *end;
    // find_line needs the line bounds, though only the value is used here.
    return find_line(text, value_name, out, cap, &begin, &end);
}

bool program_files_dir(char* out, int cap) {
    const char* dir = std::getenv("VOK_SFX_PROGRAM_DIR");
    bool ok;
    // The environment override wins, then /opt/ for root, else ~/.local/opt/.
    if (dir && dir[0])
        ok = copy(out, cap, dir);
    else if (::geteuid() == 0)
        ok = copy(out, cap, "/opt/");
    else if (const char* home = std::getenv("HOME"); home && home[0])
        ok = copy(out, cap, home) && append(out, cap, "/.local/opt/");
    else
        ok = false;
    if (!ok) return false;
    size_t n = std::strlen(out);
    // The result always ends in "/": /srv/apps becomes /srv/apps/.
    return out[n - 1] == '/' || append(out, cap, "/");
}

}  // namespace vok::os
