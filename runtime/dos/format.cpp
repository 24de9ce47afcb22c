// The printf family's formatting engine; see format.h.
#include "format.h"

namespace {

// What stands between the '%' and the conversion letter; a width of 0 asks for no padding.
struct FieldSpec {
    bool left_justify;
    bool zero_pad;
    uint16_t width;
};

// Counts each character handed to the sink, whether or not the sink keeps it, which lets
// format_into_buffer give the full length of a text it had to cut.
struct Output {
    FormatSink sink;
    uint32_t count;

    void put(char character) {
        sink.put(sink.context, character);
        ++count;
    }
    void repeat(char character, uint32_t times) {
        for (uint32_t i = 0; i < times; ++i) {
            put(character);
        }
    }
};

uint32_t text_length(const char* text) {
    uint32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

// Writes `text` (length `length`) in the field, padded as the conversion asks.
// Zero padding goes after a leading minus sign.
void put_field(Output* out, const FieldSpec& spec, const char* text, uint32_t length) {
    // The width is a minimum: longer text is written whole, and the test keeps the unsigned
    // subtraction from wrapping.
    const uint32_t padding = spec.width > length ? spec.width - length : 0;
    // Tested before zero_pad, so '-' wins when both flags are given: zeros after the digits would
    // change the number.
    if (spec.left_justify) {
        for (uint32_t i = 0; i < length; ++i) {
            out->put(text[i]);
        }
        out->repeat(' ', padding);
        return;
    }
    if (spec.zero_pad) {
        // The padding was worked out with the sign included, so the field keeps its width: "-42"
        // in a width of 6 gives '-', three zeros and "42", that is "-00042".
        if (length > 0 && text[0] == '-') {
            out->put('-');
            ++text;
            --length;
        }
        out->repeat('0', padding);
    } else {
        out->repeat(' ', padding);
    }
    for (uint32_t i = 0; i < length; ++i) {
        out->put(text[i]);
    }
}

// Digits of `value` in `base` (10 or 16), written backwards from `end`.
// 32-bit unsigned division only: the DOS target has no 64-bit helpers.
char* digits_of(uint32_t value, uint32_t base, bool upper_case, char* end) {
    const char* digit_set = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // The body runs once even for 0, which gives "0" and not an empty text. For 31 in base 16 it
    // stores 'f', then '1' before it, and returns the address of the '1'. No terminator is
    // written: callers take the length from the distance to `end`.
    do {
        *--p = digit_set[value % base];
        value /= base;
    } while (value != 0);
    return p;
}

}  // namespace

uint32_t format_text(FormatSink sink, const char* format, va_list arguments) {
    Output out{sink, 0};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* conversion_start = p;
        ++p;
        FieldSpec spec{false, false, 0};
        // Flags may come in any order or be repeated. A '0' is a flag only before the first width
        // digit: "%05d" is zero-padded to 5, while in "%10d" the loop stops at the '1' and the 0
        // belongs to the width.
        for (;; ++p) {
            if (*p == '-') {
                spec.left_justify = true;
            } else if (*p == '0') {
                spec.zero_pad = true;
            } else {
                break;
            }
        }
        while (*p >= '0' && *p <= '9') {
            spec.width = static_cast<uint16_t>(spec.width * 10 + (*p - '0'));
            ++p;
        }
        const bool is_long = *p == 'l';
        if (is_long) {
            ++p;
        }
        // Large enough for the longest case, ten decimal digits and a minus sign.
        char number[12];
        char* const number_end = number + sizeof number;
        switch (*p) {
            case 's': {
                const char* text = va_arg(arguments, const char*);
                if (text == nullptr) {
                    text = "(null)";
                }
                // The zero flag is dropped for text and characters, which are padded with spaces
                // only.
                put_field(&out, FieldSpec{spec.left_justify, false, spec.width}, text,
                          text_length(text));
                break;
            }
            case 'c': {
                const char character = static_cast<char>(va_arg(arguments, int));
                put_field(&out, FieldSpec{spec.left_justify, false, spec.width}, &character, 1);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                // The type read must match what the caller passed, so 'l' chooses it even where
                // both types have 32 bits.
                const uint32_t value = is_long
                                           ? static_cast<uint32_t>(va_arg(arguments, unsigned long))
                                           : va_arg(arguments, unsigned);
                const char* first = digits_of(value, *p == 'u' ? 10 : 16, *p == 'X', number_end);
                put_field(&out, spec, first, static_cast<uint32_t>(number_end - first));
                break;
            }
            case 'd': {
                const int32_t value = is_long ? static_cast<int32_t>(va_arg(arguments, long))
                                              : va_arg(arguments, int);
                // Negated as unsigned, because the lowest value has no positive counterpart in
                // int32_t: -2147483648 gives 2147483648 without overflow.
                const uint32_t magnitude =
                    value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
                char* first = digits_of(magnitude, 10, false, number_end);
                if (value < 0) {
                    *--first = '-';
                }
                put_field(&out, spec, first, static_cast<uint32_t>(number_end - first));
                break;
            }
            case '%':
                out.put('%');
                break;
            default:
                // Not a conversion this library knows: shown as written.
                for (const char* q = conversion_start; q <= p && *q != '\0'; ++q) {
                    out.put(*q);
                }
                // The format ended inside a conversion; going on would let the outer loop step
                // past the terminator.
                if (*p == '\0') {
                    return out.count;
                }
                break;
        }
    }
    return out.count;
}

namespace {

// `written` never exceeds `capacity`, so buffer[written] is free for the terminator whenever the
// size is not 0.
struct BufferState {
    char* buffer;
    uint32_t capacity;  // characters that fit before the terminator
    uint32_t written;
};

void put_into_buffer(void* context, char character) {
    BufferState* state = static_cast<BufferState*>(context);
    // Characters beyond the capacity are dropped without stopping the formatting, so the count
    // still covers them.
    if (state->written < state->capacity) {
        state->buffer[state->written] = character;
        ++state->written;
    }
}

}  // namespace

uint32_t format_into_buffer(char* buffer, uint32_t size, const char* format, va_list arguments) {
    // For a size of 4, "hello" is stored as "hel" and a terminator, and 5 is returned. A size of 0
    // must not reach the subtraction, which would wrap to a huge capacity.
    BufferState state{buffer, size > 0 ? size - 1 : 0, 0};
    const uint32_t length = format_text(FormatSink{put_into_buffer, &state}, format, arguments);
    if (size > 0) {
        buffer[state.written] = '\0';
    }
    return length;
}
