// Small UTF-16 string helpers (units are char16_t, texts zero-terminated).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

inline int wide_length(const char16_t* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

inline char16_t* wide_copy(char16_t* dst, const char16_t* src) {
    int i = 0;
    while ((dst[i] = src[i]) != 0) i++;
    return dst;
}

// Copies at most n units and stops after copying the terminator; when the
// limit is reached first no terminator is written (size n one below the
// buffer and terminate yourself).
inline char16_t* wide_copy_n(char16_t* dst, const char16_t* src, int n) {
    for (int i = 0; i < n; i++)
        if ((dst[i] = src[i]) == 0) break;
    return dst;
}

// Copies into a buffer of `cap` units, cutting the text to fit; always terminated.
inline char16_t* wide_copy_cut(char16_t* dst, const char16_t* src, int cap) {
    int i = 0;
    if (src)
        for (; i < cap - 1 && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

inline char16_t* wide_append(char16_t* dst, const char16_t* src) {
    wide_copy(dst + wide_length(dst), src);
    return dst;
}

inline const char16_t* wide_find(const char16_t* s, char16_t c) {
    for (; *s; s++)
        if (*s == c) return s;
    return nullptr;
}

inline const char16_t* wide_find_last(const char16_t* s, char16_t c) {
    const char16_t* found = nullptr;
    for (; *s; s++)
        if (*s == c) found = s;
    return found;
}

// The first unit of s that belongs to `set`; null when there is none.
inline const char16_t* wide_find_any(const char16_t* s, const char16_t* set) {
    for (; *s; s++)
        if (wide_find(set, *s)) return s;
    return nullptr;
}

// Decimal digits 0-9 from the start, stopping at the first other unit; no
// sign, no overflow test.
inline uint32_t wide_to_number(const char16_t* s) {
    uint32_t v = 0;
    for (; *s >= u'0' && *s <= u'9'; s++) v = v * 10 + static_cast<uint32_t>(*s - u'0');
    return v;
}

}  // namespace vok
