#include "app/command_line.h"

#include <cstring>

namespace vok {

const char kModuleHelp[] =
    "usage: SETUP [/s] [--list | --test | --plan DIR] [--progress=json] [--log FILE] [ARGS...]\n"
    "\n"
    "Extracts the archive joined to this program into the current folder (or the\n"
    "folder its setup script names) and runs its setup steps.\n"
    "\n"
    "  --help           this text\n"
    "  -y               Linux module: replace existing files without asking\n"
    "  /s, -s           silent: no questions, the script's defaults\n"
    "  --list           list the entries (size, modification time, name); nothing is written\n"
    "  --test           decode every entry and check its CRC; nothing is written\n"
    "                   (exit code as for an extraction)\n"
    "  --plan DIR       a dry run into DIR: the space needed against the space free, the\n"
    "                   files that would be replaced, names that would be changed to safe\n"
    "                   names, paths longer than 260 characters; nothing is written\n"
    "                   (exit code 9: DIR cannot be written, 5: not enough space)\n"
    "  --progress=json  one JSON object per line on standard output: start, file (name,\n"
    "                   size), progress (percent), info, error (code, message), and last\n"
    "                   end (exit_code); the pane's normal lines leave standard output\n"
    "  --log FILE       every line of the run, with its UTC time, into FILE\n"
    "                   (also --log=FILE, /log=FILE); a log that cannot be written costs a\n"
    "                   warning line, not the run\n"
    "\n"
    "With --list, --test and --plan the setup script does nothing: no licence, no setup\n"
    "step, no program. The module's own switches are not handed on to programs the\n"
    "setup script starts; everything else after the program name is.\n"
    "\n"
    "exit codes: 0 ok, 1 warning, 2 fatal error, 3 damaged data, 5 write error,\n"
    "            6 cannot open, 8 out of memory, 9 cannot create, 255 cancelled\n";

namespace {

bool equal_nocase(const char* a, int n, const char* b) {
    int i = 0;
    for (; i < n && b[i]; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (x != y) return false;
    }
    return i == n && !b[i];
}

// `name` (lower case) is the start of the token; true with `value` at what follows.
bool starts_nocase(const char* token, int n, const char* name, int& value) {
    int i = 0;
    for (; name[i]; i++) {
        if (i >= n) return false;
        char x = token[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (x != name[i]) return false;
    }
    value = i;
    return true;
}

// A switch's value without the quotes around it (or around a part of it).
void copy_value(const char* from, int n, char* out) {
    int k = 0;
    for (int i = 0; i < n && k < kTailCap - 1; i++)
        if (from[i] != '"') out[k++] = from[i];
    out[k] = 0;
}

// One token of the tail: from its first character that is not a space to the
// next space outside quotes.
struct Token {
    int lead;    // where the spaces before it begin
    int start;
    int end;
};

Token next_token(const char* s, int i) {
    Token t{i, i, i};
    while (s[i] == ' ') i++;
    t.start = i;
    bool quoted = false;
    while (s[i] && (quoted || s[i] != ' ')) {
        if (s[i] == '"') quoted = !quoted;
        i++;
    }
    t.end = i;
    return t;
}

// Takes the module's own switches out of `tail` (in place) and into `r`. They
// are not handed on: a program the setup script starts has its own switches,
// and a value such as "--log /tmp/s" must not read as the silent switch.
void take_own_switches(char* tail, CommandLine& r) {
    char kept[kTailCap];
    int k = 0;
    int i = 0;
    while (tail[i]) {
        Token t = next_token(tail, i);
        i = t.end;
        const char* w = tail + t.start;
        int n = t.end - t.start;
        int v = 0;
        char* value_out = nullptr;
        bool own = true;
        if (n == 0) {
            own = false;  // trailing spaces stay as they were
        } else if (equal_nocase(w, n, "--list")) {
            r.mode = RunMode::list;
        } else if (equal_nocase(w, n, "--help")) {
            r.help = true;
        } else if (equal_nocase(w, n, "--test")) {
            r.mode = RunMode::test;
        } else if (equal_nocase(w, n, "--progress=json")) {
            r.json_progress = true;
        } else if (starts_nocase(w, n, "--plan=", v) || starts_nocase(w, n, "--plan", v)) {
            value_out = r.plan_dir;
        } else if (starts_nocase(w, n, "--log=", v) || starts_nocase(w, n, "/log=", v) ||
                   starts_nocase(w, n, "--log", v)) {
            value_out = r.log_file;
        } else {
            own = false;
        }
        // "--planet", "--logo": not ours.
        if (value_out && v < n && w[v - 1] != '=') own = false;
        if (own && value_out && v == n && w[v - 1] != '=') {
            // "--plan DIR", "--log FILE": the value is the next token.
            Token value = next_token(tail, i);
            i = value.end;
            w = tail + value.start;
            n = value.end - value.start;
            v = 0;
        }
        if (own && value_out == r.plan_dir) r.mode = RunMode::plan;
        if (own && value_out) {
            copy_value(w + v, n - v, value_out);
            if (!value_out[0]) r.missing_value = value_out == r.plan_dir ? "--plan" : "--log";
        }
        if (!own)
            for (int j = t.lead; j < t.end && k < kTailCap - 1; j++) kept[k++] = tail[j];
    }
    for (int j = 0; j < k; j++) tail[j] = kept[j];
    tail[k] = 0;
}

}  // namespace

CommandLine parse_command_line(const char* line) {
    CommandLine r;
    std::memset(&r, 0, sizeof r);
    r.mode = RunMode::install;
    r.missing_value = nullptr;
    const char* start = line;
    if (*line == '"') {
        // A quoted program name runs to the next quote; without one there is no tail.
        const char* q = line + 1;
        while (*q && *q != '"') q++;
        if (!*q) return r;
        start = q;
    }
    const char* p = start;
    while (*p && *p != ' ' && *p != '/') p++;
    if (!*p) return r;
    int n = 0;
    for (; p[n] && n < kTailCap - 1; n++) r.tail[n] = p[n];
    r.tail[n] = 0;
    take_own_switches(r.tail, r);

    // Switches: "/" anywhere, "-" at the start or after a space; a quote count
    // that is odd means we are inside quotes.
    int quotes = 0;
    bool only_spaces = true;
    for (int i = 0; r.tail[i]; i++) {
        char c = r.tail[i];
        if (c != ' ') only_spaces = false;
        if (c == '"') quotes++;
        if (quotes % 2 != 0) continue;
        bool sw = c == '/' || (c == '-' && (i == 0 || r.tail[i - 1] == ' '));
        if (sw && (r.tail[i + 1] == 's' || r.tail[i + 1] == 'S') && (r.tail[i + 2] == 0 || r.tail[i + 2] == ' ')) {
            r.silent = true;
            only_spaces = false;
            break;
        }
    }
    if (only_spaces) r.tail[0] = 0;
    return r;
}

}  // namespace vok
