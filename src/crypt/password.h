// PasswordBuffer: a password in a fixed 128-byte buffer (narrow text, at most
// 127 bytes and a terminator) that is wiped when it is cleared or destroyed.
#pragma once
#include <cstddef>

#include "crypt/secure_zero.h"

namespace vok {

constexpr size_t kPasswordCapacity = 128;
constexpr size_t kPasswordMaxBytes = kPasswordCapacity - 1;

class PasswordBuffer {
public:
    PasswordBuffer() { secure_zero(text_, sizeof text_); }
    PasswordBuffer(const PasswordBuffer&) = delete;
    PasswordBuffer& operator=(const PasswordBuffer&) = delete;
    ~PasswordBuffer() { clear(); }

    // Copies at most kPasswordMaxBytes bytes of a zero-terminated text (null
    // counts as empty); the rest of the buffer is zero.
    void set(const char* text) {
        clear();
        if (!text) return;
        for (size_t i = 0; i < kPasswordMaxBytes && text[i]; i++) text_[i] = text[i];
    }
    void clear() { secure_zero(text_, sizeof text_); }

    const char* c_str() const { return text_; }
    bool empty() const { return text_[0] == 0; }
    // Direct access for prompts that fill the buffer themselves; they must
    // leave a terminator within kPasswordCapacity bytes.
    char* data() { return text_; }
    static constexpr size_t capacity() { return kPasswordCapacity; }

private:
    char text_[kPasswordCapacity];
};

}  // namespace vok
