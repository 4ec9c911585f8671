#pragma once
// Calibration block of the non-volatile memory (LF record for the eight
// metering channels, HF record for the fast channels), the per-channel rows
// derived from it, and the calibration steps driven by the service screens.

#include <cstddef>
#include <cstdint>

#include "base/records.h"

#pragma pack(push, 1)
struct lf_cal_record_type {
    float first;                 // always 0
    uint8_t reserved_a[32];
    float offsets[8];
    float counts[5][8];          // point-major
    float points[5][2];          // voltage, current
    uint16_t reference_point[2];
    timestamp_type cal_time;
    char cal_text[9];
    uint8_t reserved_b[22];
};

struct hf_cal_record_type {
    float offsets[8];
    float counts[8];
    float reference[2];
    timestamp_type cal_time;
    char cal_text[9];
    uint8_t reserved[22];
};

struct cal_block_type {
    uint32_t lf_magic;
    uint32_t hf_magic;
    uint16_t lf_version;
    uint16_t hf_version;
    lf_cal_record_type lf;
    hf_cal_record_type hf;
};
#pragma pack(pop)

static_assert(sizeof(lf_cal_record_type) == 313);
static_assert(sizeof(hf_cal_record_type) == 113);
static_assert(sizeof(cal_block_type) == 438);
static_assert(offsetof(lf_cal_record_type, offsets) == 0x24);
static_assert(offsetof(lf_cal_record_type, counts) == 0x44);
static_assert(offsetof(lf_cal_record_type, points) == 0xE4);
static_assert(offsetof(lf_cal_record_type, reference_point) == 0x10C);
static_assert(offsetof(lf_cal_record_type, cal_time) == 0x110);
static_assert(offsetof(lf_cal_record_type, cal_text) == 0x11A);
static_assert(offsetof(hf_cal_record_type, counts) == 0x20);
static_assert(offsetof(hf_cal_record_type, reference) == 0x40);
static_assert(offsetof(hf_cal_record_type, cal_time) == 0x48);
static_assert(offsetof(hf_cal_record_type, cal_text) == 0x52);
static_assert(offsetof(cal_block_type, lf) == 0x00C);
static_assert(offsetof(cal_block_type, hf) == 0x145);

constexpr uint32_t cal_magic = 0xBEEFCAFE;

struct channel_cal_row_type {
    float points[5];
    float ratios[5];
    float lf_offset;
    float hf_offset;
    float lf_gain;
    float hf_gain;
};

extern cal_block_type cal_block;
extern channel_cal_row_type channel_cal_rows[8];

uint16_t check_calibration_records();
uint16_t fake_lf_calibration();
uint16_t fake_hf_calibration();
uint16_t save_calibration();
uint16_t run_lf_calibration_step(const float* values, uint16_t step, uint16_t point,
                                 const uint16_t* reference_points);
uint16_t run_hf_calibration_step(const float* values, uint16_t step, uint16_t type);
uint16_t verify_lf_calibration();
uint16_t verify_hf_calibration();
// Puts back the calibration kept before a procedure's final step, with the
// rows and the processor's scales derived from it: a calibration the check
// rejects is never used.
void restore_calibration(const cal_block_type& kept);
struct draw_context_type;
void print_calibration_tables(draw_context_type* context);
void request_fast_scope();
uint16_t calibration_write_enabled();
void cal_hook();

// Test seam: the wait the measuring steps use (wait_key_or_data unless set).
using calibration_wait_fn = uint8_t (*)();
void set_calibration_wait(calibration_wait_fn wait);
