#pragma once
// Flickermeter. Processor side: every 10/12-cycle window the three phase
// voltages are decimated to 1,600 or 1,920 Hz and run through the flicker
// chain (normalised squaring, band-pass, eye-lamp weighting, squaring and
// smoothing) into instantaneous flicker sensation values, classified into a
// 256-class logarithmic histogram per phase and posted to space 0. Host
// side: the blocks are fetched, folded into per-second values and short-term
// histograms, and turned into Pst, PltSlide and Plt with their journal
// records.

#include <cstddef>
#include <cstdint>

#include "base/records.h"
#include "base/stored_records.h"
#include "measure/limits.h"

constexpr uint16_t kFlickerClasses = 256;
constexpr uint16_t kFlickerMaxPsts = 90;
constexpr uint16_t kFlickerGraphPoints = 1920;

#pragma pack(push, 1)
// One phase's window result, as the processor posts it at space 0 word
// 278 + 261k.
struct flicker_block_type {
    uint16_t counts[kFlickerClasses];
    float maximum;     // largest Pinst of the window, at most 1000
    float level;       // the averaged mean square after decimation
    uint16_t count;    // windows processed since reset, before this one
};
#pragma pack(pop)
static_assert(sizeof(flicker_block_type) == 522);
static_assert(offsetof(flicker_block_type, maximum) == 512);
static_assert(offsetof(flicker_block_type, level) == 516);
static_assert(offsetof(flicker_block_type, count) == 520);

// ---- Processor side --------------------------------------------------------

void flicker_init();
void flicker_scale_fir();
// The reset's name for flicker_scale_fir.
void flicker_scale_decimation();
// The window's flicker step (metering mode 0): all three phases.
void dsp_flicker_window();
void flicker_decimate(const int16_t* samples, flicker_block_type* block, uint16_t phase);
void flicker_chain(const int16_t* samples, flicker_block_type* block, uint16_t phase);
// Returns the new position.
uint16_t fir_decimate(const int16_t* source, int16_t* delay, uint16_t position, const int16_t* coefficients,
                      int16_t* output, uint16_t outputs, uint16_t taps, uint16_t factor);
// The class of one Pinst value.
uint16_t flicker_classify_value(float p);
// Lower bound of class i.
float flicker_class_bound(uint16_t i);
// The 16-bit decimation coefficients in use (stage 1 then stage 2) and their count.
const int16_t* flicker_fir_coefficients(uint16_t* taps1, uint16_t* taps2);
// The averaged level of a phase.
float flicker_phase_level(uint16_t phase);

// Hooks with no effect: the coefficient arrays at init, the weighted samples.
void flicker_coefficient_hook(const float* coefficients, uint16_t count);
void flicker_sample_hook(const float* samples, uint16_t count);

// ---- Host side -------------------------------------------------------------

// A period's Pst and the long-term values of one phase.
struct pst_state_type {
    float period_maximum;
    float pst;
    float plt;
    float plt_slide;
    float ring[kFlickerMaxPsts];
};

void flicker_host_init();
void flicker_latch_time(const timestamp_type* stamp);
uint16_t flicker_block_ready();
void fetch_flicker_blocks();
void accumulate_flicker_blocks();
void add_flicker_histogram(const flicker_block_type* block, uint32_t* bins);
uint16_t flicker_ten_minute();
void flicker_background_step();
float pst_from_histogram(const uint32_t* bins, uint32_t total, float maximum);
void flicker_copy_results();
void set_pst_limit(const float* definition, uint16_t index);
void set_plt_limit(const float* definition, uint16_t index);
// Waits through wait_key until a graph is ready (answers 0 with the buffer)
// or a key arrives (answers the key).
uint16_t wait_flicker_graph(const float** buffer, uint16_t* points, uint16_t* stride);
void release_flicker_graph();

// Read access for tests and screens.
uint16_t flicker_psts_per_plt();
uint16_t flicker_samples_per_block();
uint16_t flicker_pst_valid();
const pst_state_type* flicker_pst_state(uint16_t phase);
// The twelve published Pinst values (Pinst, PinstLPF, PinstDiv2root,
// PinstDiv2rootLPF, three phases each).
const float* flicker_pinst_values();
// Windows in the histogram being filled.
uint16_t flicker_histogram_windows();
