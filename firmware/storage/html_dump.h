// The HTML dump file "DB_dump.htm" and the diagnostics that write into it.
//
// The file is the sink of the drawing context's dump kind: a dump sets up a
// context of that kind (which opens and truncates the file and writes the
// header), writes with draw_printf like any screen, and closes the context
// (footer, file closed). Text goes to the file raw, as drawn: the dump's
// own markup and labels; texts from outside the program are drawn through
// draw_untrusted_string, which escapes them in a dump.
#pragma once

#include <cstdint>

struct draw_context_type;

// The fragments the dumps are built from, by index (0..22).
extern const char* const html_fragments[23];

void open_html_dump();
void close_html_dump();
// Writes the byte unchanged while a dump is open; returns it.
uint16_t dump_putc(uint16_t ch);
// 1 while a dump context is open.
uint16_t html_dump_on();
// 1 when the last dump's file was opened, written whole and closed.
uint16_t html_dump_written();

// The display name of a registry parameter; null out of range.
const char* measurement_display_name(uint16_t index, uint16_t category);

// The on-screen database browser; returns 6.
uint8_t db_dump_browser();
void db_dump_page(draw_context_type* context, uint32_t first, uint16_t seconds_form);
// Rows a page shows from `first`: up to 29, never past the last record.
uint32_t db_dump_page_rows(uint32_t first, uint32_t last);
void db_read_speed_test();

// Each answers whether the file was written (1) or not (0).
uint16_t dump_half_cycles_html(uint32_t first, uint32_t last);
uint16_t dump_journal_harmonics_html(uint32_t first, uint32_t last);
uint16_t dump_summary_html(uint32_t first, uint32_t last);
uint16_t dump_char_events_html(uint32_t first, uint32_t last);
uint16_t dump_meters_html();
uint16_t dump_jrnl_thresholds_html();

void cpu_interrupts_disable();
void cpu_interrupts_enable();

// Test seam: the file the dumps write (null restores "DB_dump.htm").
void set_html_dump_path(const char* path);
