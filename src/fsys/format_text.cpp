/*
 * Formats text in the manner of vsnprintf, working on a copy of `ap` made with va_copy.
 * format_text walks the format string, reads each directive into a Directive and a Length, fetches
 * its argument through signed_arg or unsigned_arg, and hands it to emit_number or emit.
 * emit_number turns the value into digits, and emit adds the sign or prefix, the leading zeros and
 * the width padding. All output passes through one Sink, which counts every character, including
 * those past the buffer, so the result is the length the whole text would have.
 */
#include "fsys/format_text.h"

#include <cstdint>

namespace vok {
namespace {

// Writes only while pos_ < cap_ - 1, keeping the last byte for the terminator, but counts every
// character. With cap 4 and "hello", "hel" is stored, pos_ reaches 5, finish() writes 0 at index 3
// and returns 5.
class Sink {
public:
    Sink(char* out, size_t cap) : out_(out), cap_(cap) {}
    void put(char c) {
        if (cap_ && pos_ < cap_ - 1) out_[pos_] = c;
        pos_++;
    }
    void repeat(char c, int n) {
        for (int i = 0; i < n; i++) put(c);
    }
    int finish() {
        // The terminator goes right after the text, or into the last byte when the text was cut.
        // Nothing is written when cap_ is 0.
        if (cap_) out_[pos_ < cap_ ? pos_ : cap_ - 1] = 0;
        // A length that does not fit an int is reported as -1.
        return pos_ > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(pos_);
    }

private:
    char* out_;
    size_t cap_;
    size_t pos_ = 0;
};

struct Directive {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    // -1 is also what a negative "*" precision becomes.
    int precision = -1;  // none
};

enum class Length { none, hh, h, l, ll, z, j, t };

// Width padding around `body` (with `prefix` before it and `zeros` leading
// zeros between them).
void emit(Sink& s, const Directive& dv, const char* prefix, int zeros, const char* body, int body_len) {
    int prefix_len = 0;
    while (prefix[prefix_len]) prefix_len++;
    int total = prefix_len + zeros + body_len;
    int pad = dv.width > total ? dv.width - total : 0;
    // Spaces go before the prefix for right alignment. A given precision cancels the '0' flag, so
    // then spaces are used too.
    if (!dv.left && !(dv.zero && dv.precision < 0)) s.repeat(' ', pad);
    for (int i = 0; i < prefix_len; i++) s.put(prefix[i]);
    // Zero padding goes between the prefix and the digits: width 6, '0' flag, -42 gives "-00042".
    if (!dv.left && dv.zero && dv.precision < 0) s.repeat('0', pad);
    s.repeat('0', zeros);
    for (int i = 0; i < body_len; i++) s.put(body[i]);
    if (dv.left) s.repeat(' ', pad);
}

void emit_number(Sink& s, const Directive& dv, uint64_t magnitude, bool negative, bool is_signed, unsigned base,
                 bool upper) {
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out least significant first. A magnitude of 0 gives n = 0, so the default
    // precision 1 prints "0" and precision 0 prints nothing. 24 bytes hold the 22 octal digits of
    // a 64-bit value.
    for (uint64_t v = magnitude; v; v /= base) digits[n++] = set[v % base];
    // Digits were made backwards.
    for (int i = 0; i < n / 2; i++) {
        char c = digits[i];
        digits[i] = digits[n - 1 - i];
        digits[n - 1 - i] = c;
    }
    int precision = dv.precision < 0 ? 1 : dv.precision;
    int zeros = precision > n ? precision - n : 0;
    char prefix[3] = {};
    if (is_signed) {
        if (negative)
            prefix[0] = '-';
        else if (dv.plus)
            prefix[0] = '+';
        else if (dv.space)
            prefix[0] = ' ';
    } else if (dv.alt && base == 16 && magnitude) {
        prefix[0] = '0';
        prefix[1] = upper ? 'X' : 'x';
    } else if (dv.alt && base == 8 && zeros == 0 && (n == 0 || digits[0] != '0')) {
        zeros = 1;
    }
    emit(s, dv, prefix, zeros, digits, n);
}

int64_t signed_arg(Length len, va_list& args) {
    switch (len) {
        // hh and h arguments arrive promoted to int and are narrowed back here.
        case Length::hh: return static_cast<signed char>(va_arg(args, int));
        case Length::h: return static_cast<short>(va_arg(args, int));
        case Length::l: return va_arg(args, long);
        case Length::ll: return va_arg(args, long long);
        case Length::z:
        // z is read as ptrdiff_t, the signed type of size_t's width.
        case Length::t: return va_arg(args, ptrdiff_t);
        case Length::j: return va_arg(args, intmax_t);
        case Length::none: break;
    }
    return va_arg(args, int);
}

uint64_t unsigned_arg(Length len, va_list& args) {
    switch (len) {
        case Length::hh: return static_cast<unsigned char>(va_arg(args, unsigned));
        case Length::h: return static_cast<unsigned short>(va_arg(args, unsigned));
        case Length::l: return va_arg(args, unsigned long);
        case Length::ll: return va_arg(args, unsigned long long);
        case Length::z: return va_arg(args, size_t);
        // An unsigned t conversion reads ptrdiff_t and takes its bits as unsigned.
        case Length::t: return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
        case Length::j: return va_arg(args, uintmax_t);
        case Length::none: break;
    }
    return va_arg(args, unsigned);
}

}  // namespace

int format_text(char* out, size_t cap, const char* format, va_list ap) {
    va_list args;
    va_copy(args, ap);
    Sink s(out, cap);
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            s.put(*f);
            continue;
        }
        // start remembers the '%' so an unknown directive can be copied as written.
        const char* start = f++;
        Directive dv;
        for (;; f++) {
            if (*f == '-')
                dv.left = true;
            else if (*f == '0')
                dv.zero = true;
            else if (*f == '+')
                dv.plus = true;
            else if (*f == ' ')
                dv.space = true;
            else if (*f == '#')
                dv.alt = true;
            else
                break;
        }
        if (*f == '*') {
            dv.width = va_arg(args, int);
            if (dv.width < 0) {
                dv.left = true;
                // A negative "*" width means left alignment. INT32_MIN cannot be negated, so it
                // becomes INT32_MAX.
                dv.width = dv.width == INT32_MIN ? INT32_MAX : -dv.width;
            }
            f++;
        } else {
            // Once the width passes 100000000 further digits are ignored, so the int cannot
            // overflow.
            for (; *f >= '0' && *f <= '9'; f++) dv.width = dv.width > 100000000 ? dv.width : dv.width * 10 + (*f - '0');
        }
        if (*f == '.') {
            f++;
            if (*f == '*') {
                int p = va_arg(args, int);
                dv.precision = p < 0 ? -1 : p;
                f++;
            } else {
                // A '.' with no digits means precision 0.
                dv.precision = 0;
                for (; *f >= '0' && *f <= '9'; f++)
                    dv.precision = dv.precision > 100000000 ? dv.precision : dv.precision * 10 + (*f - '0');
            }
        }
        Length len = Length::none;
        if (f[0] == 'h' && f[1] == 'h') {
            len = Length::hh;
            f += 2;
        } else if (f[0] == 'l' && f[1] == 'l') {
            len = Length::ll;
            f += 2;
        } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
            len = Length::ll;
            f += 3;
        } else if (*f == 'h' || *f == 'l' || *f == 'z' || *f == 'j' || *f == 't') {
            len = *f == 'h' ? Length::h : *f == 'l' ? Length::l : *f == 'z' ? Length::z : *f == 'j' ? Length::j : Length::t;
            f++;
        }
        switch (*f) {
            case 'd':
            case 'i': {
                int64_t v = signed_arg(len, args);
                // Negating in uint64_t gives the magnitude even for INT64_MIN.
                uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                emit_number(s, dv, m, v < 0, true, 10, false);
                break;
            }
            case 'u': emit_number(s, dv, unsigned_arg(len, args), false, false, 10, false); break;
            case 'o': emit_number(s, dv, unsigned_arg(len, args), false, false, 8, false); break;
            case 'x': emit_number(s, dv, unsigned_arg(len, args), false, false, 16, false); break;
            case 'X': emit_number(s, dv, unsigned_arg(len, args), false, false, 16, true); break;
            case 'p': {
                void* p = va_arg(args, void*);
                // A non-null pointer prints as hex with the "0x" prefix forced by the alt flag. A
                // null pointer prints "(nil)" under the caller's flags.
                Directive hex = dv;
                hex.alt = true;
                if (p)
                    emit_number(s, hex, reinterpret_cast<uintptr_t>(p), false, false, 16, false);
                else
                    emit(s, dv, "", 0, "(nil)", 5);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                emit(s, dv, "", 0, &c, 1);
                break;
            }
            case 's': {
                const char* str = va_arg(args, const char*);
                if (!str) str = "(null)";
                int n = 0;
                while ((dv.precision < 0 || n < dv.precision) && str[n]) n++;
                emit(s, dv, "", 0, str, n);
                break;
            }
            // "%%" ignores any flags and width parsed before it.
            case '%': s.put('%'); break;
            default:
                // Not a conversion this formatter knows (nor "%n"): the text
                // stays as it stands.
                for (const char* c = start; c <= f && *c; c++) s.put(*c);
                // When the format ends inside a directive, f steps back so the loop's f++ lands on
                // the terminator and stops.
                if (!*f) f--;
                break;
        }
    }
    va_end(args);
    return s.finish();
}

}  // namespace vok
