#include "pack/name_encoder.h"

#include <array>

#include "fsys/disk_file.h"
#include "fsys/text_encoding.h"

namespace vok {
namespace {

// Bit writer for the two-bit operation codes: four codes per flag byte, the
// first in the two highest bits. The flag byte is reserved in the output when
// its first code is written and patched as codes arrive.
class OpWriter {
public:
    explicit OpWriter(std::vector<uint8_t>& out) : out_(out) {}
    void op(int code) {
        if (shift_ < 0) {
            flag_pos_ = out_.size();
            out_.push_back(0);
            shift_ = 6;
        }
        out_[flag_pos_] |= static_cast<uint8_t>(code << shift_);
        shift_ -= 2;
    }

private:
    std::vector<uint8_t>& out_;
    size_t flag_pos_ = 0;
    int shift_ = -1;
};

}  // namespace

std::vector<uint8_t> encode_packed_name(const std::string& plain, const std::u16string& wide) {
    // The high byte shared by most units outside the first page.
    std::array<int, 256> count{};
    for (char16_t c : wide)
        if (c >= 0x100) count[c >> 8]++;
    int high = 0;
    for (int i = 1; i < 256; i++)
        if (count[i] > count[high]) high = i;

    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(high));
    OpWriter ops(out);
    auto plain_at = [&](size_t j) -> int { return j < plain.size() ? static_cast<uint8_t>(plain[j]) : -1; };
    size_t j = 0;
    while (j < wide.size()) {
        // A run of units equal to the plain bytes at the same positions.
        size_t run = 0;
        while (j + run < wide.size() && run < 129 && wide[j + run] == plain_at(j + run)) run++;
        if (run >= 2) {
            ops.op(3);
            out.push_back(static_cast<uint8_t>(run - 2));
            j += run;
            continue;
        }
        char16_t c = wide[j];
        if ((c >> 8) == high && high != 0) {
            ops.op(1);
            out.push_back(static_cast<uint8_t>(c & 0xFF));
        } else if (c < 0x100) {
            ops.op(0);
            out.push_back(static_cast<uint8_t>(c));
        } else {
            ops.op(2);
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        j++;
    }
    return out;
}

std::vector<uint8_t> make_name_field(const std::string& utf8_name, NameForm form, bool& unicode_flag) {
    bool ascii = true;
    for (unsigned char c : utf8_name) ascii = ascii && c < 0x80;
    unicode_flag = false;
    if (ascii || form == NameForm::Plain) {
        return std::vector<uint8_t>(utf8_name.begin(), utf8_name.end());
    }
    unicode_flag = true;
    if (form == NameForm::Utf8) return std::vector<uint8_t>(utf8_name.begin(), utf8_name.end());

    std::vector<char16_t> wide(utf8_name.size() + 1);
    int units = utf8_to_wide(utf8_name.c_str(), static_cast<int>(utf8_name.size()), wide.data(),
                             static_cast<int>(wide.size()));
    std::u16string w(wide.data(), static_cast<size_t>(units));
    // The plain name: the name in the OEM code page, unmappable characters as "?".
    std::vector<char> ansi(w.size() * 4 + 1);
    wide_to_ansi(w.c_str(), ansi.data(), static_cast<int>(ansi.size()));
    ansi_to_oem_inplace(ansi.data());
    std::string plain(ansi.data());
    std::vector<uint8_t> field(plain.begin(), plain.end());
    field.push_back(0);
    std::vector<uint8_t> enc = encode_packed_name(plain, w);
    field.insert(field.end(), enc.begin(), enc.end());
    return field;
}

}  // namespace vok
