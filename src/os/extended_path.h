// The extended form of an absolute Windows path ("\\?\C:\dir\name",
// "\\?\UNC\server\share\name"), which the Unicode file calls take beyond
// MAX_PATH. The system hands such a path to the file system as it is, without
// the clean-up it gives a plain one, so the path is made canonical here:
// "/" becomes "\", runs of separators and "." components go, ".." removes the
// component before it (never the drive or the share), and the trailing dots
// and spaces of the last component are dropped, as the system drops them from
// a plain path. Pure string work: os/win32 uses it after GetFullPathNameW, the
// host tests check it.
#pragma once

namespace vok::os {

namespace extended_path_detail {

inline bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }

// "\\?\..." or "\\.\...": a path in the system's own device form already.
inline bool is_device_form(const char16_t* p) {
    return is_sep(p[0]) && is_sep(p[1]) && (p[2] == u'?' || p[2] == u'.') && is_sep(p[3]);
}

}  // namespace extended_path_detail

// Writes the extended form of `path` into `out` (`cap` units with the
// terminator) and returns its length. A path in device form already is copied
// as it is. 0 when `path` is not absolute (relative, "\dir" or "C:dir": the
// caller resolves those first), names a share without server or share name,
// or does not fit.
inline int extended_path(const char16_t* path, char16_t* out, int cap) {
    using extended_path_detail::is_sep;
    int n = 0;
    bool full = false;  // a unit did not fit: the result is dropped
    auto put = [&](char16_t c) {
        if (n < cap - 1)
            out[n++] = c;
        else
            full = true;
    };
    auto put_text = [&](const char16_t* s) {
        while (*s) put(*s++);
    };
    if (extended_path_detail::is_device_form(path)) {
        put_text(path);
    } else {
        const char16_t* p = path;
        put_text(u"\\\\?\\");
        if (((p[0] | 0x20) >= u'a' && (p[0] | 0x20) <= u'z') && p[1] == u':' && is_sep(p[2])) {
            put(p[0]);
            put(u':');
            p += 2;
        } else if (is_sep(p[0]) && is_sep(p[1])) {
            // \\server\share: both names are kept as the root.
            put_text(u"UNC");
            p += 2;
            for (int part = 0; part < 2; part++) {
                if (!*p || is_sep(*p)) return 0;
                put(u'\\');
                while (*p && !is_sep(*p)) put(*p++);
                while (is_sep(*p)) p++;
            }
        } else {
            return 0;
        }
        int root = n;  // ".." never goes below this
        while (*p) {
            while (is_sep(*p)) p++;
            const char16_t* start = p;
            while (*p && !is_sep(*p)) p++;
            int len = static_cast<int>(p - start);
            if (!*p)  // the last component: trailing dots and spaces go
                while (len > 0 && (start[len - 1] == u'.' || start[len - 1] == u' ')) len--;
            if (len == 0 || (len == 1 && start[0] == u'.')) continue;
            if (len == 2 && start[0] == u'.' && start[1] == u'.') {
                while (n > root && out[n - 1] != u'\\') n--;
                if (n > root) n--;
                continue;
            }
            put(u'\\');
            for (int i = 0; i < len; i++) put(start[i]);
        }
        // A separator at the end stays (and the root keeps its own).
        if (n == root || (p > path && is_sep(p[-1]))) put(u'\\');
    }
    if (full || cap <= 0) return 0;
    out[n] = 0;
    return n;
}

}  // namespace vok::os
