// NameList: a growable list of ANSI strings, each with an optional UTF-16
// twin, filled with add() and read from the start with rewind() and next().
#pragma once
#include <cstdint>

#include "fsys/byte_buffer.h"

namespace vok {

class NameList {
public:
    NameList() = default;
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    static constexpr uint32_t kNoOffset = UINT32_MAX;

    // Appends text (and wide as its twin when not empty); returns the offset
    // at which the text was stored, or kNoOffset when memory ran out (the
    // list is then unchanged).
    uint32_t add(const char* text, const char16_t* wide = nullptr);
    void rewind() { text_read_ = wide_read_ = twin_read_ = 0; }
    // The next text and its twin (null when it has none); false (text null)
    // at the end. `wide` may be null.
    bool next(const char** text, const char16_t** wide);
    const char* next_text();
    // next(), copied into buffers of `max` characters (UTF-16 units) each,
    // cut to fit; out_wide becomes empty for a text without a twin. False
    // when out_text is null or the list is at its end.
    bool next_copy(char* out_text, char16_t* out_wide, int max);
    // Frees the memory and empties the list.
    void clear();
    uint32_t count() const { return count_; }

private:
    ByteBuffer texts_;
    uint32_t text_read_ = 0;
    WideBuffer wide_texts_;
    uint32_t wide_read_ = 0;
    GrowBuffer<uint32_t> twin_offsets_;
    uint32_t twin_read_ = 0;
    uint32_t count_ = 0;
};

}  // namespace vok
