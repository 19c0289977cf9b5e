// Fuzz target: the text pipeline. Any bytes as a script text: the plain form,
// the HTML document and text_to_html in a buffer of exactly the room it
// claims to need; checks the bounds the pipeline promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/common/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    size_t n = std::strlen(text.data());

    vok::ByteBuffer out;
    if (vok::html_to_text(text.data(), out) && std::strlen(reinterpret_cast<char*>(out.data())) > n) std::abort();
    (void)vok::plain_form(text.data(), out);
    if (vok::build_html_document(text.data(), true, out) &&
        std::strlen(reinterpret_cast<char*>(out.data())) >= vok::html_buffer_size(n))
        std::abort();

    // text_to_html never writes past the capacity it is given, whatever it is.
    size_t cap = size ? data[0] % (vok::html_buffer_size(n) + 1) : 0;
    std::vector<char> buf(cap + 1, 0);
    if (cap) {
        std::memcpy(buf.data(), text.data(), n < cap ? n : cap - 1);
        buf[cap - 1] = 0;
        (void)vok::text_to_html(buf.data(), cap);
    }
    std::vector<char> full(vok::html_buffer_size(n));
    std::memcpy(full.data(), text.data(), n + 1);
    if (!vok::text_to_html(full.data(), full.size())) std::abort();
    return 0;
}
