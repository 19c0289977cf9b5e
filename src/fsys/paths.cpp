// Path and name functions: name part, extension, folder part, root, safe
// relative names, name validity and repair.
#include "fsys/paths.h"

#include <cstdio>
#include <cstring>

#include "fsys/text_encoding.h"
#include "os/os_text.h"

namespace vok {
namespace {

constexpr char kReserved[] = "?*<>|\"";

template <typename C>
int text_length(const C* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

// A component that names the folder above: "..", and any other of dots and
// spaces only with two dots or more ("...", ".. ", ". ."), because Windows
// drops the trailing dots and spaces of a name: what such a component means
// to a file call is not ours to guess.
template <typename C>
bool is_parent_component(const C* p, int n) {
    int dots = 0;
    for (int k = 0; k < n; k++) {
        if (p[k] == '.')
            dots++;
        else if (p[k] != ' ')
            return false;
    }
    return dots >= 2;
}

// Byte (unit) steps throughout: the separators, dots and colons looked for
// are all single-byte characters, and a name from the archive is only trusted
// once no byte of it can lead outside the destination.
template <typename C>
const C* safe_relative(const C* name, C* out) {
    int len = text_length(name);
    // 1. Everything up to the last parent component followed by a separator goes.
    int q = 0;
    for (int start = 0, i = 0; i < len; i++) {
        if (!is_path_sep(name[i])) continue;
        if (is_parent_component(name + start, i - start)) q = i + 1;
        start = i + 1;
    }
    // 2. Drives, server and share prefixes and leading separators and dots.
    while (q < len) {
        int s = q;
        if (name[s] != 0 && name[s + 1] == ':') s += 2;
        if (name[s] == '\\' && name[s + 1] == '\\') {
            int server_end = -1, share_end = -1;
            for (int i = s + 2; i < len; i++)
                if (name[i] == '\\') {
                    if (server_end < 0) {
                        server_end = i;
                    } else {
                        share_end = i;
                        break;
                    }
                }
            if (share_end >= 0) s = share_end + 1;
        }
        int after_sep = s;
        for (int i = s; i < len && (is_path_sep(name[i]) || name[i] == '.'); i++)
            if (is_path_sep(name[i])) after_sep = i + 1;
        s = after_sep;
        // A parent component that a drive left in front ("C:.. \x").
        int e = s;
        while (e < len && !is_path_sep(name[e])) e++;
        if (e < len && is_parent_component(name + s, e - s)) s = e + 1;
        if (s == q) break;
        q = s;
    }
    const C* kept = name + q;
    // 3. A name that ends in a parent component ("..", "dir\..") names a
    // folder above its own last part, up to the destination itself: nothing
    // is left of it.
    int last = len;
    while (last > q && !is_path_sep(name[last - 1])) last--;
    bool parent = is_parent_component(name + last, len - last);
    if (out) {
        C tmp[kNameCap];
        int n = 0;
        if (!parent)
            for (; kept[n] && n < kNameCap - 1; n++) tmp[n] = kept[n];
        tmp[n] = 0;
        std::memcpy(out, tmp, (n + 1) * sizeof(C));
    }
    return parent ? name + len : kept;
}

template <typename C>
C upper_ascii(C c) {
    return c >= 'a' && c <= 'z' ? static_cast<C>(c - 'a' + 'A') : c;
}

// The component [p, p + n) without its extension and trailing dots and
// spaces is one of the device names.
template <typename C>
bool is_device_component(const C* p, int n) {
    int base = 0;
    while (base < n && p[base] != '.') base++;
    while (base > 0 && p[base - 1] == ' ') base--;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices) {
        int k = 0;
        while (d[k] && k < base && upper_ascii(p[k]) == static_cast<C>(d[k])) k++;
        if (!d[k] && k == base) return true;
    }
    if (base != 4 || p[3] < '1' || p[3] > '9') return false;
    C a = upper_ascii(p[0]), b = upper_ascii(p[1]), c = upper_ascii(p[2]);
    return (a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T');
}

template <typename C>
bool names_device_in(const C* name) {
    int start = 0, i = 0;
    for (;; i++) {
        if (!name[i] || is_path_sep(name[i])) {
            if (i > start && is_device_component(name + start, i - start)) return true;
            if (!name[i]) return false;
            start = i + 1;
        }
    }
}

}  // namespace

bool names_device(const char* name) { return names_device_in(name); }
bool names_device(const char16_t* name) { return names_device_in(name); }

const char* point_to_name(const char* path) {
    const char* after_sep = nullptr;
    for (const char* p = path; *p; p = next_char(p))
        if (is_path_sep(*p)) after_sep = p + 1;
    if (after_sep) return after_sep;
    if (path[0] && path[1] == ':' && !is_lead_byte(static_cast<uint8_t>(path[0]))) return path + 2;
    return path;
}

const char16_t* point_to_name(const char16_t* path) {
    int n = text_length(path);
    for (int i = n - 1; i >= 0; i--)
        if (is_path_sep(path[i])) return path + i + 1;
    if (path[0] && path[1] == u':') return path + 2;
    return path;
}

const char* point_to_last_char(const char* text) {
    const char* last = text;
    for (const char* p = text; *p; p = next_char(p)) last = p;
    return last;
}

const char* point_to_ext(const char* name) { return find_last_char(point_to_name(name), '.'); }

bool ext_is(const char* name, const char* ext) {
    const char* dot = point_to_ext(name);
    return dot && compare_nocase(dot + 1, ext) == 0;
}

bool has_wildcards(const char* name, const char16_t* wide) {
    if (wide && wide[0]) {
        for (; *wide; wide++)
            if (*wide == u'*' || *wide == u'?') return true;
        return false;
    }
    return name && (find_char(name, '*') || find_char(name, '?'));
}

void copy_path_part(const char* path, char* out, int cap) {
    int n = static_cast<int>(point_to_name(path) - path);
    if (n > cap - 1) n = cap - 1;
    std::memmove(out, path, static_cast<size_t>(n));
    out[n] = 0;
}

void copy_path_part(const char16_t* path, char16_t* out, int cap) {
    int n = static_cast<int>(point_to_name(path) - path);
    if (n > cap - 1) n = cap - 1;
    std::memmove(out, path, static_cast<size_t>(n) * sizeof(char16_t));
    out[n] = 0;
}

void remove_name(char* path) {
    char* n = point_to_name(path);
    if (n - path >= 2 && (path[1] != ':' || n - path >= 4)) n--;
    *n = 0;
}

void get_path_root(const char* path, char* out, int cap) {
    if (cap <= 0) return;
    out[0] = 0;
    char up = os::upper_char(path[0]);
    if (up >= 'A' && up <= 'Z' && path[1] == ':') {
        std::snprintf(out, static_cast<size_t>(cap), "%c:\\", path[0]);
        return;
    }
    if (path[0] == '\\' && path[1] == '\\') {
        const char* server_end = std::strchr(path + 2, '\\');
        if (!server_end) return;
        const char* share_end = std::strchr(server_end + 1, '\\');
        int n = share_end ? static_cast<int>(share_end + 1 - path) : static_cast<int>(std::strlen(path));
        if (n > cap - 1) n = cap - 1;
        std::memcpy(out, path, static_cast<size_t>(n));
        out[n] = 0;
    }
}

const char* safe_relative_name(const char* name, char* out) { return safe_relative(name, out); }
const char16_t* safe_relative_name(const char16_t* name, char16_t* out) { return safe_relative(name, out); }

bool is_valid_name(const char* name) {
    size_t len = std::strlen(name);
    if (len >= 2 && std::strchr(name + 2, ':')) return false;
    for (const char* p = name; *p; p = next_char(p))
        if (static_cast<uint8_t>(*p) < 0x20) return false;
    return len > 0 && std::strpbrk(name, kReserved) == nullptr;
}

void fix_invalid_chars(char* name, bool strict) {
    for (char* p = name; *p; p = next_char(p)) {
        char c = *p;
        if (strict ? std::strchr(kReserved, c) != nullptr : (c == '?' || c == '*')) *p = '_';
        if (strict && static_cast<uint8_t>(c) < 0x20) *p = '_';
        if (c == ':' && p - name >= 2) *p = '_';
    }
}

char* slashes_to_backslashes(char* name, char* out, int size) {
    char* text = name;
    if (out && out != name) {
        if (static_cast<int>(std::strlen(name)) >= size) {
            if (size > 0) out[0] = 0;
            return out;
        }
        std::strcpy(out, name);
        text = out;
    }
    for (char* p = text; *p; p = next_char(p))
        if (*p == '/') *p = '\\';
    return text;
}

}  // namespace vok
