/*
 * Turns printf-style formats and measured values into characters, handed one by one to a sink that
 * draws them or stores them. fmt_engine parses each directive, fetches its argument and passes
 * both to emit_integer, float_body or emit_padded_string, which all write through one emitter. The
 * emitter holds the running count and a refusal flag that, once set, silences the rest of the
 * call. float_body gets its digits from fmt_float_digits and lays them out itself. The value
 * formatters at the end pick a format by magnitude, often after scale_si_prefix has rescaled a
 * copy of the value.
 */
#include "display/format.h"

#include <cmath>
#include <cstring>

#include "base/draw_context.h"
#include "display/text.h"

namespace {

// Hands characters to the sink and counts them; after the first refusal
// nothing more is handed over.
struct emitter {
    fmt_sink sink;
    void *handle;
    int16_t count;
    bool refused;

    bool put(char c) {
        if (refused) return false;
        // Going through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 reaches
        // the sink as 0x00E9. It also means the refusal answer 0xFFFF can never equal a character.
        uint16_t ch = static_cast<uint8_t>(c);
        if (sink(ch, handle) != ch) {
            refused = true;
            return false;
        }
        count = static_cast<int16_t>(count + 1);
        return true;
    }
    bool repeat(char c, int n) {
        for (int i = 0; i < n; ++i)
            if (!put(c)) return false;
        return true;
    }
    bool text(const char *s, int n) {
        for (int i = 0; i < n; ++i)
            if (!put(s[i])) return false;
        return true;
    }
    uint16_t result() const { return refused ? fmt_refused : static_cast<uint16_t>(count); }
};

// The largest single-precision value; floats at or beyond it have no digits.
constexpr double float_limit = 3.4028235e38;

bool is_float_conversion(char c) {
    return c == 'f' || c == 'e' || c == 'E' || c == 'g' || c == 'G';
}

// A string of known length, padded to the directive's width.
void emit_padded_string(emitter &out, const char *s, int length, const fmt_directive &d) {
    // Text longer than the width is not cut; only the precision shortens a string, before this
    // call. Padding on the left may be zeros, padding on the right is spaces.
    int pad = d.width - length;
    if (pad < 0) pad = 0;
    if (!d.left_justify && !out.repeat(d.pad_char, pad)) return;
    if (!out.text(s, length)) return;
    if (d.left_justify) out.repeat(' ', pad);
}

void emit_integer(emitter &out, char conversion, uint32_t raw, const fmt_directive &d) {
    char sign = 0;
    uint32_t magnitude = raw;
    unsigned base = 10;
    const char *digit_set = "0123456789abcdef";
    if (conversion == 'd') {
        int32_t v = static_cast<int32_t>(raw);
        if (v < 0) {
            sign = '-';
            // Negating as unsigned also works for the most negative value: 0x80000000 gives
            // 2147483648, which int32_t could not hold.
            magnitude = 0u - raw;
        } else if (d.plus_sign) {
            sign = '+';
        } else if (d.blank_sign) {
            sign = ' ';
        }
    } else if (conversion == 'o') {
        base = 8;
    } else if (conversion == 'x') {
        base = 16;
    } else if (conversion == 'X') {
        base = 16;
        digit_set = "0123456789ABCDEF";
    }

    // Octal needs the most room: 32 bits take at most 11 digits, so 12 is enough for each base.
    char digits[12];
    int n = 0;
    // Zero with an explicit precision of 0 produces no digits at all, as in standard printf; width
    // and sign still apply.
    if (!(magnitude == 0 && d.precision == 0)) {
        char reversed[12];
        int r = 0;
        do {
            reversed[r++] = digit_set[magnitude % base];
            magnitude /= base;
        } while (magnitude != 0);
        while (r > 0) digits[n++] = reversed[--r];
    }

    int precision_zeros = d.precision > n ? d.precision - n : 0;
    const char *prefix = "";
    int prefix_length = 0;
    if (d.alternate && raw != 0) {
        if (conversion == 'o') {
            prefix = "0";
            prefix_length = 1;
            // The octal prefix is itself a leading zero, so it uses up one precision zero. With
            // "%#.5o" the value 8 has digits "10" and three zeros; one becomes the prefix and the
            // result is "00010".
            if (precision_zeros > 0) --precision_zeros;
        } else if (conversion == 'x') {
            prefix = "0x";
            prefix_length = 2;
        } else if (conversion == 'X') {
            prefix = "0X";
            prefix_length = 2;
        }
    }
    int pad = d.width - n - precision_zeros - prefix_length - (sign ? 1 : 0);
    if (pad < 0) pad = 0;

    // Spaces go before the sign and prefix, zeros after them, so the order of these steps matters:
    // 42 gives "   +42" with "%+6d" and "+00042" with "%+06d". Left justification drops zero
    // padding and fills with spaces at the end.
    if (!d.left_justify && d.pad_char == ' ' && !out.repeat(' ', pad)) return;
    if (sign && !out.put(sign)) return;
    if (!out.text(prefix, prefix_length)) return;
    if (!d.left_justify && d.pad_char == '0' && !out.repeat('0', pad)) return;
    if (!out.repeat('0', precision_zeros)) return;
    if (!out.text(digits, n)) return;
    if (d.left_justify) out.repeat(' ', pad);
}

// Powers 10^(2^i), i = 0..8.
constexpr double big_powers[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};

// Declared early because fmt_float, outside this namespace, calls it before its definition.
uint16_t float_body(emitter &out, double value, char conversion, const fmt_directive &d);

}  // namespace

int fmt_float_digits(char *buffer, bool fixed, double value, int digit_count, int *exponent,
                     bool *negative) {
    *negative = value < 0.0;
    double v = std::fabs(value);
    if (!std::isfinite(v)) {  // callers print "?" for these; never loop on them
        *exponent = 0;
        return 0;
    }

    int sum = 0;
    // Large values shrink by the biggest power that fits, adding its exponent to sum. For 123.45
    // only 1e2 applies, leaving 1.2345 with sum 2, so exp10 becomes 3.
    for (int i = 8; i >= 0; --i) {
        while (v >= big_powers[i]) {
            v /= big_powers[i];
            sum += 1 << i;
        }
    }
    if (v != 0.0) {
        // Values below 1 grow while the product stays under 10. 0.05 takes 1e2 and becomes 5 with
        // sum -2. Values already in 1 to 10 pass unchanged, and zero is kept out because its
        // product would always be under 10.
        for (int i = 8; i >= 0; --i) {
            double product = v * big_powers[i];
            if (product < 10.0) {
                v = product;
                sum -= 1 << i;
            }
        }
    }
    int exp10 = v == 0.0 ? 0 : sum + 1;

    if (fixed) {
        // Fixed notation asks for fraction digits, so the digits before the point are added:
        // 123.45 with two decimals needs 5. A negative total means the value is below half of the
        // last shown place and rounds to zero.
        digit_count += exp10;
        if (digit_count < 0) {
            *exponent = 0;
            return 0;
        }
    }
    // float_body's buffer holds 18 characters, and it prints '0' for any position beyond the
    // digits produced here.
    int n = digit_count < 17 ? digit_count : 17;
    for (int i = 0; i < n; ++i) {
        int digit = static_cast<int>(v);
        // Rounding in the scaling and multiplying can push v to 10 or just above, which would
        // yield a character past '9'.
        if (digit > 9) digit = 9;
        buffer[i] = static_cast<char>('0' + digit);
        v = (v - digit) * 10.0;
    }

    // Round on the next digit; an exact half goes to the even digit.
    int next = static_cast<int>(v);
    if (next > 9) next = 9;
    double rest = v - next;
    bool up = false;
    if (next > 5) {
        up = true;
    } else if (next == 5) {
        if (rest > 0.0)
            up = true;
        else
            up = n > 0 && ((buffer[n - 1] - '0') & 1) != 0;
    }
    if (up) {
        // The carry runs left through the nines. If it runs off the front, 999 becomes 100 with
        // the exponent one higher, and the digit count stays the same.
        int i = n - 1;
        while (i >= 0 && buffer[i] == '9') {
            buffer[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++buffer[i];
        } else if (n == 0) {
            // No digit was requested but the value rounds up into the last place. 0.006 with
            // "%.2f" has exponent -2 and n 0; it becomes the single digit 1 with exponent -1,
            // printed as 0.01.
            buffer[0] = '1';
            n = 1;
            ++exp10;
        } else {
            buffer[0] = '1';
            for (int k = 1; k < n; ++k) buffer[k] = '0';
            ++exp10;
        }
    }
    *exponent = exp10;
    return n;
}

uint16_t fmt_float(fmt_sink sink, void *handle, double value, char conversion,
                   const fmt_directive &directive) {
    emitter out{sink, handle, 0, false};
    return float_body(out, value, conversion, directive);
}

namespace {

uint16_t float_body(emitter &out, double value, char conversion, const fmt_directive &d) {
    // NaN, infinities and values beyond the single-precision range print as "?", padded to the
    // width and without a sign.
    if (std::isnan(value) || std::fabs(value) >= float_limit) {
        emit_padded_string(out, "?", 1, d);
        return out.result();
    }
    bool upper = conversion == 'E' || conversion == 'G';
    char kind = upper ? static_cast<char>(conversion + ('a' - 'A')) : conversion;
    int precision = d.precision < 0 ? 6 : d.precision;
    // For g and G the precision counts significant digits, and 0 is taken as 1.
    int significant = precision == 0 ? 1 : precision;

    char digits[18];
    int requested = kind == 'e' ? precision + 1 : (kind == 'f' ? precision : significant);
    int exp10 = 0;
    bool negative = false;
    int n = fmt_float_digits(digits, kind == 'f', value, requested, &exp10, &negative);
    while (n > 0 && digits[n - 1] == '0') --n;
    // With trailing zeros stripped, an empty string means the value was zero or rounded to zero.
    // The exponent is reset then so that the layout prints a plain 0; the sign of a small negative
    // value is kept.
    bool zero = n == 0;
    if (zero) exp10 = 0;
    // Exponent of the leading digit, as shown in exponential notation.
    int lead_exp = zero ? 0 : exp10 - 1;

    bool exponential;
    int fraction_digits;  // digits after the point, trailing zeros included
    if (kind == 'f') {
        exponential = false;
        fraction_digits = precision;
    } else if (kind == 'e') {
        exponential = true;
        fraction_digits = precision;
    } else {
        // g picks exponential notation when the leading digit's exponent is below -4 or not less
        // than the significant count. With "%#.4G", 12.3 has lead_exp 1, so full is 4 - 1 - 1 = 2
        // and it prints as 12.30.
        exponential = !(lead_exp >= -4 && lead_exp < significant);
        int full = exponential ? significant - 1 : significant - 1 - lead_exp;
        if (d.alternate) {
            fraction_digits = full;
        } else {
            // Only the digits the string holds: trailing zeros are dropped.
            int held = exponential ? (n > 0 ? n - 1 : 0) : (n - exp10 > 0 ? n - exp10 : 0);
            // Zeros between the point and the first digit count as held: 0.05 has n 1 and exp10
            // -1, which gives two fraction digits.
            fraction_digits = held < full ? held : full;
        }
    }
    bool point = d.alternate || fraction_digits > 0;

    char sign = 0;
    if (negative)
        sign = '-';
    else if (d.plus_sign)
        sign = '+';
    else if (d.blank_sign)
        sign = ' ';

    // Length of what follows the sign.
    int integer_digits = 0;
    // Room for the letter, the sign and up to three exponent digits, as very small doubles need.
    char exp_text[6];
    int exp_length = 0;
    if (exponential) {
        integer_digits = 1;
        int e = lead_exp < 0 ? -lead_exp : lead_exp;
        char rev[4];
        int r = 0;
        do {
            rev[r++] = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e != 0);
        // The exponent shows at least two digits. They are collected in reverse, so the added '0'
        // ends up in front: 5 prints as "e+05".
        if (r < 2) rev[r++] = '0';
        exp_text[exp_length++] = upper ? 'E' : 'e';
        exp_text[exp_length++] = lead_exp < 0 ? '-' : '+';
        while (r > 0) exp_text[exp_length++] = rev[--r];
    } else {
        integer_digits = exp10 > 0 ? exp10 : 1;
    }
    // The length must be known before anything is sent, since left padding comes first. 3.14159
    // with "%8.2f" has a body of 1 + 1 + 2 = 4 and gets 4 pad characters.
    long body = static_cast<long>(integer_digits) + (point ? 1 : 0) + fraction_digits + exp_length;
    long pad = d.width - body - (sign ? 1 : 0);
    if (pad < 0) pad = 0;
    int pad_count = static_cast<int>(pad);

    if (!d.left_justify && d.pad_char != '0' && !out.repeat(' ', pad_count)) return out.result();
    if (sign && !out.put(sign)) return out.result();
    if (!d.left_justify && d.pad_char == '0' && !out.repeat('0', pad_count)) return out.result();

    // Positions outside the stored digits read as '0', which restores stripped zeros and fills
    // those after the point. 0.05 with "%.3f" stores only "5" with exp10 -1, so positions -1, 0
    // and 1 give "050".
    auto digit_at = [&](int position) -> char {  // position 0 = first digit of the string
        return position >= 0 && position < n ? digits[position] : '0';
    };
    if (exponential) {
        if (!out.put(zero ? '0' : digits[0])) return out.result();
        if (point && !out.put('.')) return out.result();
        for (int i = 0; i < fraction_digits; ++i)
            if (!out.put(digit_at(1 + i))) return out.result();
        if (!out.text(exp_text, exp_length)) return out.result();
    } else {
        if (exp10 > 0) {
            for (int i = 0; i < exp10; ++i)
                if (!out.put(digit_at(i))) return out.result();
        } else if (!out.put('0')) {
            return out.result();
        }
        if (point && !out.put('.')) return out.result();
        for (int i = 0; i < fraction_digits; ++i)
            if (!out.put(digit_at(exp10 + i))) return out.result();
    }
    if (d.left_justify) out.repeat(' ', pad_count);
    return out.result();
}

// Moves the caller's pointer past the digits. With no digits it returns 0, so "%.f" means
// precision 0, not the default of 6.
int16_t parse_number(const char *&p) {
    int16_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = static_cast<int16_t>(v * 10 + (*p - '0'));
        ++p;
    }
    return v;
}

}  // namespace

uint16_t fmt_engine(fmt_sink sink, void *handle, const char *format, va_list args) {
    emitter out{sink, handle, 0, false};
    if (format == nullptr) return 0;
    va_list ap;
    // Arguments are read from a copy, so the caller's own list is not advanced; va_end below pairs
    // with this.
    va_copy(ap, args);
    const char *p = format;
    while (*p != 0 && !out.refused) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            out.put(*p++);
            continue;
        }
        fmt_directive d{0, -1, false, false, false, false, ' '};
        for (;; ++p) {
            if (*p == '-')
                d.left_justify = true;
            else if (*p == '+')
                d.plus_sign = true;
            else if (*p == ' ')
                d.blank_sign = true;
            else if (*p == '#')
                d.alternate = true;
            else
                break;
        }
        // The zero flag is accepted after the other flags and before the width, as in "%+05d".
        if (*p == '0') {
            d.pad_char = '0';
            ++p;
        }
        if (*p == '*') {
            int16_t w = static_cast<int16_t>(va_arg(ap, int));
            // As in standard printf, a negative "*" width means left justification with the
            // positive width; a negative "*" precision below means none was given.
            if (w < 0) {
                d.left_justify = true;
                w = static_cast<int16_t>(-w);
            }
            d.width = w;
            ++p;
        } else {
            d.width = parse_number(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                int16_t pr = static_cast<int16_t>(va_arg(ap, int));
                d.precision = pr < 0 ? int16_t(-1) : pr;
                ++p;
            } else {
                d.precision = parse_number(p);
            }
        }
        bool long_size = false;
        bool long_double_size = false;
        if (*p == 'l') {
            long_size = true;
            ++p;
        } else if (*p == 'L') {
            long_double_size = true;
            ++p;
        }
        char conversion = *p;
        if (conversion == 0) break;  // a directive cut off by the end of the format
        ++p;

        if (conversion == 'd' || conversion == 'o' || conversion == 'u' || conversion == 'x' ||
            conversion == 'X') {
            // The argument must be fetched with the type it was passed as, because long may be
            // wider than 32 bits. Only then is it cut to 32 bits.
            uint32_t raw = long_size ? static_cast<uint32_t>(va_arg(ap, unsigned long))
                                     : va_arg(ap, unsigned int);
            emit_integer(out, conversion, raw, d);
        } else if (is_float_conversion(conversion)) {
            double value = long_double_size ? 0.0 : va_arg(ap, double);
            float_body(out, value, conversion, d);
        } else if (conversion == 's') {
            const char *s = va_arg(ap, const char *);
            // A null string pointer prints as an empty string, still padded to the width.
            if (s == nullptr) s = "";
            int length = 0;
            // Never read past the precision: the text need not be terminated there.
            while ((d.precision < 0 || length < d.precision) && length < 0x7FFF && s[length] != 0)
                ++length;
            emit_padded_string(out, s, length, d);
        } else {
            // A letter outside the list prints as a one-character string; c
            // always has precision 1, so a zero character prints nothing.
            char one[2] = {conversion, 0};
            int length = 1;
            if (conversion == 'c') {
                one[0] = static_cast<char>(va_arg(ap, int));
                length = one[0] == 0 ? 0 : 1;
            } else if (d.precision == 0) {
                length = 0;
            }
            emit_padded_string(out, one, length, d);
        }
    }
    va_end(ap);
    return out.result();
}

// Passes back put_char's answer, so any answer other than the character itself stops the output.
uint16_t draw_char_sink(uint16_t character, void *context) {
    return put_char(character, static_cast<draw_context_type *>(context));
}

// Advances the caller's own write pointer, which is why the handle is a char** and not a char*. It
// checks no limit and accepts each character.
uint16_t buffer_char_sink(uint16_t character, void *position) {
    char **at = static_cast<char **>(position);
    **at = static_cast<char>(character);
    ++*at;
    return character;
}

uint16_t draw_printf(draw_context_type *context, const char *format, ...) {
    va_list args;
    va_start(args, format);
    uint16_t result = fmt_engine(draw_char_sink, context, format, args);
    va_end(args);
    return result;
}

// The sink moves position, so after the engine returns it points just past the last character,
// where the terminator goes. The buffer needs one byte more than the output.
uint16_t fmt_to_buffer(char *buffer, const char *format, ...) {
    char *position = buffer;
    va_list args;
    va_start(args, format);
    uint16_t result = fmt_engine(buffer_char_sink, &position, format, args);
    va_end(args);
    *position = 0;
    return result;
}

namespace {

struct bounded_buffer {
    char *at;
    size_t room;  // characters that still fit before the terminating zero
    uint16_t stored;
};

uint16_t bounded_char_sink(uint16_t character, void *handle) {
    bounded_buffer *b = static_cast<bounded_buffer *>(handle);
    // Characters that no longer fit are dropped but still accepted, so the engine runs to the end
    // of the format. Its count would include the dropped ones; stored is kept for that reason.
    if (b->room > 0) {
        *b->at++ = static_cast<char>(character);
        --b->room;
        ++b->stored;
    }
    return character;
}

}  // namespace

uint16_t fmt_to_buffer_bounded_v(char *buffer, size_t capacity, const char *format, va_list args) {
    if (buffer == nullptr || capacity == 0) return 0;
    // One byte is reserved for the terminator: a capacity of 1 leaves room 0 and yields an empty
    // string.
    bounded_buffer b{buffer, capacity - 1, 0};
    fmt_engine(bounded_char_sink, &b, format, args);
    *b.at = 0;
    return b.stored;
}

uint16_t fmt_to_buffer_bounded(char *buffer, size_t capacity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    uint16_t result = fmt_to_buffer_bounded_v(buffer, capacity, format, args);
    va_end(args);
    return result;
}

// The value is replaced by its scaled form, so callers pass a copy. 12340 becomes 12.34 with 'K'
// and 0.0025 becomes 2.5 with 'm'. The sign is taken off before the scaling and put back at the
// end.
char scale_si_prefix(float &value) {
    static const float large_dividers[5] = {1.0f, 1000.0f, 1e6f, 1e9f, 1e12f};
    static const float small_dividers[4] = {0.001f, 1e-6f, 1e-9f, 1e-12f};
    static const char large_letters[] = " KMGT";
    static const char small_letters[] = "munp";

    float v = value;
    if (v == 0.0f) return ' ';
    if (v >= 1e38f) {
        value = 1e38f;
        return ' ';
    }
    bool negative = false;
    if (v < 0.0f) {
        v = -v;
        negative = true;
    }
    // The upper limit keeps the largest prefix at 999.9T. Magnitudes under one pico become 0 and
    // carry the letter 'p'.
    if (v > 9.999e14f) v = 9.999e14f;
    if (v < 1e-12f) v = 0.0f;
    char letter;
    if (v >= 1.0f) {
        int index = 0;
        while (index < 4 && v >= large_dividers[index + 1]) ++index;
        v = v / large_dividers[index];
        letter = large_letters[index];
    } else {
        int index = 0;
        while (index < 3 && !(v >= small_dividers[index])) ++index;
        v = v / small_dividers[index];
        letter = small_letters[index];
    }
    value = negative ? -v : v;
    return letter;
}

// Shows four significant digits and a prefix letter, so 12340 draws as "12.34K". The # flag keeps
// trailing zeros, which holds the digit count steady as a reading changes.
uint16_t fmt_value_4g(float value, draw_context_type *context) {
    if (value == 0.0f || std::fabs(value) < 1e-30f) return draw_printf(context, "   0");
    float v = value;
    char prefix = scale_si_prefix(v);
    return draw_printf(context, "%#.4G%c", static_cast<double>(v), prefix);
}

uint16_t fmt_value_small(float value, draw_context_type *context) {
    if (value == 0.0f) return draw_printf(context, "0 ");
    // The ranges go by magnitude, so -0.05 draws "<0.1 " just as 0.05 does.
    float magnitude = std::fabs(value);
    if (magnitude >= 1.0f) {
        float v = value;
        char prefix = scale_si_prefix(v);
        return draw_printf(context, "%#.4G%c", static_cast<double>(v), prefix);
    }
    if (magnitude >= 0.1f) return draw_printf(context, "%.3f", static_cast<double>(value));
    return draw_printf(context, "<0.1 ");
}

uint16_t fmt_value_signed_small(float value, draw_context_type *context) {
    // One column is kept for the sign, so signed and unsigned values align.
    int32_t advance = context->font_advance;
    // The cursor steps one column right for the sign; a negative value steps back so that its
    // minus fills that column.
    set_text_x(static_cast<uint32_t>(context->text_x + advance), context);
    if (value < 0.0f) set_text_x(static_cast<uint32_t>(context->text_x - advance), context);
    if (value == 0.0f) return draw_printf(context, "0 ");
    float magnitude = std::fabs(value);
    if (magnitude >= 1.0f) {
        float v = value;
        char prefix = scale_si_prefix(v);
        return draw_printf(context, "%#.4G%c", static_cast<double>(v), prefix);
    }
    if (magnitude >= 0.01f) return draw_printf(context, "%.3f", static_cast<double>(value));
    // This text carries no minus sign, so the step back is undone and it lines up with unsigned
    // values.
    if (value < 0.0f) set_text_x(static_cast<uint32_t>(context->text_x + advance), context);
    return draw_printf(context, "<0.01 ");
}

uint16_t fmt_percent_3g(float value, draw_context_type *context) {
    uint16_t result;
    float magnitude = std::fabs(value);
    if (value == 0.0f) {
        result = draw_printf(context, "0 ");
    } else if (magnitude >= 1.0f) {
        float v = value;
        char prefix = scale_si_prefix(v);
        result = draw_printf(context, "%#.3G%c", static_cast<double>(v), prefix);
    } else if (magnitude >= 0.1f) {
        result = draw_printf(context, "%.2f", static_cast<double>(value));
    } else {
        result = draw_printf(context, "<0.1 ");
    }
    // After a refusal no percent sign is drawn, since it would follow an incomplete number.
    if (result == fmt_refused) return result;
    return draw_printf(context, "%%");
}

uint16_t fmt_value_0f(float value, draw_context_type *context) {
    float v = value;
    char prefix = scale_si_prefix(v);
    // Rounds to a whole number after scaling, with exact halves going to the even digit: 1500 and
    // 2500 both draw as "2K".
    return draw_printf(context, "%.0f%c", static_cast<double>(v), prefix);
}

uint16_t fmt_value_auto(float value, draw_context_type *context) {
    float v = value;
    char prefix = scale_si_prefix(v);
    // Unscaled values show no decimals, scaled ones show one: 850 draws as "850 " and 1500 as
    // "1.5K".
    if (prefix == ' ') return draw_printf(context, "%.0f%c", static_cast<double>(v), prefix);
    return draw_printf(context, "%.1f%c", static_cast<double>(v), prefix);
}

uint16_t fmt_percent(float value, draw_context_type *context) {
    if (value > 999.0f) return draw_printf(context, ">999%%");
    // The # flag keeps the point even without decimals, so 250 draws as "250.%". Smaller values
    // get two decimals, such as "12.50%".
    if (value >= 100.0f) return draw_printf(context, "%#3.f%%", static_cast<double>(value));
    return draw_printf(context, "%#.2f%%", static_cast<double>(value));
}

uint16_t fmt_fraction_percent(float value, draw_context_type *context) {
    // Takes a ratio where 1 is the whole: 0.125 becomes 12.5 and draws as "12.50%".
    return fmt_percent(value * 100.0f, context);
}
