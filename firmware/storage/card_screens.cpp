/*
 * Shows the memory card to the user and lets them format it, browse its files or inspect its
 * identification record. The two card screens query the card into a local record, draw the figures
 * and the pie from that one record, and query again for each redraw, so text and picture agree.
 * Formatting runs through one shared dialog. The identification screen and its HTML dump both walk
 * the cf_fields table over cf_identify_record, so a row added there appears in both.
 */
#include "storage/card_screens.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "base/upcalls.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "events/event_index.h"
#include "storage/card_info.h"
#include "storage/data_files.h"
#include "storage/html_dump.h"

// Held in the card's own byte layout and read through the offsets in cf_fields, so its members
// must not move.
cf_identify_type cf_identify_record;

namespace {

// Fills all eleven slots of a lang_text with one text, so the wording is the same whichever
// language is selected.
#define SAME_TEXT(s) lang_text{{s, s, s, s, s, s, s, s, s, s, s}}

const lang_text text_title = SAME_TEXT("\bMemory Card\b|");
const lang_text text_card_status = SAME_TEXT("Card Status:");
const lang_text text_card_size = SAME_TEXT("Card Size:");
const lang_text text_free_space = SAME_TEXT("Free Space:");
const lang_text text_used_space = SAME_TEXT("Used Space:");
const lang_text text_monitoring_on = SAME_TEXT("Changing this parameter while monitoring is ON is not allowed.");
const lang_text text_format_question = SAME_TEXT("All data will be lost! Continue format?");
const lang_text text_format_ok = SAME_TEXT("Format Successful.");
const lang_text text_format_failed = SAME_TEXT("Format Failed!");
const lang_text text_site_tab = SAME_TEXT("Site Name/Memory Card");
const lang_text text_site_name = SAME_TEXT("Site Name:");
const lang_text text_memory_card = SAME_TEXT("Memory Card");
const lang_text text_status = SAME_TEXT("Status:");
const lang_text text_option_format = SAME_TEXT("\bFormat\b card (Data will be \berased\b).");
const lang_text text_option_contents = SAME_TEXT("Memory Card Contents.");
// Indexed by the card status, so the entries must keep the order of the CARD_ constants, from 0
// for not inserted to 6 for invalid.
const lang_text text_explain[7] = {
    SAME_TEXT("Cannot proceed without a memory card.\n\bPlease insert a valid memory card.\b"),
    SAME_TEXT("Press \bFinish\b to continue or:"),
    SAME_TEXT("Press \bFinish\b to continue or:"),
    SAME_TEXT("There is no more space on the card, select:"),
    SAME_TEXT("Cannot proceed with a \bfragmented card\b. Use the\nPC to save the data on the card and select:"),
    SAME_TEXT("Cannot proceed with an unformatted \ncard. Select:"),
    SAME_TEXT("Cannot proceed with an invalid card.\n\bPlease insert a valid memory card.\b"),
};

constexpr double MEBIBYTE = 1048576.0;

// The format question and its result; 1 when the card was formatted.
void format_card_dialog() {
  // Every answer but 5 leaves the card as it was.
  if (message_box(lang(text_format_question), "5=Yes,6=NO") != 5) return;
  // The status hook must give 6 before db_format_card is called at all; otherwise the dialog
  // reports failure with nothing formatted. The event index is reset only on success, so a card
  // that kept its data keeps its index.
  const bool formatted = card_hook_status_c() == 6 && db_format_card() == 1;
  if (formatted) reset_event_index();
  message_box(lang(formatted ? text_format_ok : text_format_failed), lang(keys_ok));
}

// Whole percent of the card in use, from the same figures as the screen's.
int used_percent(const card_info_type& info) {
  // A card of size zero would otherwise divide by zero below.
  if (info.size_bytes == 0) return 0;
  // Free space is capped at the size, because a larger value would wrap the unsigned subtraction
  // to a huge used figure.
  const uint32_t used = info.size_bytes - (info.free_bytes < info.size_bytes ? info.free_bytes : info.size_bytes);
  // Size 1000 with 250 free gives 75. Rounding means 0 does not prove an empty card nor 100 a full
  // one: 996 free of 1000 gives 0.
  return static_cast<int>(std::lround(100.0 * used / info.size_bytes));
}

void space_line(draw_context_type* c, uint32_t x, uint32_t y, const lang_text& label, double mb, int percent) {
  move_text_cursor(x, y, c);
  set_font(5, c);
  draw_string(lang(label), c);
  draw_printf(c, " \b%.2f MB (%d%%)\b", mb, percent);
}

void draw_explanation(draw_context_type* c, uint32_t status) {
  move_text_cursor(72, 94, c);
  set_font(0, c);
  // A status beyond the table falls back to the invalid-card text, as in card_status_text.
  draw_string(lang(text_explain[status < 7 ? status : 6]), c);
}

}  // namespace

// Exchanges the two 16-bit halves: 0x12345678 becomes 0x56781234, and a second call restores it.
uint32_t swap_words32(uint32_t value) { return value << 16 | value >> 16; }

// Draws wall, top face and outline in that order, each over the one before. Rows count upward
// here, so angles run counterclockwise from the right end and 180 to 360 degrees is the front of
// the disc.
void draw_used_pie(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t percent) {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  init_draw_context(context_display, c);
  if (percent > 100) percent = 100;
  const double cx = x + w / 2.0, cy = y + h / 2.0;
  // Nine rows are kept back for the wall. With y 36 and h 60 the centre is at 66 and ry is 21, so
  // the rim's lowest point is 45 and the wall ends at 36, the bottom of the box.
  const double rx = w / 2.0, ry = h / 2.0 - 9.0;
  // The radii are divisors below; a height under 20 or a width under 2 draws nothing.
  if (ry < 1.0 || rx < 1.0) return;
  // The used part runs from the boundary angle to 360 degrees.
  const double boundary = 360.0 - percent * 3.6;
  // At 25 percent the boundary is 270, so the used part spans 270 to 360. The test on percent is
  // needed at 0, where the boundary is 360 and the wall loop's last step would count as used.
  auto used = [&](double deg) { return percent > 0 && deg >= boundary; };
  auto angle_of = [&](double dx, double dy) {
    // Dividing by the radii turns the ellipse back into a circle, so the angle matches the cosine
    // and sine points of the rim; without it the colour edge would miss the radius line. atan2
    // gives negative angles for the front half, and adding 360 turns -90 into 270.
    double a = std::atan2(dy / ry, dx / rx) * 180.0 / M_PI;
    return a < 0.0 ? a + 360.0 : a;
  };
  auto put = [&](int32_t px, int32_t py) {
    // Coordinates stay signed up to this test, so points left of or below the panel are dropped
    // instead of wrapping to large values.
    if (px >= 0 && py >= 0 && px < int32_t(lcd_width) && py < int32_t(lcd_height)) put_pixel(px, py, c);
  };
  // The disc's wall: the lower half of the rim, 9 rows deep.
  for (int deg = 180; deg <= 360; ++deg) {
    const double r = deg * M_PI / 180.0;
    const int32_t px = static_cast<int32_t>(std::lround(cx + rx * std::cos(r)));
    const int32_t py = static_cast<int32_t>(std::lround(cy + ry * std::sin(r)));
    set_draw_color(used(deg) ? color_ink : color_dark_grey, c);
    for (int32_t d = 0; d <= 9; ++d) put(px, py - d);
  }
  // The top face in the legend's colours: free space white (an outlined
  // square), used space light grey (a filled one).
  for (int32_t py = static_cast<int32_t>(cy - ry); py <= static_cast<int32_t>(cy + ry); ++py) {
    for (int32_t px = static_cast<int32_t>(cx - rx); px <= static_cast<int32_t>(cx + rx); ++px) {
      const double dx = px - cx, dy = py - cy;
      // Skips the corners of the bounding box that lie outside the ellipse.
      if ((dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) > 1.0) continue;
      set_draw_color(used(angle_of(dx, dy)) ? color_light_grey : color_white, c);
      put(px, py);
    }
  }
  // Ink outline: the rim, the radius to the right end and to the boundary.
  set_draw_color(color_ink, c);
  for (int deg = 0; deg < 360; ++deg) {
    const double r = deg * M_PI / 180.0;
    put(static_cast<int32_t>(std::lround(cx + rx * std::cos(r))), static_cast<int32_t>(std::lround(cy + ry * std::sin(r))));
    // The front half gets a second rim nine rows lower, the bottom edge of the wall. The two side
    // lines drawn after the loop join both rims at the left and right ends.
    if (deg > 180) {
      put(static_cast<int32_t>(std::lround(cx + rx * std::cos(r))),
          static_cast<int32_t>(std::lround(cy + ry * std::sin(r))) - 9);
    }
  }
  draw_vline(static_cast<uint32_t>(std::lround(cx - rx)), static_cast<uint32_t>(cy - 9), static_cast<uint32_t>(cy), c);
  draw_vline(static_cast<uint32_t>(std::lround(cx + rx)), static_cast<uint32_t>(cy - 9), static_cast<uint32_t>(cy), c);
  // At 0 or 100 percent the disc is one piece and has no dividing radii.
  if (percent > 0 && percent < 100) {
    const double r = boundary * M_PI / 180.0;
    const uint32_t bx = static_cast<uint32_t>(std::lround(cx + rx * std::cos(r)));
    const uint32_t by = static_cast<uint32_t>(std::lround(cy + ry * std::sin(r)));
    draw_line(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), static_cast<uint32_t>(cx + rx),
              static_cast<uint32_t>(cy), 0, c);
    draw_line(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), bx, by, 0, c);
    // A boundary above 180 degrees, meaning less than half used, lies on the visible front, so its
    // edge continues down the wall. At 60 percent it is 144 degrees, at the back, and no such line
    // is drawn.
    if (boundary > 180.0) draw_vline(bx, by - 9, by, c);
  }
}

// Each turn of the outer loop queries the card and draws the whole screen; key 6 is the only way
// out.
uint8_t memory_card_screen() {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  init_draw_context(context_display, c);
  for (;;) {
    card_info_type info;
    card_query_space(&info);
    clear_display(c);
    clear_touch_zones();
    draw_menu(lang(text_title));
    const uint32_t status = info.status;
    const double size_mb = info.size_bytes / MEBIBYTE, free_mb = info.free_bytes / MEBIBYTE;
    const double used_mb = size_mb - free_mb;
    const int used = used_percent(info);
    set_font(0, c);
    draw_string_at(24, 195, lang(text_card_status), c);
    draw_string_at(150, 195, card_status_text(status), c);
    // Status 1 to 4 have figures worth showing. Without a card, or with an unformatted or invalid
    // one, only the status line appears.
    if (status >= 1 && status <= 4) {
      set_font(5, c);
      draw_string_at(24, 168, lang(text_card_size), c);
      move_text_cursor(150, 168, c);
      // Size, free and used space rounded alike, so that they add up.
      draw_printf(c, "%.2f MB", size_mb);
      draw_used_pie(24, 36, 150, 60, used);
      draw_rect(108, 97, 300, 138, 0, c);
      // The free percentage is taken from the rounded used one, so the two lines add up to 100.
      space_line(c, 128, 122, text_free_space, free_mb, 100 - used);
      draw_rect(112, 122, 120, 130, 0, c);
      space_line(c, 128, 104, text_used_space, used_mb, used);
      set_draw_color(color_light_grey, c);
      fill_rect(112, 104, 120, 112, c);
      set_draw_color(color_ink, c);
    }
    draw_softkeys("1=Format,2=View,6=Exit");
    update_display(c);
    // The screen stands until a key comes or the card's figures change:
    // drawing it anew on every poll would make it flicker.
    uint8_t key = 0;
    while (key == 0) {
      key = wait_key();
      if (key != 0) break;
      card_info_type now;
      card_query_space(&now);
      // Leaving with key still 0 matches none of the branches below, so the outer loop simply
      // redraws with the new figures.
      if (now.status != info.status || now.free_bytes != info.free_bytes || now.size_bytes != info.size_bytes)
        break;
    }
    // Without a card the Format key does nothing; during monitoring it brings a refusal instead of
    // the question.
    if (key == 1 && status != CARD_NOT_INSERTED) {
      if (setup_block.monitoring_on) {
        message_box(lang(text_monitoring_on), lang(keys_ok));
      } else {
        format_card_dialog();
      }
    } else if (key == 2) {
      file_browser(2);
    } else if (key == 6) {
      return 6;
    }
  }
}

// The screen found on entry is saved once and restored at the start of every pass, so the page is
// drawn over it afresh after each action. It returns 4, 5 or 6 for the caller to act on.
uint8_t site_card_screen() {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  init_draw_context(context_display, c);
  save_screen(c);
  for (;;) {
    restore_screen(c);
    clear_touch_zones();
    draw_softkeys("4=Prev,5=Finish,6=Cancel");
    set_font(4, c);
    draw_tab_title(66, 239, lang(text_site_tab), c);
    set_font(5, c);
    draw_string_at(72, 204, lang(text_site_name), c);
    set_draw_color(color_light_grey, c);
    fill_rect(72, 177, 261, 195, c);
    set_draw_color(color_ink, c);
    // Zero-filled so that the copied name is terminated even when it fills its field; site_name
    // must therefore stay shorter than 34 bytes.
    char name[34] = {};
    std::memcpy(name, setup_block.site_name, sizeof setup_block.site_name);
    draw_string_at(74, 181, name, c);
    draw_softkey_at(264, 177, "1=Change");
    set_draw_color(color_grey, c);
    draw_hline(72, 314, 164, c);
    set_draw_color(color_ink, c);
    draw_string_at(72, 146, lang(text_memory_card), c);
    card_info_type info;
    card_query_space(&info);
    const uint32_t status = info.status;
    const uint32_t free_bytes = info.free_bytes;
    const int used = used_percent(info);
    if (status == 1 || status == 2) {
      draw_string_at(72, 128, lang(text_free_space), c);
      set_font(5, c);
      move_text_cursor(144, 128, c);
      // The unit follows the amount: 1048576 prints as 1.00MB, 1536 as 1.50KB and 900 as 900Bytes.
      if (free_bytes >= 1048576) {
        draw_printf(c, "%.2fMB", free_bytes / MEBIBYTE);
      } else if (free_bytes < 1024) {
        draw_printf(c, "%dBytes", static_cast<int>(free_bytes));
      } else {
        draw_printf(c, "%.2fKB", free_bytes / 1024.0);
      }
      draw_used_pie(214, 102, 100, 40, used);
      set_font(3, c);
      move_text_cursor(222, 147, c);
      draw_string(lang(text_free_space), c);
      draw_printf(c, "\t3%.1f%%\n", 100.0 - used);
      draw_string(lang(text_used_space), c);
      draw_printf(c, "\t3%.1f%%", static_cast<double>(used));
    }
    set_font(5, c);
    draw_string_at(72, 112, lang(text_status), c);
    draw_string_at(144, 112, card_status_text(status), c);
    draw_explanation(c, status);
    set_font(5, c);
    // Empty and partly filled cards offer Format and Contents. Full, fragmented and unformatted
    // ones offer Format alone, and a missing or invalid card gets no button, only the explanation.
    if (status == 1 || status == 2) {
      draw_button(7, 72, 65, 24, 24, c);
      draw_string_at(102, 70, lang(text_option_format), c);
      draw_button(8, 72, 38, 24, 24, c);
      draw_string_at(102, 43, lang(text_option_contents), c);
    } else if (status >= 3 && status <= 5) {
      draw_button(7, 72, 61, 24, 24, c);
      draw_string_at(102, 66, lang(text_option_format), c);
    }
    update_display(c);
    // Keys without a meaning here, 0 among them, keep waiting without a redraw. A break leaves
    // only this inner loop, so the page is rebuilt with fresh card figures after an action.
    for (;;) {
      const uint8_t key = wait_key();
      if (key == 1) {
        upcalls.enter_site_name();
        break;
      }
      if (key == 7) {
        format_card_dialog();
        break;
      }
      if (key == 8) {
        file_browser(2);
        break;
      }
      if (key >= 4 && key <= 6) return key;
    }
  }
}

namespace {

// One row describes one field of the identification record. A text row of size 0 marks an area
// whose name is listed with an empty value.
struct cf_field {
  const char* name;
  uint16_t offset;
  uint8_t size;  // 2 or 4 for numbers; text length otherwise (flag below)
  bool text;
};

// Rows appear on the screen and in the dump in this order. cf_identify_screen also picks rows 9,
// 13 and 14 by position for its heading, so a row inserted above them means changing those
// indexes.
const cf_field cf_fields[] = {
    {"general_config", 0, 2, false},
    {"default_number_of_cylinders", 2, 2, false},
    {"reserved_0", 4, 2, false},
    {"default_number_of_heads", 6, 2, false},
    {"num_unformatted_bytes_per_track", 8, 2, false},
    {"num_unformatted_bytes_per_sector", 10, 2, false},
    {"default_num_sectors_per_track", 12, 2, false},
    {"num_sectors_per_card", 14, 4, false},
    {"vendor_unique", 18, 2, false},
    {"serial_number[20]", 20, 20, true},
    {"buffer_type", 40, 2, false},
    {"buffer_size_in_512_increments", 42, 2, false},
    {"num_ecc_bytes", 44, 2, false},
    {"firmware_version[8]", 46, 8, true},
    {"model_number[40]", 54, 40, true},
    {"num_sectors_on_multiple_cmd", 94, 2, false},
    {"double_word_not_supported", 96, 2, false},
    {"capabilities", 98, 2, false},
    {"reserved_1", 100, 2, false},
    {"PIO_data_transfer_cycle_timing_mode", 102, 2, false},
    {"DAM_data_transfer_cycle_timing_mode", 104, 2, false},
    {"translation_parameters_are_valid", 106, 2, false},
    {"current_num_of_cylinders", 108, 2, false},
    {"current_num_of_heads", 110, 2, false},
    {"current_sectors_per_track", 112, 2, false},
    {"capacity_in_sectors", 114, 4, false},
    {"multiple_sector_setting", 118, 2, false},
    {"total_num_of_sectors_addressable_in_LBA", 120, 4, false},
    {"reserved_2[132]", 124, 0, true},
    {"security_status", 256, 2, false},
    {"vendor_unique_bytes[62]", 258, 0, true},
    {"power_requirement_description", 320, 2, false},
    {"reserved_3[190]", 322, 0, true},
};
// The table holds plain numbers for offsets; these checks stop the build if padding or a changed
// member shifts the record away from them.
static_assert(offsetof(cf_identify_type, capacity_in_sectors) == 114);
static_assert(offsetof(cf_identify_type, security_status) == 256);
static_assert(offsetof(cf_identify_type, power_requirement_description) == 320);

const uint8_t* cf_bytes() { return reinterpret_cast<const uint8_t*>(&cf_identify_record); }

// The card gives its two capacity counts with the low word first: they are
// shown and dumped with their words exchanged, and the record stays as the
// card gave it, so every showing and every dump agree.
uint32_t cf_number(const cf_field& f) {
  // Sizes other than 4 are read as 16 bits. The numbers at offsets 14 and 114 are not on four-byte
  // boundaries, which rules out reading them through a cast pointer.
  if (f.size != 4) return load_field<uint16_t>(cf_bytes(), f.offset);
  const uint32_t value = load_field<uint32_t>(cf_bytes(), f.offset);
  const bool low_word_first = f.offset == offsetof(cf_identify_type, capacity_in_sectors) ||
                              f.offset == offsetof(cf_identify_type, total_num_of_sectors_addressable_in_LBA);
  // A capacity read as 0xA1200007 comes out as 0x7A120. The four-byte sector count at offset 14 is
  // passed on unchanged.
  return low_word_first ? swap_words32(value) : value;
}

// A text field as a terminated string (reserved areas show as empty).
void cf_text(const cf_field& f, char* out, size_t capacity) {
  // One byte is kept for the terminator, so capacity must be at least 1. The 48-byte buffers of
  // the callers hold the longest text, the 40-byte model number, uncut.
  size_t n = f.size < capacity - 1 ? f.size : capacity - 1;
  std::memcpy(out, cf_bytes() + f.offset, n);
  out[n] = 0;
}

}  // namespace

uint8_t cf_identify_screen() {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  init_draw_context(context_display, c);
  for (;;) {
    clear_display(c);
    clear_touch_zones();
    set_font(3, c);
    set_draw_color(color_ink, c);
    move_text_cursor(4, 228, c);
    char text[48];
    // Model, firmware revision and serial number form the heading, and come again in the full list
    // below.
    cf_text(cf_fields[14], text, sizeof text);
    draw_printf(c, "CF CIS FOR %s\n", text);
    cf_text(cf_fields[13], text, sizeof text);
    draw_printf(c, "REV: %s\n", text);
    cf_text(cf_fields[9], text, sizeof text);
    draw_printf(c, "S/N: %s\n", text);
    for (const cf_field& f : cf_fields) {
      if (f.text) {
        cf_text(f, text, sizeof text);
        draw_printf(c, "%s \t8 :%s\n", f.name, text);
      } else {
        draw_printf(c, "%s \t8 :0x%x\n", f.name, static_cast<unsigned>(cf_number(f)));
      }
    }
    draw_softkeys("5=Dump,6=Exit");
    update_display(c);
    const uint8_t key = wait_key();
    // After a dump the loop draws the screen again; only key 6 leaves.
    if (key == 5) cf_identify_dump_html();
    if (key == 6) return 6;
  }
}

// Writes one HTML table row per entry of cf_fields through a context of the dump kind instead of
// the display. Fragments 0 and 1 enclose all rows; 8, 9 and 10 go before the name, between name
// and value, and after the value.
void cf_identify_dump_html() {
  draw_context_type ctx;
  draw_context_type* c = &ctx;
  init_draw_context(context_html_dump, c);
  draw_printf(c, "<h2>DB Dump - Compact flash CIS</h2>");
  draw_printf(c, "%s", html_fragments[0]);
  for (const cf_field& f : cf_fields) {
    if (f.text) {
      // The card's own texts: a card could put markup there.
      char text[48];
      cf_text(f, text, sizeof text);
      draw_printf(c, "%s%s%s", html_fragments[8], f.name, html_fragments[9]);
      // The field names come from the table in this program and can go through draw_printf, while
      // bytes read from the card take this separate call with their buffer size.
      draw_untrusted_string(text, sizeof text, c);
      draw_printf(c, "%s", html_fragments[10]);
    } else {
      draw_printf(c, "%s%s%s0x%X%s", html_fragments[8], f.name, html_fragments[9],
                  static_cast<unsigned>(cf_number(f)), html_fragments[10]);
    }
  }
  draw_printf(c, "%s", html_fragments[1]);
  // Comes last, after the closing fragment, because everything above is written through this
  // context.
  close_draw_context(c);
}
