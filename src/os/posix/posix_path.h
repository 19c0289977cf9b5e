// A file-system path for the POSIX calls, made from the system's name pair:
// the UTF-16 name when there is one (converted to UTF-8), else the narrow name
// (already UTF-8 on POSIX). Archive separators "\" become "/" here.
#pragma once
#include <cstdint>

namespace vok::os {

class PosixPath {
public:
    PosixPath(const char* name, const char16_t* wide) {
        int n = 0;
        if (wide && wide[0]) {
            for (const char16_t* p = wide; *p && n < kCap - 4; p++) {
                uint32_t c = *p;
                if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
                    p++;
                }
                if (c < 0x80) {
                    buf_[n++] = static_cast<char>(c);
                } else if (c < 0x800) {
                    buf_[n++] = static_cast<char>(0xC0 | (c >> 6));
                    buf_[n++] = static_cast<char>(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    buf_[n++] = static_cast<char>(0xE0 | (c >> 12));
                    buf_[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    buf_[n++] = static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    buf_[n++] = static_cast<char>(0xF0 | (c >> 18));
                    buf_[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    buf_[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    buf_[n++] = static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else if (name) {
            for (const char* p = name; *p && n < kCap - 1; p++) buf_[n++] = *p;
        }
        buf_[n] = 0;
        for (int i = 0; i < n; i++)
            if (buf_[i] == '\\') buf_[i] = '/';
    }
    const char* c_str() const { return buf_; }

private:
    static constexpr int kCap = 4096;
    char buf_[kCap];
};

}  // namespace vok::os
