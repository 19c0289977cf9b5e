// LineBuilder: one output line built in a fixed buffer (no allocation, for
// the Windows module). Text that does not fit is cut; the line always has
// room for its line end.
#pragma once
#include <cstdint>

namespace vok {

class LineBuilder {
public:
    static constexpr int kCap = 8192;

    void clear() { n_ = 0; }
    void put(char c) {
        if (n_ < kCap - 2) buf_[n_++] = c;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void put_number(uint64_t v) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (k) put(digits[--k]);
    }
    // A number with at least `width` digits (leading zeros).
    void put_padded(uint64_t v, int width) {
        uint64_t limit = 1;
        for (int i = 1; i < width; i++) limit *= 10;
        for (; limit > 1 && v < limit; limit /= 10) put('0');
        if (v != 0 || width <= 1)
            put_number(v);
        else
            put('0');
    }
    // Ends the line with "\n" (the room is kept for it).
    const char* end_line() {
        buf_[n_++] = '\n';
        buf_[n_] = 0;
        return buf_;
    }
    int size() const { return n_; }
    const char* data() const { return buf_; }

private:
    char buf_[kCap];
    int n_ = 0;
};

}  // namespace vok
