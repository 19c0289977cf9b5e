// NameList: strings stored one after another with their terminators; the
// twins in a parallel array, found through the offsets of the texts they
// belong to.
#include "fsys/name_list.h"

#include <cstring>

#include "fsys/wide_string.h"

namespace vok {

uint32_t NameList::add(const char* text, const char16_t* wide) {
    auto offset = static_cast<uint32_t>(texts_.size());
    // The offset is the byte position of the text in texts_. next() uses it to find the twin.
    if (!texts_.append(reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1)) return kNoOffset;
    if (wide && wide[0]) {
        size_t twins = twin_offsets_.size();
        // Twin offsets are pushed in increasing order, one per text that has a twin. next()
        // depends on that order.
        if (!twin_offsets_.push_back(offset) ||
            !wide_texts_.append(wide, static_cast<size_t>(wide_length(wide)) + 1)) {
            // Shrinking cannot fail: the list is as it was.
            twin_offsets_.resize(twins);
            // Both buffers shrink back to their sizes before this call, undoing the text as well.
            texts_.resize(offset);
            return kNoOffset;
        }
    }
    // The count grows only when every append succeeded.
    count_++;
    return offset;
}

bool NameList::next(const char** text, const char16_t** wide) {
    if (text_read_ >= texts_.size()) {
        *text = nullptr;
        if (wide) *wide = nullptr;
        return false;
    }
    const char* t = reinterpret_cast<const char*>(texts_.data()) + text_read_;
    *text = t;
    const char16_t* twin = nullptr;
    // The next unread twin belongs to this text only if its recorded offset is this text's offset.
    if (twin_read_ < twin_offsets_.size() && twin_offsets_[twin_read_] == text_read_) {
        twin_read_++;
        twin = wide_texts_.data() + wide_read_;
        wide_read_ += static_cast<uint32_t>(wide_length(twin)) + 1;
    }
    if (wide) *wide = twin;
    text_read_ += static_cast<uint32_t>(std::strlen(t)) + 1;
    return true;
}

const char* NameList::next_text() {
    const char* t;
    next(&t, nullptr);
    return t;
}

bool NameList::next_copy(char* out_text, char16_t* out_wide, int max) {
    if (!out_text || max <= 0) return false;
    const char* t;
    const char16_t* w;
    if (!next(&t, &w)) return false;
    size_t n = std::strlen(t);
    if (n > static_cast<size_t>(max - 1)) n = static_cast<size_t>(max - 1);
    std::memcpy(out_text, t, n);
    out_text[n] = 0;
    // A text without a twin gives an empty wide copy, cut to `max` units like the ANSI one.
    if (out_wide) wide_copy_cut(out_wide, w ? w : u"", max);
    return true;
}

void NameList::clear() {
    texts_.clear();
    wide_texts_.clear();
    twin_offsets_.clear();
    // The read positions must return to 0 with the buffers, or next() would read past the emptied
    // data.
    rewind();
    count_ = 0;
}

}  // namespace vok
