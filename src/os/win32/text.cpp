// Win32 text: code pages through MultiByteToWideChar, WideCharToMultiByte,
// OemToChar and CharToOem; comparisons and case through the user's locale.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "os/os_text.h"

namespace vok::os {
namespace {

// Copies at most cap - 1 bytes of ANSI text without splitting a double-byte
// character; always terminated.
void copy_cut_ansi(char* out, const char* src, int cap) {
    int n = 0;
    while (src[n]) {
        int len = IsDBCSLeadByte(static_cast<BYTE>(src[n])) && src[n + 1] ? 2 : 1;
        if (n + len > cap - 1) break;
        n += len;
    }
    std::memcpy(out, src, static_cast<size_t>(n));
    out[n] = 0;
}

}  // namespace

bool ansi_to_wide(const char* src, char16_t* out, int cap) {
    if (cap <= 0) return false;
    auto* w = reinterpret_cast<wchar_t*>(out);
    if (MultiByteToWideChar(CP_ACP, 0, src, -1, w, cap) > 0) return true;
    out[0] = 0;
    int need = MultiByteToWideChar(CP_ACP, 0, src, -1, nullptr, 0);
    if (need <= 0) return false;
    auto* whole = static_cast<wchar_t*>(std::malloc(static_cast<size_t>(need) * sizeof(wchar_t)));
    if (!whole) return false;
    if (MultiByteToWideChar(CP_ACP, 0, src, -1, whole, need) > 0) {
        int n = cap - 1;
        if (n > 0 && whole[n - 1] >= 0xD800 && whole[n - 1] < 0xDC00) n--;  // keep pairs whole
        std::memcpy(w, whole, static_cast<size_t>(n) * sizeof(wchar_t));
        w[n] = 0;
    }
    std::free(whole);
    return false;
}

bool wide_to_ansi(const char16_t* src, char* out, int cap) {
    if (cap <= 0) return false;
    auto* w = reinterpret_cast<const wchar_t*>(src);
    if (WideCharToMultiByte(CP_ACP, 0, w, -1, out, cap, nullptr, nullptr) > 0) return true;
    out[0] = 0;
    int need = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0) return false;
    char* whole = static_cast<char*>(std::malloc(static_cast<size_t>(need)));
    if (!whole) return false;
    if (WideCharToMultiByte(CP_ACP, 0, w, -1, whole, need, nullptr, nullptr) > 0) copy_cut_ansi(out, whole, cap);
    std::free(whole);
    return false;
}

bool oem_to_ansi(const char* src, char* out, int cap) {
    if (cap <= 0) return false;
    size_t len = std::strlen(src);
    bool whole = len <= static_cast<size_t>(cap - 1);
    if (!whole) len = static_cast<size_t>(cap - 1);
    // The ANSI form of the call may convert in place.
    OemToCharBuffA(src, out, static_cast<DWORD>(len));
    out[len] = 0;
    return whole;
}

bool ansi_to_oem(const char* src, char* out, int cap) {
    if (cap <= 0) return false;
    size_t len = std::strlen(src);
    bool whole = len <= static_cast<size_t>(cap - 1);
    if (!whole) len = static_cast<size_t>(cap - 1);
    CharToOemBuffA(src, out, static_cast<DWORD>(len));
    out[len] = 0;
    return whole;
}

bool ansi_lead_bytes(bool lead[256]) {
    for (int b = 0; b < 256; b++) lead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

int compare_nocase(const char* a, int a_len, const char* b, int b_len) {
    // A positive length never reaches past a terminator.
    if (a_len >= 0) a_len = static_cast<int>(strnlen(a, static_cast<size_t>(a_len)));
    if (b_len >= 0) b_len = static_cast<int>(strnlen(b, static_cast<size_t>(b_len)));
    if (a_len == 0 || b_len == 0) {
        bool a_empty = a_len == 0 || (a_len < 0 && a[0] == 0);
        bool b_empty = b_len == 0 || (b_len < 0 && b[0] == 0);
        return a_empty && b_empty ? 0 : a_empty ? -1 : b_empty ? 1 : 0;
    }
    int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, a_len, b, b_len);
    return r == 0 ? -1 : r - 2;
}

char upper_char(char c) {
    // With a high word of zero, CharUpperA converts the single character in
    // the low word.
    auto v = reinterpret_cast<ULONG_PTR>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<BYTE>(c)))));
    return static_cast<char>(v & 0xFF);
}

}  // namespace vok::os
