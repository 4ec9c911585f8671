#pragma once

// The instrument's hardware on the computer: the display, touch panel and
// beeper go through the panel link; everything else is a hook with a fixed
// answer, so the firmware's own logic runs unchanged. Also the float and
// memory helpers every module uses. The one place where simulated time
// advances is poll_touch_word.
#include <cstddef>
#include <cstdint>

struct draw_context_type;

// ---------------------------------------------------------------- panel

constexpr uint32_t display_transfer_size = 307200;
// The message body handed to the link library; bytes after the used part
// keep what they held.
extern uint8_t display_transfer_buffer[display_transfer_size];

// The touch word, 0 when none; runs one simulated cycle between its asks:
// each of the cycle's steps, which the top layer registers at start-up
// (spine/key_wait_steps.cpp), is followed by an ask, and the last ask comes
// after them all. Without a panel it answers the link's -1 at once and
// makes no cycle.
uint32_t poll_touch_word();
// True when the last ask found no panel at all (none was found at start,
// or the one found could not take the firmware).
bool panel_missing();
using cycle_step = void (*)();
void register_cycle_steps(const cycle_step* steps, uint32_t count);
// A further input source of the key wait; answers 0.
uint8_t poll_aux_input(uint8_t key);
void lcd_flush(draw_context_type* context);
void send_frame_image(draw_context_type* context);
void beep();
void beep_warning();
void beep_click();
void beep_single();
void beep_double();
uint32_t check_input_once();

// ---------------------------------------------------------------- hooks

struct card_geometry_type {
    uint8_t heads;
    uint8_t sectors_per_cluster;
    uint16_t bytes_per_sector;
    uint32_t total_sectors;
    uint16_t sectors_per_track;
    uint16_t root_entries;
    uint16_t fat_sectors;
    uint32_t data_start;
    uint32_t data_sectors;
};
extern card_geometry_type card_geometry;

constexpr uint16_t interrupt_level_raised = 0x2400;
constexpr uint16_t interrupt_level_previous = 0x2000;

void hw_hook_idle();
void hw_hook_service();
uint16_t raise_interrupt_level(uint16_t level);
void restore_interrupt_level(uint16_t level);
void irq_hook_disable();
void irq_hook_enable();
void dsp_hook_phase_a();
void dsp_hook_phase_b();
void dsp_hook_end_service();
uint16_t card_hook_geometry();
uint32_t card_hook_size();
uint16_t card_hook_status_a();
uint16_t card_hook_status_b();
uint16_t card_hook_status_c();
uint16_t card_hook_read_sector(uint32_t sector, void* buffer);
uint16_t card_hook_set_address(uint32_t address);
uint16_t card_hook_write_fat(uint32_t sector, const void* buffer);
uint16_t card_hook_write_cluster(uint32_t cluster, const void* buffer);
void card_hook_write_byte(uint8_t value);
void lcd_set_contrast(uint16_t value);
// The contrast last sent to the display.
uint16_t lcd_contrast_shown();
uint16_t key_hook_still_pressed();

// What the operator connects to the inputs for a calibration step, once the
// procedure has asked for it: nothing (the inputs' own signals), an AC or a
// DC source of `volts` on the voltage inputs and `amps` on the current
// inputs (0 and 0: the inputs shorted).
enum calibration_stimulus_kind : uint16_t {
    stimulus_removed = 0,
    stimulus_ac = 1,
    stimulus_dc = 2,
};
void calibration_stimulus_hook(uint16_t kind, float volts, float amps);
// Where the stimulus goes: registered by the top layer at start-up.
using calibration_stimulus_fn = void (*)(uint16_t kind, float volts, float amps);
void register_calibration_stimulus(calibration_stimulus_fn apply);
uint16_t time_sync_hook();
uint16_t factory_hook_query();
void factory_hook_enter();
void factory_hook_leave();
void script_wait_hook();

// ---------------------------------------------------------------- helpers

float square_f(float x);
float sqrt_f(float x);
float magnitude_f(float a, float b);
float ldexp_f(float x, int16_t n);
float fabs_f(float x);
float sine_f(float x);
void zero_fill(void* p, std::size_t n);
void copy_bytes(void* destination, const void* source, std::size_t n);
// The largest (smallest) of the n + 1 values p[0..n], the first of equals;
// n <= 0 gives p.
float* index_of_max(float* p, int32_t n);
float* index_of_min(float* p, int32_t n);
// Ascending and stable.
void insertion_sort_floats(float* a, int32_t n);
// Ascending; node k has the children 2k and 2k + 1 (node 0 only child 1).
void heap_sift_down(float* a, int32_t k, int32_t last);
void heapsort_floats(float* a, int32_t n);

// Console number printers for traces.
void console_print_int(int16_t value);      // "%d "
void console_print_long(int32_t value);     // "%ld "
void console_print_hex8(uint32_t value);    // "%02X " low byte
void console_print_hex16(uint32_t value);   // "%04X " low 16 bits
void console_print_hex32(uint32_t value);   // "%08X "
void console_print_float(float value);      // "%G "
void console_newline();
