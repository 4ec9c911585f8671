#include "base/hw_hooks.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/draw_context.h"
#include "link/vantor.h"

uint8_t display_transfer_buffer[display_transfer_size];
card_geometry_type card_geometry = {};

namespace {

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool no_panel = false;

uint32_t ask_panel() {
    // -1 is the link's "no panel"; a touch word with its top bit set is
    // negative as an int too.
    const int word = CheckInput();
    no_panel = word == -1;
    return static_cast<uint32_t>(word);
}

// Constant-initialised (none) before the top layer's initialiser fills it.
const cycle_step* cycle_steps = nullptr;
uint32_t cycle_step_count = 0;
calibration_stimulus_fn calibration_stimulus = nullptr;

}  // namespace

void register_cycle_steps(const cycle_step* steps, uint32_t count) {
    cycle_steps = steps;
    cycle_step_count = count;
}

void register_calibration_stimulus(calibration_stimulus_fn apply) { calibration_stimulus = apply; }

uint32_t poll_touch_word() {
    uint32_t word = ask_panel();
    if (word) return word;
    for (uint32_t i = 0; i < cycle_step_count; ++i) {
        cycle_steps[i]();
        word = ask_panel();
        if (word) return word;
    }
    return ask_panel();
}

bool panel_missing() { return no_panel; }

uint8_t poll_aux_input(uint8_t) { return 0; }

void lcd_flush(draw_context_type* context) { send_frame_image(context); }

void send_frame_image(draw_context_type* context) {
    if (!context || !context->buffer) return;
    uint32_t width = context->width;
    uint32_t height = context->height;
    if (width > 0xFFFF || height > 0xFFFF) return;
    std::size_t bytes = static_cast<std::size_t>(width) * height;
    if (bytes > display_transfer_size - 4) return;
    put_u16(display_transfer_buffer, static_cast<uint16_t>(width));
    put_u16(display_transfer_buffer + 2, static_cast<uint16_t>(height));
    std::memcpy(display_transfer_buffer + 4, context->buffer, bytes);
    Clr256_DisplayImage(display_transfer_buffer, static_cast<int>(display_transfer_size));
}

void beep() { SimpleBeep(); }
void beep_warning() { SimpleBeep(); }
void beep_click() { SimpleBeep(); }
void beep_single() { SimpleBeep(); }
void beep_double() {
    SimpleBeep();
    SimpleBeep();
}
uint32_t check_input_once() { return ask_panel(); }

void hw_hook_idle() {}
void hw_hook_service() {}
uint16_t raise_interrupt_level(uint16_t) { return interrupt_level_previous; }
void restore_interrupt_level(uint16_t) {}
void irq_hook_disable() {}
void irq_hook_enable() {}
void dsp_hook_phase_a() {}
void dsp_hook_phase_b() {}
void dsp_hook_end_service() {}

uint16_t card_hook_geometry() {
    card_geometry = {4, 2, 512, 62688, 62, 2048, 3840, 80384, 96768};
    return 0;
}
uint32_t card_hook_size() { return 61440; }
uint16_t card_hook_status_a() { return 6; }
uint16_t card_hook_status_b() { return 6; }
uint16_t card_hook_status_c() { return 6; }

// The simulated inputs have a calibrator of their own, in a higher layer,
// which the top layer registers at start-up (spine/key_wait_steps.cpp).
void calibration_stimulus_hook(uint16_t kind, float volts, float amps) {
    if (calibration_stimulus) calibration_stimulus(kind, volts, amps);
}
uint16_t card_hook_read_sector(uint32_t, void*) { return 0; }
uint16_t card_hook_set_address(uint32_t) { return 0; }
uint16_t card_hook_write_fat(uint32_t, const void*) { return 0; }
uint16_t card_hook_write_cluster(uint32_t, const void*) { return 0; }
void card_hook_write_byte(uint8_t) {}
namespace {
uint16_t lcd_contrast_setting = 0;
}
void lcd_set_contrast(uint16_t value) { lcd_contrast_setting = value; }
uint16_t lcd_contrast_shown() { return lcd_contrast_setting; }
uint16_t key_hook_still_pressed() { return 0; }
uint16_t time_sync_hook() { return 0; }
uint16_t factory_hook_query() { return 1; }
void factory_hook_enter() {}
void factory_hook_leave() {}
void script_wait_hook() {}

float square_f(float x) {
    double d = x;
    return static_cast<float>(d * d);
}
float sqrt_f(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float magnitude_f(float a, float b) {
    double da = a, db = b;
    return static_cast<float>(std::sqrt(da * da + db * db));
}
float ldexp_f(float x, int16_t n) { return static_cast<float>(std::ldexp(static_cast<double>(x), n)); }
float fabs_f(float x) { return static_cast<float>(std::fabs(static_cast<double>(x))); }
float sine_f(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }

void zero_fill(void* p, std::size_t n) {
    if (n) std::memset(p, 0, n);
}
void copy_bytes(void* destination, const void* source, std::size_t n) {
    if (n) std::memmove(destination, source, n);
}

float* index_of_max(float* p, int32_t n) {
    float* best = p;
    for (int32_t i = 1; i <= n; ++i)
        if (p[i] > *best) best = p + i;
    return best;
}

float* index_of_min(float* p, int32_t n) {
    float* best = p;
    for (int32_t i = 1; i <= n; ++i)
        if (p[i] < *best) best = p + i;
    return best;
}

void insertion_sort_floats(float* a, int32_t n) {
    for (int32_t i = 1; i < n; ++i) {
        float v = a[i];
        int32_t j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

void heap_sift_down(float* a, int32_t k, int32_t last) {
    for (;;) {
        int32_t left = k == 0 ? 1 : 2 * k;
        if (left > last) return;
        int32_t child = left;
        int32_t right = k == 0 ? -1 : 2 * k + 1;
        if (right > 0 && right <= last && a[right] >= a[left]) child = right;
        if (a[k] >= a[child]) return;
        float t = a[k];
        a[k] = a[child];
        a[child] = t;
        k = child;
    }
}

void heapsort_floats(float* a, int32_t n) {
    if (n < 2) return;
    // With node 0's single child, every parent up to (n - 1) / 2 must be
    // sifted, or odd lengths leave one node out of heap order.
    for (int32_t k = (n - 1) / 2; k >= 0; --k) heap_sift_down(a, k, n - 1);
    for (int32_t last = n - 1; last > 0; --last) {
        float t = a[0];
        a[0] = a[last];
        a[last] = t;
        heap_sift_down(a, 0, last - 1);
    }
}

void console_print_int(int16_t value) { console_printf("%d ", value); }
void console_print_long(int32_t value) { console_printf("%ld ", static_cast<long>(value)); }
void console_print_hex8(uint32_t value) { console_printf("%02X ", value & 0xFFu); }
void console_print_hex16(uint32_t value) { console_printf("%04X ", value & 0xFFFFu); }
void console_print_hex32(uint32_t value) { console_printf("%08X ", value); }
void console_print_float(float value) { console_printf("%G ", static_cast<double>(value)); }
void console_newline() { put_console_char('\n'); }
