#pragma once

// Which channels' waveforms are saved when each trigger channel triggers:
// a matrix of trigger rows against saved columns, edited block by block.
#include <cstdint>

struct draw_context_type;

// Ends on "5=OK" (masks stored) or "6=Cancel" (the capture setup as it was
// on entry); returns that key.
uint8_t waveform_capture_screen();

// Row groups of a block: 0 voltage rows, 1 current rows, 2 line-to-line
// rows; column groups: 0 voltage, 1 current columns.
void draw_capture_block(int32_t id, const uint16_t* masks, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                        uint16_t column_group, uint16_t rows, uint16_t columns, uint16_t grouped,
                        draw_context_type* context);
// Edits the rows of one block (masks points at its first row): 5 written
// back, 6 nothing written.
uint8_t capture_block_dialog(uint16_t* masks, uint16_t row_group, uint16_t column_group, uint16_t grouped);

// On a "3 Phase Delta" circuit the screen's rows 0-2 are the line-to-line
// trigger channels and their columns A, B, C the line-to-line bits.
void capture_rows_from_delta(uint16_t* rows, const uint16_t* masks);
void capture_rows_to_delta(uint16_t* masks, const uint16_t* rows);
