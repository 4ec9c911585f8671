/*
 * Writes stored records, meter values and journal limits as an HTML page, and also shows records
 * page by page on the display. Each HTML dump prepares a dump drawing context, prints through it,
 * closes it and then returns whether the file was written whole. The drawing layer reaches the
 * file through html_dump_sink, whose functions open it, add one character at a time and close it.
 * They share dump_file, dumping and dump_intact, so one dump can be open at a time. Records are
 * read as raw bytes, with the type at offset 4 deciding what the later offsets hold.
 */
#include "storage/html_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/format.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "events/event_analysis.h"
#include "measure/limits.h"
#include "measure/registers.h"

// The fragment enum below names positions in this array, so an entry put in or taken out shifts
// the numbers there.
const char* const html_fragments[23] = {
    "<table cellspacing=\"4\" cellpadding=\"2\" border=\"2\">",
    "</table>",
    "<table cellspacing=\"4\" cellpadding=\"2\" border=\"0\">",
    "</table>",
    "<td>",
    "</td>",
    "\n<tr>\n",
    "\n</tr>\n",
    "\n<tr>\n<td>",
    "</td><td>",
    "</td>\n</tr>\n",
    "<br>\n",
    "<br><hr>\n",
    "<center>",
    "</center>",
    "<font color=\"#000000\">",
    "</font>",
    "<font color=\"#FF0000\">",
    "<font color=\"#00FF00\">",
    "<font color=\"#0000FF\">",
    "<font color=\"#C0C0C0\">",
    "<HTML><head><title>Debug</title></head><body bgcolor=\"#ffffff\" style=\"font-family:Arial; font-size:8pt;\">\n",
    "</body> </HTML>",
};

namespace {

// Values are positions in html_fragments. ROW_START opens a row with its first cell, CELL closes
// one cell and opens the next, and ROW_END closes the last cell and the row. A row of three cells
// is therefore ROW_START, CELL, CELL, ROW_END.
enum fragment : int {
  TABLE = 0,
  TABLE_END = 1,
  TABLE_PLAIN = 2,
  TABLE_PLAIN_END = 3,
  ROW_START = 8,
  CELL = 9,
  ROW_END = 10,
  BREAK_RULE = 12,
  FONT_BLACK = 15,
  FONT_END = 16,
  FONT_RED = 17,
  FONT_GREY = 20,
  HEADER = 21,
  FOOTER = 22,
};

const char* const default_path = "DB_dump.htm";
const char* dump_path = default_path;
std::FILE* dump_file;
// 1 from a successful open until the close; dump_putc drops characters while it is 0.
uint16_t dumping;
// 1 while everything of the open dump reached the file; after the close, 1
// when the whole file was written.
uint16_t dump_intact;

const char* const journal_kind_names[11] = {"VOLTS", "AMPS",  "POWER",  "HARM",   "DMD",    "ENG",
                                            "FlkrI", "FlkrST", "FlkrLT", "COMPL", "BAD_JRN"};
const char* const value_kind_names[6] = {"PRS", "MAX", "MIN", "AVG", "EXC", "BAD"};
// Indexed by bit number of a channel's state word, not by its value, so the order is that of the
// bits.
const char* const trigger_state_names[13] = {"in",        "in_to_out", "out",       "out_to_in", "timeout",
                                             "waiting",   "pretrig",   "end",       "start",     "fixed_len",
                                             "fixed_end", "force_off", "BAD_FLAG "};
// Indexed by bit number of a channel's limit word; the first four also decide which values turn
// red in the half-cycle table.
const char* const limit_flag_names[13] = {"Lo", "Hi", "Cr", "WS", "T ", "VL", "BW", "HF", "Sn", "MT", "DC", "Ph", "Bad"};

// A name of a table whose last entry stands for everything beyond it.
template <size_t N>
const char* name_of(const char* const (&table)[N], uint32_t k) {
  // A value kind of 9 read from a damaged record prints the sixth name, "BAD", instead of reading
  // past the table.
  return table[k < N ? k : N - 1];
}
// Tables whose last entry is not the "BAD" one (severity's fifth is empty).
// The English name of a text table whose last entry stands for everything
// beyond it: the dump is the same whatever language the screens speak.
template <size_t N>
const char* english_of(const lang_text (&table)[N], uint32_t k) {
  return table[k < N ? k : N - 1].text[0];
}

void frag(draw_context_type* c, int k) { draw_printf(c, "%s", html_fragments[k]); }

// These readers take a byte offset into the raw record. The head is common to the types: index at
// 0, type at 4, time at 6. Offsets from 16 on belong to the type, so the same number means
// different fields in different records.
uint16_t u16_at(const db_generic_type* r, size_t off) { return load_field<uint16_t>(r->bytes, off); }
uint32_t u32_at(const db_generic_type* r, size_t off) { return load_field<uint32_t>(r->bytes, off); }
float f32_at(const db_generic_type* r, size_t off) { return load_field<float>(r->bytes, off); }
int16_t i16_at(const db_generic_type* r, size_t off) { return load_field<int16_t>(r->bytes, off); }
timestamp_type time_of(const db_generic_type* r) {
  timestamp_type t;
  // Copied byte by byte because offset 6 need not suit the alignment of the structure.
  std::memcpy(&t, r->bytes + 6, sizeof t);
  return t;
}

void open_dump(draw_context_type* c) { init_draw_context(context_html_dump, c); }

// Index, cycle tag and time of a record as the first cells of a row.
void record_head_cells(draw_context_type* c, const db_generic_type* r, bool with_us) {
  const timestamp_type t = time_of(r);
  frag(c, ROW_START);
  draw_printf(c, "%d ", static_cast<int>(u32_at(r, 0)));
  frag(c, CELL);
  draw_printf(c, "Cyc: %0X<br>", static_cast<unsigned>(t.tag));
  print_timestamp_ms_date(t, c);
  if (with_us) draw_printf(c, "(%ld)", static_cast<long>(t.microseconds));
  frag(c, CELL);
  draw_printf(c, "%s", db_record_type_name(u16_at(r, 4)));
  // The fourth cell is left open for the caller, who fills it and must end the row with ROW_END.
  frag(c, CELL);
}

// Largest and smallest of `n` samples from `off`, less the offset, times
// the scale.
void sample_extremes(const db_generic_type* r, size_t off, uint32_t n, float offset, float scale, float* mx,
                     float* mn) {
  // Each starts at the opposite end of the 16-bit range, so the first sample replaces both.
  // Samples 100 and -50 with offset 0 and scale 0.5 give 50 and -25.
  int16_t hi = -32768, lo = 32767;
  for (uint32_t k = 0; k < n; ++k) {
    int16_t s = i16_at(r, off + 2 * k);
    if (s > hi) hi = s;
    if (s < lo) lo = s;
  }
  *mx = (static_cast<float>(hi) - offset) * scale;
  *mn = (static_cast<float>(lo) - offset) * scale;
}

void print_extremes(draw_context_type* c, float mx, float mn, float scale) {
  draw_printf(c, "Mx: ");
  fmt_value_4g(mx, c);
  draw_printf(c, ", Mn: ");
  fmt_value_4g(mn, c);
  draw_printf(c, ", Sc: ");
  fmt_value_4g(scale, c);
}

// The larger count fills the record exactly: 28 + 128 x 2 = 284 bytes. The mode comes from the
// working setup and not from the record, so that setup has to be the one the records were made
// with.
uint32_t wave_samples() { return setup_block.metering_mode == 1 ? 32 : 128; }

void dump_hc_summary_table(draw_context_type* c, const db_generic_type* r) {
  frag(c, TABLE_PLAIN);
  frag(c, ROW_START);
  const char* heads[7] = {"<b>Inp</b>", "<b>w,H,v</b>", "<b>Flag</b>", "<b>RMS</b>",
                          "<b>Crest</b>", "<b>Wdif</b>", "<b>Stat</b>"};
  for (int k = 0; k < 7; ++k) {
    if (k) frag(c, CELL);
    draw_printf(c, "%s", heads[k]);
  }
  frag(c, ROW_END);
  // The record stores wave, valid, fast capture, but the column is headed w,H,v. That is why hf is
  // printed before valid below.
  const uint16_t wave = u16_at(r, 22), valid = u16_at(r, 24), hf = u16_at(r, 26);
  for (uint32_t i = 0; i < DB_TRIGGER_CHANNELS; ++i) {
    // Each channel has 24 bytes from offset 28 on: three floats at the front, the state word at 20
    // and the limit word at 22.
    const size_t base = 28 + 24 * i;
    const uint16_t state = u16_at(r, base + 20);
    const uint16_t limits = u16_at(r, base + 22);
    frag(c, ROW_START);
    draw_printf(c, "%d", static_cast<int>(i));
    frag(c, CELL);
    draw_printf(c, "%c ", (wave >> i) & 1 ? 'x' : '-');
    draw_printf(c, "%c ", (hf >> i) & 1 ? 'x' : '-');
    draw_printf(c, "%c ", (valid >> i) & 1 ? 'x' : '-');
    frag(c, CELL);
    // Several state bits may be set, each giving a line. A state of 0x0012 has bits 1 and 4 and
    // prints "in_to_out", then "timeout" in red.
    for (uint32_t b = 0; b < 13; ++b) {
      if (!((state >> b) & 1)) continue;
      const bool red = b == 4 || b == 7;
      if (red) frag(c, FONT_RED);
      draw_printf(c, "%s<br>", trigger_state_names[b]);
      if (red) frag(c, FONT_END);
    }
    // The limit bits that colour each value: RMS turns red for Lo or Hi, Crest for Cr, Wdif for
    // WS. Limits of 0x5 mark RMS and Crest, and the last cell reads "Lo Cr".
    const uint16_t red_bits[3] = {0x3, 0x4, 0x8};
    for (int v = 0; v < 3; ++v) {
      frag(c, CELL);
      const bool red = (limits & red_bits[v]) != 0;
      if (red) frag(c, FONT_RED);
      fmt_value_4g(f32_at(r, base + 4 * v), c);
      if (red) frag(c, FONT_END);
    }
    frag(c, CELL);
    if (limits == 0) {
      draw_printf(c, "-");
    } else {
      frag(c, FONT_RED);
      for (uint32_t b = 0; b < 13; ++b) {
        if ((limits >> b) & 1) draw_printf(c, "%s ", limit_flag_names[b]);
      }
      frag(c, FONT_END);
    }
    frag(c, ROW_END);
  }
  frag(c, TABLE_PLAIN_END);
  // Stored in seconds and printed in milliseconds: 0.01 gives 10.000.
  draw_printf(c, "<br>Half Period: %.3f mSec", static_cast<double>(f32_at(r, 18)) * 1000.0);
}

void dump_journal_values(draw_context_type* c, const db_generic_type* r) {
  const uint16_t kind = u16_at(r, 16);
  if (kind > 9) return;  // no parameter table beyond the ten kinds
  uint32_t n = parameter_count(kind);
  // The cap keeps k inside the record's two arrays, one state byte for each value from offset 20
  // and one float for each from 220.
  if (n > MAX_NUM_DB_POWER_VALUES) n = MAX_NUM_DB_POWER_VALUES;
  frag(c, TABLE);
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t state = r->bytes[20 + k];
    frag(c, ROW_START);
    const char* name = parameter_internal_name(static_cast<uint16_t>(k), kind);
    draw_printf(c, "%s", name != nullptr ? name : "");
    frag(c, CELL);
    // State 0 means a plain value. Any other state puts the number in red, followed by the name of
    // the transition.
    if (state) frag(c, FONT_RED);
    draw_printf(c, "%g", static_cast<double>(f32_at(r, 220 + 4 * k)));
    if (state) {
      draw_printf(c, " %s", limit_transition_name(state));
      frag(c, FONT_END);
    }
    frag(c, ROW_END);
  }
  frag(c, TABLE_END);
}

void dump_harmonic_values(draw_context_type* c, const db_generic_type* r) {
  draw_printf(c, "<h4>Magnitudes:</h4>");
  frag(c, TABLE);
  // Two sets of fifty floats, at 20 and at 220, printed side by side; together they end at byte
  // 420, the size of the record. Row 0 is the DC part and row 1 the fundamental.
  for (uint32_t k = 0; k < 50; ++k) {
    frag(c, ROW_START);
    if (k == 0) {
      draw_printf(c, "DC:");
    } else if (k == 1) {
      draw_printf(c, "Fund:");
    } else {
      draw_printf(c, "%.2d: ", static_cast<int>(k));
    }
    frag(c, CELL);
    fmt_value_4g(f32_at(r, 20 + 4 * k), c);
    frag(c, CELL);
    fmt_value_4g(f32_at(r, 220 + 4 * k), c);
    frag(c, ROW_END);
  }
  frag(c, TABLE_END);
}

void dump_userfreq_values(draw_context_type* c, const db_generic_type* r) {
  draw_printf(c, "<h4>Magnitudes:</h4>");
  uint32_t n = u16_at(r, 18);
  // The count comes from the record and is limited to the room there is: 64 input bytes from 20
  // end just where the frequencies begin at 84.
  if (n > 64) n = 64;
  for (uint32_t k = 0; k < n; ++k) {
    draw_printf(c, "Inp:%d, ", static_cast<int>(r->bytes[20 + k]));
    draw_printf(c, "%dHz, ", static_cast<int>(u16_at(r, 84 + 2 * k)));
    fmt_value_4g(f32_at(r, 276 + 4 * k), c);
    draw_printf(c, "<br>");
  }
}

// Reads records first..last, handing each to `row`, until a read fails.
template <typename F>
void for_records(uint32_t first, uint32_t last, F row) {
  for (uint32_t i = first; i <= last; ++i) {
    db_generic_type* r = nullptr;
    // The first failed read ends the run without an error for the caller. The callers close their
    // tables after this loop, so the page stays well formed.
    if (db_read_record(i, &r) != 0) break;
    row(r);
    // With last at the highest index, ++i would wrap to 0 and the loop condition would hold for
    // ever.
    if (i == 0xFFFFFFFFu) break;
  }
}

void print_value_or_na(draw_context_type* c, float v) {
  // Plus and minus 1e30 stand for "no value". The exact comparison works because the literal and
  // the stored number are the same float.
  if (v == 1e30f || v == -1e30f) {
    draw_printf(c, "N/A");
  } else {
    fmt_value_4g(v, c);
  }
  draw_printf(c, ",");
}

// The numbers must agree with the cases of db_dump_browser.
void keys_of_browser() { draw_softkeys("1=\x18 1000,2=\x19 1000,5=SecCyc,3=\x18\x18,4=\x19\x19,6=Exit"); }

void page_row_details(draw_context_type* c, const db_generic_type* r) {
  switch (u16_at(r, 4)) {
    case DB_HC_WAVE: {
      const float scale = f32_at(r, 24);
      float mx, mn;
      // Half-cycle waveforms carry a scale but no offset, so 0 is passed for it.
      sample_extremes(r, 28, wave_samples(), 0.0f, scale, &mx, &mn);
      draw_printf(c, "Inp:%d ", static_cast<int>(u16_at(r, 18)));
      draw_printf(c, "  ");
      fmt_value_small(mx, c);
      draw_printf(c, ", ");
      fmt_value_small(mn, c);
      draw_printf(c, "; ");
      fmt_value_small(scale, c);
      break;
    }
    case DB_HC_SUM:
      draw_printf(c, "%04x; ", static_cast<unsigned>(u16_at(r, 22)));
      for (uint32_t i = 0; i < DB_TRIGGER_CHANNELS; ++i) draw_printf(c, "%d, ", u16_at(r, 28 + 24 * i + 20));
      // The state words of all channels come first; values follow just for channels with a limit
      // flag, to keep the row short.
      for (uint32_t i = 0; i < DB_TRIGGER_CHANNELS; ++i) {
        if (u16_at(r, 28 + 24 * i + 22) == 0) continue;
        fmt_value_small(f32_at(r, 28 + 24 * i), c);
        draw_printf(c, ",");
      }
      break;
    case DB_JOURNAL:
      draw_printf(c, "%s ", name_of(journal_kind_names, u16_at(r, 16)));
      draw_printf(c, "%s ", name_of(value_kind_names, u16_at(r, 18)));
      break;
    case DB_LF_EVENT:
      // The two indexes of the records the event spans, the same pair dump_char_events_html prints
      // as "DB index".
      draw_printf(c, "%ld-%ld", static_cast<long>(u32_at(r, 46)), static_cast<long>(u32_at(r, 50)));
      break;
    default:
      break;
  }
}

}  // namespace

void open_html_dump() {
  // A dump still open is closed here without its footer. The flags are cleared before the new
  // open, so a failure leaves dumping and dump_intact at 0.
  if (dump_file != nullptr) std::fclose(dump_file);
  dump_file = nullptr;
  dumping = 0;
  dump_intact = 0;
  // Never through a planted link: the file is created or truncated in place.
  const int fd = ::open(dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    // When fdopen fails the descriptor still belongs to this function and has to be closed; after
    // success fclose takes care of it.
    if (fd >= 0) ::close(fd);
    put_console_text("\nError - cannot open file DB_dump.htm for writing.\n");
    return;
  }
  dump_file = f;
  dumping = 1;
  // The header is the first write to count. From here on dump_intact can only fall to 0, until the
  // next open.
  dump_intact = std::fputs(html_fragments[HEADER], dump_file) >= 0 ? 1 : 0;
}

void close_html_dump() {
  if (dump_file != nullptr) {
    if (std::fputs(html_fragments[FOOTER], dump_file) < 0) dump_intact = 0;
    // Output is buffered, so a full disk may show only when fclose writes the rest. Its result is
    // therefore part of the verdict.
    if (std::fclose(dump_file) != 0) dump_intact = 0;
  } else {
    // Without an open file there is nothing that could be whole, so a dump whose open failed also
    // reports 0.
    dump_intact = 0;
  }
  dump_file = nullptr;
  dumping = 0;
}

uint16_t dump_putc(uint16_t ch) {
  // The cast keeps the low byte of the character. A failed write is remembered in dump_intact and
  // not returned, since the result is the character itself.
  if (dumping && dump_file != nullptr && std::fputc(static_cast<uint8_t>(ch), dump_file) == EOF) dump_intact = 0;
  return ch;
}

uint16_t html_dump_on() { return dumping; }

uint16_t html_dump_written() { return dump_intact; }

namespace {
// Installed by the initializer below while the program starts, so no caller has to register it.
// The members are in the order open, close, put character.
const dump_sink_type html_dump_sink = {open_html_dump, close_html_dump, dump_putc};
// The dump kind of every drawing context writes into this file.
[[maybe_unused]] const bool sink_installed = (set_dump_sink(&html_dump_sink), true);
}  // namespace

// The pointer is kept and used at the next open, so the string must live that long; null returns
// to the default name.
void set_html_dump_path(const char* path) { dump_path = path != nullptr ? path : default_path; }

const char* measurement_display_name(uint16_t index, uint16_t category) {
  // The category is tested first, so parameter_count is asked just for the ten known ones.
  if (category > 9 || index >= parameter_count(category)) return nullptr;
  return parameter_internal_name(index, category);
}

// This pair does nothing here: code placed between the two calls gets no exclusion from it.
void cpu_interrupts_disable() {}
void cpu_interrupts_enable() {}

uint32_t db_dump_page_rows(uint32_t first, uint32_t last) {
  // Tested before the subtraction, which in unsigned numbers would turn an empty range into a huge
  // count. From 100 to 110 there are 11 rows; a full page has 29, the step of keys 3 and 4 in the
  // browser.
  if (first > last) return 0;
  const uint32_t remaining = last - first + 1;
  return remaining < 29 ? remaining : 29;
}

void db_dump_page(draw_context_type* c, uint32_t first, uint16_t seconds_form) {
  clear_display(c);
  clear_touch_zones();
  set_font(3, c);
  draw_string_centered(234, "DATABASE DUMP DIAGNOSTIC", c);
  move_text_cursor(0, 228, c);
  const uint32_t rows = db_dump_page_rows(first, setup_block.last_record_index);
  for (uint32_t k = 0; k < rows; ++k) {
    db_generic_type* r = nullptr;
    // A failed read ends the rows early, but the soft keys are still drawn, so the user can page
    // on or leave.
    if (db_read_record(first + k, &r) != 0) break;
    draw_printf(c, "\n%d ", static_cast<int>(u32_at(r, 0)));
    set_text_x(28, c);
    const timestamp_type t = time_of(r);
    if (seconds_form) {
      print_timestamp_ms_date(t, c);
    } else {
      print_timestamp_datetime(t, c);
    }
    // The type column starts further left while timestamp_debug is set; key 5 of the browser
    // switches it.
    set_text_x(run_state.timestamp_debug ? 76 : 148, c);
    draw_printf(c, "%s ", db_record_type_name(u16_at(r, 4)));
    page_row_details(c, r);
  }
  keys_of_browser();
  update_display(c);
}

uint8_t db_dump_browser() {
  uint32_t first = 0;
  bool redraw = true;
  draw_context_type c;
  init_draw_context(context_display, &c);
  for (;;) {
    if (redraw) db_dump_page(&c, first, 1);
    redraw = true;
    // Read again for each key, so the limits of paging follow a database that grows meanwhile.
    const uint32_t last = setup_block.last_record_index;
    switch (wait_key()) {
      // Paging stops at the first and the last record.
      case 1: first = first > 1000 ? first - 1000 : 0; break;
      // A step that would pass the last record is left out entirely: at 0 with a last index of 900
      // this key stays at 0. Backward steps stop at 0 instead.
      case 2: if (first + 1000 <= last) first += 1000; break;
      case 3: first = first > 29 ? first - 29 : 0; break;
      case 4: if (first + 29 <= last) first += 29; break;
      case 5: run_state.timestamp_debug ^= 1; break;
      case 6: return 6;
      // An unknown key changes nothing, so the page is not drawn again.
      default: redraw = false; break;
    }
  }
}

void db_read_speed_test() {
  char text[96];
  message_box("Start Read-Last-Ev Test", "5=OK");
  uint32_t start = current_time_seconds();
  db_generic_type* r = nullptr;
  const uint32_t last = setup_block.last_record_index;
  db_read_record(0, &r);
  // The record before the last is the target, or record 1 when there are too few. The read of
  // record 0 just above belongs to the measured time.
  const uint32_t target = last <= 1 ? 1 : last - 1;
  const uint16_t status = db_read_record(target, &r);
  fmt_to_buffer_bounded(text, sizeof text, "%d Secs; rec:%d = type:%d ",
                        static_cast<int>(current_time_seconds() - start), static_cast<int>(target),
                        status == 0 ? static_cast<int>(u16_at(r, 4)) : -1);
  show_message(text);
  message_box("End", "5=OK");
  message_box("Start Read-to-End-Forwards Test", "5=OK");
  start = current_time_seconds();
  long waves = 0;
  // Counts from record 0 up to, but not including, the last index, and stops early at a failed
  // read. Times are in whole seconds, so short runs show 0.
  for (uint32_t i = 0; last > 0 && i < last; ++i) {
    if (db_read_record(i, &r) != 0) break;
    if (u16_at(r, 4) == DB_HC_WAVE) ++waves;
  }
  fmt_to_buffer_bounded(text, sizeof text, "\n%d Secs; %ld half-cycle waveforms",
                        static_cast<int>(current_time_seconds() - start), waves);
  show_message(text);
  message_box("End", "5=OK");
}

uint16_t dump_half_cycles_html(uint32_t first, uint32_t last) {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  open_dump(c);
  draw_printf(c, "<h2>Annotated DB Dump - Half Cycle detailed</h2>");
  draw_printf(c,
              "<p>One row per half-cycle record (HC_Wave, HC_Sum, HF_Wave). The column w,H,v shows for each "
              "input whether a waveform goes with the half cycle (input_has_wave_bitmask), whether a fast "
              "capture does (input_has_HF_wave_bitmask) and whether the input is valid "
              "(input_is_valid_bitmask): x set, - clear.</p>");
  frag(c, TABLE);
  for_records(first, last, [&](const db_generic_type* r) {
    const uint16_t type = u16_at(r, 4);
    // Takes the whole range of type numbers between the two. A new type placed between them would
    // reach the last branch below and be printed as a waveform.
    if (type >= DB_HC_WAVE && type <= DB_HF_WAVE) {
      record_head_cells(c, r, true);
      if (type == DB_HC_SUM) {
        dump_hc_summary_table(c, r);
      } else if (type == DB_HF_WAVE) {
        const timestamp_type t = time_of(r);
        const uint32_t hf_offset = u32_at(r, 22);
        const float offset = f32_at(r, 34), scale = f32_at(r, 38);
        uint32_t n = u16_at(r, 42);
        // The record holds 80 samples from offset 44: 44 + 80 x 2 = 204 bytes. The count printed
        // as N is the stored one, without this limit.
        if (n > 80) n = 80;
        draw_printf(c, "<b>Inp:%d</b> ", u16_at(r, 18));
        draw_printf(c, "(LF %d ", u16_at(r, 26));
        draw_printf(c, " -%d Ticks) ", u16_at(r, 28));
        draw_printf(c, "<br>%ld uSecs ", static_cast<long>(t.microseconds));
        draw_printf(c, "+%d uSecs = ", static_cast<int>(hf_offset));
        // The start of the fast capture is the time stamp's microseconds plus the offset: 500 and
        // 120 print as 620.
        draw_printf(c, "%ld uecs<br>", static_cast<long>(t.microseconds) + static_cast<long>(hf_offset));
        draw_printf(c, "Trig Flgs:%d ", u16_at(r, 20));
        draw_printf(c, "Offset:%g ", static_cast<double>(offset));
        draw_printf(c, "N: %d ", u16_at(r, 42));
        draw_printf(c, "Buf: %d<br> ", u16_at(r, 16));
        // Just the first eight samples are printed as a preview; the extremes below cover all n. A
        // sample of 110 with offset 10 and scale 0.5 prints 50.
        for (uint32_t k = 0; k < 8 && k < n; ++k) {
          draw_printf(c, "%g, ", static_cast<double>((static_cast<float>(i16_at(r, 44 + 2 * k)) - offset) * scale));
        }
        draw_printf(c, "<br>");
        float mx, mn;
        sample_extremes(r, 44, n, offset, scale, &mx, &mn);
        print_extremes(c, mx, mn, scale);
      } else {
        const float scale = f32_at(r, 24);
        draw_printf(c, "<b>Inp:%d;</b> ", u16_at(r, 18));
        draw_printf(c, "Secs/Samp:%g ", static_cast<double>(f32_at(r, 20)));
        float mx, mn;
        sample_extremes(r, 28, wave_samples(), 0.0f, scale, &mx, &mn);
        print_extremes(c, mx, mn, scale);
      }
      // Only a row that was opened is closed: other record types leave no
      // stray end tags in the table.
      frag(c, ROW_END);
    }
  });
  frag(c, TABLE_END);
  // Has to come before the result is read, since dump_intact is final only once the footer is
  // written and the file closed. The other dumps keep the same order.
  close_draw_context(c);
  return html_dump_written();
}

uint16_t dump_journal_harmonics_html(uint32_t first, uint32_t last) {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  open_dump(c);
  draw_printf(c, "<h2>Annotated DB Dump - Journal and Harmonics detailed</h2>");
  for_records(first, last, [&](const db_generic_type* r) {
    frag(c, BREAK_RULE);
    frag(c, TABLE);
    record_head_cells(c, r, false);
    frag(c, ROW_END);
    // The head's table is closed before the details, because the journal and harmonic details open
    // tables of their own.
    frag(c, TABLE_END);
    switch (u16_at(r, 4)) {
      case DB_JOURNAL:
        draw_printf(c, "<h4>%s %s</h4>", name_of(journal_kind_names, u16_at(r, 16)),
                    name_of(value_kind_names, u16_at(r, 18)));
        dump_journal_values(c, r);
        break;
      case DB_HARM_200:
        // Offset 16 is the input here and 18 the value kind. In a journal record 16 is the journal
        // kind, and in a user frequency record it is the value kind.
        draw_printf(c, "<h4>Inp:%d %s</h4>", u16_at(r, 16), name_of(value_kind_names, u16_at(r, 18)));
        dump_harmonic_values(c, r);
        break;
      case DB_USER_FREQ:
        draw_printf(c, "<h4>%s</h4>", name_of(value_kind_names, u16_at(r, 16)));
        dump_userfreq_values(c, r);
        break;
      case DB_EN50160:
        draw_printf(c, "Flags: %0X<br>total_rms_events: %d<br>, total_transient_events: %d",
                    static_cast<unsigned>(u16_at(r, 36)), u16_at(r, 38), u16_at(r, 40));
        break;
      default:
        break;
    }
  });
  close_draw_context(c);
  return html_dump_written();
}

uint16_t dump_summary_html(uint32_t first, uint32_t last) {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  open_dump(c);
  draw_printf(c, "<h2>Annotated DB Dump - Summary Only</h2>");
  frag(c, TABLE);
  for_records(first, last, [&](const db_generic_type* r) {
    // Each record opens a row, whatever its type, and ROW_END at the bottom closes it. Types
    // without a case keep an empty last cell.
    record_head_cells(c, r, false);
    switch (u16_at(r, 4)) {
      case DB_HC_WAVE: draw_printf(c, "<b>Inp:%d;</b> ", u16_at(r, 18)); break;
      case DB_JOURNAL:
        draw_printf(c, "%s ", name_of(journal_kind_names, u16_at(r, 16)));
        draw_printf(c, "%s ", name_of(value_kind_names, u16_at(r, 18)));
        break;
      case DB_HARM_200:
        draw_printf(c, "%s, Inp:%d ", name_of(value_kind_names, u16_at(r, 18)), u16_at(r, 16));
        break;
      case DB_EN50160: draw_printf(c, "Flags: %0X", static_cast<unsigned>(u16_at(r, 36))); break;
      default: break;
    }
    frag(c, ROW_END);
  });
  frag(c, TABLE_END);
  draw_printf(c, "<h2>DB Sizes for Types</h2>");
  // The sizes of the stored types are written as numbers, so they do not follow a change of layout
  // by themselves. They agree with the offsets used above, such as 20 + 2 x 200 = 420 for the
  // harmonics.
  draw_printf(c, "half_cycle_summary_type: %d<br>", 292);
  draw_printf(c, "half_cycle_waveform_type: %d<br>", 284);
  draw_printf(c, "hf_waveform_type: %d<br>", 204);
  draw_printf(c, "pinst_bins_type: %d<br>", 276);
  draw_printf(c, "flicker_modulation_wave_type: %d<br>", 532);
  draw_printf(c, "harmonics_200msec_type: %d<br>", 420);
  draw_printf(c, "user_freq_bins_type: %d<br>", 532);
  draw_printf(c, "journal_data_type: %d<br>", 1020);
  draw_printf(c, "en50160_compliance_type: %d<br>", 1016);
  draw_printf(c, "lf_event_type: %d<br>", 152);
  draw_printf(c, "trans_char_type: %d<br>", 108);
  draw_printf(c, "db_generic_type: %d<br><br>", static_cast<int>(sizeof(db_generic_type)));
  draw_printf(c, "MAX_NUM_DB_POWER_VALUES: %d<br>", MAX_NUM_DB_POWER_VALUES);
  draw_printf(c, "jrnlVOLTS_NUM_REGS: %d<br>", static_cast<int>(parameter_count(VOLTS)));
  draw_printf(c, " jrnlAMPS_NUM_REGS: %d<br>", static_cast<int>(parameter_count(AMPS)));
  draw_printf(c, "jrnlPOWER_NUM_REGS: %d<br>", static_cast<int>(parameter_count(POWER)));
  draw_printf(c, " jrnlHARM_NUM_REGS: %d<br>", static_cast<int>(parameter_count(HARM)));
  close_draw_context(c);
  return html_dump_written();
}

uint16_t dump_char_events_html(uint32_t first, uint32_t last) {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  open_dump(c);
  draw_printf(c, "<h2>Annotated DB Dump - Characterized Events Only</h2>");
  frag(c, TABLE);
  for_records(first, last, [&](const db_generic_type* r) {
    // Records of other types get a row too, with the head cells and an empty last one, so gaps
    // between events can be followed by index.
    record_head_cells(c, r, false);
    const uint16_t type = u16_at(r, 4);
    if (type == DB_LF_EVENT) {
      draw_printf(c, "DB index: %ld-%ld<br>", static_cast<long>(u32_at(r, 46)), static_cast<long>(u32_at(r, 50)));
      draw_printf(c, "<b>Maxs:</b><br>");
      // The minimums start at 60 and the maximums at 104, which leaves room for eleven floats in
      // the first array.
      for (uint32_t i = 0; i < DB_TRIGGER_CHANNELS; ++i) print_value_or_na(c, f32_at(r, 104 + 4 * i));
      draw_printf(c, "<br><b>Mins:</b><br>");
      for (uint32_t i = 0; i < DB_TRIGGER_CHANNELS; ++i) print_value_or_na(c, f32_at(r, 60 + 4 * i));
    } else if (type == DB_TR_CHAR) {
      const uint16_t kind = u16_at(r, 16);
      draw_printf(c, "Inp: %d: ", u16_at(r, 24));
      draw_printf(c, "%.1f uSec from start, ", static_cast<double>(f32_at(r, 32)));
      draw_printf(c, "duration = %.1f uSec<br>", static_cast<double>(f32_at(r, 44)));
      draw_printf(c, "<i>%s</i> ", english_of(transient_severity_texts, u16_at(r, 20)));
      draw_printf(c, "<i>%s</i>", english_of(transient_polarity_texts, u16_at(r, 30)));
      draw_printf(c, "<b> %s</b> ", english_of(transient_kind_texts, kind));
      // Turns a time in microseconds into an angle: the offset at 64 divided by the field at 40,
      // plus the field at 36. With 500, 50 and 30 it prints 40.0.
      draw_printf(c, "at %.1f Deg, ", static_cast<double>(f32_at(r, 64) / f32_at(r, 40) + f32_at(r, 36)));
      draw_printf(c, "<i>%s</i><br>", english_of(transient_class_texts, u16_at(r, 18)));
      // The rise, fall and peak figures are printed just for kinds 1 to 3. In these texts %%
      // prints a single percent sign.
      if (kind >= 1 && kind <= 3) {
        draw_printf(c, "<br>10%%: ampl=%g, offset %.1f usec", static_cast<double>(f32_at(r, 76)),
                    static_cast<double>(f32_at(r, 64)));
        draw_printf(c, "<br>50%%: ampl=%g, offset %.1f usec", static_cast<double>(f32_at(r, 56)),
                    static_cast<double>(f32_at(r, 48)));
        draw_printf(c, "<br>90%%: ampl=%g, rise %.1f usec", static_cast<double>(f32_at(r, 80)),
                    static_cast<double>(f32_at(r, 68)));
        draw_printf(c, "<br>Fall: offset %.1f usec", static_cast<double>(f32_at(r, 72)));
        draw_printf(c, "<br>Worst Peak-Peak=%g", static_cast<double>(f32_at(r, 96)));
        draw_printf(c, "<br>Peak=%g", static_cast<double>(f32_at(r, 88)));
        draw_printf(c, "<br>Peak-Peak Adj=%g", static_cast<double>(f32_at(r, 92)));
      }
      draw_printf(c, "<br>Related Summary idx: %ld<br>", static_cast<long>(u32_at(r, 26)));
    }
    frag(c, ROW_END);
  });
  frag(c, TABLE_END);
  close_draw_context(c);
  return html_dump_written();
}

uint16_t dump_meters_html() {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  open_dump(c);
  draw_printf(c, "<center><h1>Brute Force Meters Dump</h1></center>");
  for (uint16_t cat = 0; cat < 10; ++cat) {
    const uint16_t n = parameter_count(cat);
    // Categories run from 0 to 9, so the table's last name, the one for bad kinds, is not reached.
    draw_printf(c, "<h2>%s, %d Values</h2>", journal_kind_names[cat], static_cast<int>(n));
    frag(c, TABLE);
    for (uint16_t k = 0; k < n; ++k) {
      frag(c, ROW_START);
      const char* name = parameter_internal_name(k, cat);
      draw_printf(c, "%s%s", name != nullptr ? name : "", html_fragments[CELL]);
      // The value is asked for as the row is written, so rows of one page can belong to slightly
      // different moments.
      fmt_value_4g(parameter_value(k, cat), c);
      frag(c, ROW_END);
    }
    frag(c, TABLE_END);
  }
  close_draw_context(c);
  return html_dump_written();
}

uint16_t dump_jrnl_thresholds_html() {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  open_dump(c);
  draw_printf(c, "<center><h1>Brute Force Jrnl Thresholds Dump</h1></center>");
  draw_printf(c, "<center>Order is HiHi, Hi, Lo, LoLo, DdBnd, Hyst, Nom, ByTime</center>");
  for (uint16_t cat = 0; cat < 10; ++cat) {
    const uint16_t n = parameter_count(cat);
    draw_printf(c, "<h2>%s, %d Values</h2>", journal_kind_names[cat], static_cast<int>(n));
    frag(c, TABLE);
    for (uint16_t k = 0; k < n; ++k) {
      // Made new and zeroed for each parameter, so nothing of the previous record can show in this
      // row.
      threshold_record_type rec{};
      read_limit_record(k, &rec, cat);
      // Bit v of the flags belongs to values[v], so this order must match the bits as well as the
      // heading printed above.
      const float values[7] = {rec.limit_very_high, rec.limit_high,       rec.limit_low,    rec.limit_very_low,
                               rec.limit_dead_band, rec.limit_hysteresis, rec.limit_nominal};
      const uint32_t flags = rec.limit_flags;
      frag(c, ROW_START);
      const char* name = parameter_internal_name(k, cat);
      draw_printf(c, "%s%s", name != nullptr ? name : "", html_fragments[CELL]);
      for (uint32_t v = 0; v < 7; ++v) {
        const bool set = (flags >> v) & 1;
        // Grey marks a value whose bit is clear. The others are red when one of the lowest three
        // bits is set, else black: flags 0x12 give Hi and DdBnd in red, flags 0x50 give DdBnd and
        // Nom in black.
        frag(c, !set ? FONT_GREY : (flags & 0x7) ? FONT_RED : FONT_BLACK);
        fmt_value_4g(values[v], c);
        draw_printf(c, ", %s", html_fragments[FONT_END]);
      }
      if (flags & 0x8) draw_printf(c, "T");
      frag(c, ROW_END);
    }
    frag(c, TABLE_END);
  }
  close_draw_context(c);
  return html_dump_written();
}
