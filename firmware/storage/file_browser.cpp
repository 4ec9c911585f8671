// The file browser: lists the files of one kind on a drive and opens the
// one the user picks.
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/draw_context.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "storage/data_files.h"

namespace {

// Fills the eleven entries of a text with the same words, so these messages read alike in each
// language.
#define SAME_TEXT(s) lang_text{{s, s, s, s, s, s, s, s, s, s, s}}

const lang_text text_not_found = SAME_TEXT("File Not Found");
const lang_text text_template_loaded = SAME_TEXT("Setup Template Loaded");
const lang_text text_template_error = SAME_TEXT("Error Reading Setup Template");
const lang_text text_data_file_error = SAME_TEXT("Error Reading Data File");
const lang_text text_title_templates = SAME_TEXT("Select Setup Template to Load");
const lang_text text_title_data = SAME_TEXT("Select Data File to View");
const lang_text text_title_list = SAME_TEXT("File List");
const lang_text text_legend_data = SAME_TEXT(" Data File");
const lang_text text_legend_setup = SAME_TEXT(" Setup File");
const lang_text text_legend_unknown = SAME_TEXT(" Unknown File");

constexpr uint32_t MEBIBYTE = 1048576;

void draw_file_rows(uint16_t kind, uint32_t first_visible, draw_context_type* context) {
  for (uint32_t k = 0; k < 8 && first_visible + k < file_count; ++k) {
    const file_entry_type& e = file_table[first_visible + k];
    // Rows stand 23 apart, from y 199 for the first down to 38 for the eighth.
    const uint32_t y = 222 - 23 * (k + 1);
    // Only the full list mixes kinds, so only there does the colour tell them apart; draw_legend
    // must keep the same colours.
    if (kind == 2) {
      set_draw_color(e.kind == 0 ? color_green : e.kind == 1 ? color_ink : color_red, context);
    } else {
      set_draw_color(color_ink, context);
    }
    char name[FILE_NAME_CHARS];
    std::memcpy(name, e.name, sizeof name);
    // The last byte is set to zero so that drawing stops inside the copy even when the field is
    // full.
    name[sizeof name - 1] = 0;
    set_font(3, context);
    move_text_cursor(6, y, context);
    draw_printf(context, "%d. ", static_cast<int>(first_visible + k + 1));
    set_font(0, context);
    draw_string(name, context);
    move_text_cursor(186, y, context);
    // 1536 bytes print as 1.5 KB; from 1,048,576 on the unit is MB, with that size as 1.0 MB.
    if (e.size < MEBIBYTE) {
      draw_printf(context, "%.1f KB", static_cast<double>(e.size) / 1024.0);
    } else {
      draw_printf(context, "%.1f MB", static_cast<double>(e.size) / static_cast<double>(MEBIBYTE));
    }
    move_text_cursor(228, y + 5, context);
    // The hour is in the top five bits and the minute in the six below: 0x6B40 prints as 13:26.
    // The seconds are left out.
    draw_printf(context, "%.2d:%.2d", e.time >> 11, (e.time >> 5) & 63);
    move_text_cursor(228, y - 2, context);
    // Printed as month, day, year; the year field counts from 1980.
    draw_printf(context, "%.2d.%.2d.%.2d", (e.date >> 5) & 15, e.date & 31, (e.date >> 9) + 1980);
  }
  set_draw_color(color_ink, context);
}

void draw_legend(draw_context_type* context) {
  // Colours and labels are paired by index, so both arrays must keep the same order.
  const uint8_t colors[3] = {color_ink, color_green, color_red};
  const lang_text* labels[3] = {&text_legend_data, &text_legend_setup, &text_legend_unknown};
  set_font(3, context);
  // The list's ninth row (222 - 23 x 9 = 15) lies under the soft keys
  // (rows 0..20): the legend stands just above them, below the list's frame.
  const uint32_t y = 22;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t x = 12 + 72 * i;
    set_draw_color(colors[i], context);
    fill_rect(x, y, x + 5, y + 5, context);
    move_text_cursor(x + 6, y, context);
    draw_string(lang(*labels[i]), context);
  }
  set_draw_color(color_ink, context);
}

// Builds "directory/name" for an entry chosen by the user.
bool build_path(char* out, size_t capacity, char drive, const char* name) {
  const char* dir = drive_directory(drive);
  if (dir == nullptr) return false;
  int n = std::snprintf(out, capacity, "%s/%s", dir, name);
  // snprintf returns the length the whole path needs. A path that does not fit is refused, since a
  // shortened one could name another file.
  return n > 0 && static_cast<size_t>(n) < capacity;
}

// The refusal names the file, so that the user knows which one to look at.
void refused(const lang_text& what, const char* name) {
  char text[256];
  std::snprintf(text, sizeof text, "%s\n%s", lang(what), name);
  message_box(text, lang(keys_ok));
}

}  // namespace

// Each pass of the outer loop lists one drive, starting with C; the inner loop redraws and handles
// keys until a drive key asks for a new list. A drive without matching files ends the browser with
// 6, also after a change of drive.
uint8_t file_browser(uint16_t kind) {
  file_drive = 'C';
  for (;;) {
    if (find_files(kind) == 0) {
      message_box(lang(text_not_found), lang(keys_ok));
      return 6;
    }
    draw_context_type context;
    init_draw_context(context_display, &context);
    const lang_text& title = kind == 0 ? text_title_templates : kind == 1 ? text_title_data : text_title_list;
    open_scroll_list(file_count, 0, lang(title), kind == 2 ? 0 : 1, 8, &context);
    // A new list starts at its top, because positions from the previous drive may lie beyond its
    // end.
    uint32_t first_visible = 0;
    uint32_t selected = 0;
    bool relist = false;
    while (!relist) {
      set_font(0, &context);
      move_text_cursor(280, 229, &context);
      draw_printf(&context, " %c:", file_drive);
      if (kind == 2) draw_legend(&context);
      draw_file_rows(kind, first_visible, &context);
      draw_softkeys("1=D:,2=E:,3=H:,4=F:");
      update_display(&context);
      uint8_t key = 0;
      run_scroll_list(&first_visible, &selected, &key, &context);
      if (key >= 1 && key <= 4) {
        // Keys 1 to 4 index this array, so its order must follow the soft key line above.
        static const char letters[4] = {'D', 'E', 'H', 'F'};
        file_drive = letters[key - 1];
        relist = true;
      } else if (key == 6) {
        return 6;
      } else if (key == 5 && selected < file_count) {
        const file_entry_type& e = file_table[selected];
        char name[FILE_NAME_CHARS];
        std::memcpy(name, e.name, sizeof name);
        name[sizeof name - 1] = 0;
        chosen_file_size = e.size;
        // In the plain list the choice is the whole result: no file is opened, and
        // chosen_file_size already holds its size.
        if (kind == 2) return 5;
        char path[4096];
        if (!build_path(path, sizeof path, file_drive, name)) return 6;
        if (kind == 1) {
          // The loaders report success with 6, while this function reports a loaded file with 5
          // and a refused one with 6. The two codes must not be passed through.
          if (load_data_file(path) == 6) {
            // Clearing all 33 bytes first supplies the ending zero after at most 32 characters.
            // The copy stops at the first dot, so "site.a.vdq" becomes "site".
            std::memset(data_file_name, 0, sizeof data_file_name);
            for (size_t i = 0; i < 32 && name[i] != 0 && name[i] != '.'; ++i) data_file_name[i] = name[i];
            put_console_text(" read file done");
            return 5;
          }
          put_console_text(" read file error");
          refused(text_data_file_error, name);
          return 6;
        }
        if (load_setup_template(path) == 6) {
          message_box(lang(text_template_loaded), lang(keys_ok));
          // Comes after a successful load, because it judges the setup that has just been
          // installed.
          warn_old_setup();
          return 5;
        }
        refused(text_template_error, name);
        return 6;
      }
    }
  }
}
