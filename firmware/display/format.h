#pragma once
// The firmware's own formatted output: one interpreter of printf-style
// format strings that hands every character to a sink, the two front ends
// (drawing and buffers) and the measured-value formatters of the screens.
//
// Conversions "douxXcsfeEgG"; flags "-", "+", " ", "#", "0"; width and
// precision as digits or "*"; size letters "l" and "L". Integer
// conversions always take a 32-bit value ("%ld" accepts an int or a long
// and keeps its low 32 bits). Results are 16-bit counts; 0xFFFF means the
// sink refused a character and nothing after it was produced.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct draw_context_type;

// Every sink answers the character it accepted; any other answer refuses it.
using fmt_sink = uint16_t (*)(uint16_t character, void *handle);

inline constexpr uint16_t fmt_refused = 0xFFFF;
inline constexpr const char fmt_conversions[] = "douxXcsfeEgG";

// One parsed directive.
struct fmt_directive {
    int16_t width;      // 0 when none
    int16_t precision;  // -1 when none
    bool left_justify;
    bool plus_sign;
    bool blank_sign;
    bool alternate;
    char pad_char;      // ' ' or '0'
};

uint16_t fmt_engine(fmt_sink sink, void *handle, const char *format, va_list args);

// Draws through put_char on the context (which comes first here).
uint16_t draw_printf(draw_context_type *context, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes into the caller's array and terminates it; the caller sizes the
// array. Only for formats whose output length is known (numbers, fixed
// texts). Returns the count without the terminating zero.
uint16_t fmt_to_buffer(char *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// As fmt_to_buffer but never writes more than capacity bytes: the output is
// cut to capacity - 1 characters and always terminated (nothing is written
// when capacity is 0). Every text that comes from outside (data files,
// templates, site names, file names) is formatted through this one.
// Returns the count of characters stored.
uint16_t fmt_to_buffer_bounded(char *buffer, size_t capacity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
uint16_t fmt_to_buffer_bounded_v(char *buffer, size_t capacity, const char *format, va_list args);

// Sinks. The draw sink's handle is a draw_context_type; the buffer sink's
// handle points at a char* write position.
uint16_t draw_char_sink(uint16_t character, void *context);
uint16_t buffer_char_sink(uint16_t character, void *position);

// Floating-point conversion of one directive (conversion f, e, E, g or G).
uint16_t fmt_float(fmt_sink sink, void *handle, double value, char conversion,
                   const fmt_directive &directive);

// Digit generator: at most 17 digits into buffer (no terminating zero),
// decimal exponent = digits before the point; for fixed the digit count
// counts fraction digits. Returns the count of digits produced.
int fmt_float_digits(char *buffer, bool fixed, double value, int digit_count,
                     int *exponent, bool *negative);

// Rescales the value in place into 1..999.9 (or below 1 for the small
// prefixes) and returns its SI prefix letter: ' ', 'K', 'M', 'G', 'T',
// 'm', 'u', 'n' or 'p'. Single precision throughout.
char scale_si_prefix(float &value);

// Value formatters: each draws the value at the context's text cursor.
uint16_t fmt_value_4g(float value, draw_context_type *context);
uint16_t fmt_value_small(float value, draw_context_type *context);
uint16_t fmt_value_signed_small(float value, draw_context_type *context);
uint16_t fmt_percent_3g(float value, draw_context_type *context);
uint16_t fmt_value_0f(float value, draw_context_type *context);
uint16_t fmt_value_auto(float value, draw_context_type *context);
uint16_t fmt_percent(float value, draw_context_type *context);
uint16_t fmt_fraction_percent(float value, draw_context_type *context);
