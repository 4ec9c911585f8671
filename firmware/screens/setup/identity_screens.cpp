// The factory screen that writes a new instrument identity record, and the
// view of the identity in use.
#include <cstdint>
#include <cstring>

#include "base/date_time.h"
#include "base/draw_context.h"
#include "base/hw_hooks.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/date_print.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keyboard.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/setup/instrument_settings.h"
#include "screens/setup/service_screens.h"

namespace {

// One selectable type: the name the screen shows, the code that starts the serial number and the
// option bits that go into the record. The code is four characters and a NUL; the copy into the
// record takes the four alone.
struct instrument_type_entry {
    const char* name;
    char code[5];
    uint32_t option_bits;
};
// The position in this table is the stored instrument_type, so moving an entry changes the meaning
// of identity records already written.
const instrument_type_entry instrument_types[8] = {
    {"Meridane 6250", "6250", 0},         {"PowerQuorvane QT9", "QT90", 0x00000004},
    {"PowerQuorvane QT7", "QT94", 0x00000006}, {"Meridana 625S", "625S", 0},
    {"Solvantis 625J", "625J", 0},        {"Solvantis", "SLUS", 0},
    {"HN 5170 (6250)", "HN70", 0},        {"HN 5172 (QT9)", "HN72", 0},
};
constexpr uint32_t type_rows[4] = {177, 137, 97, 57};

void draw_type_screen(uint16_t selected) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_touch_zones();
    clear_display(&context);
    draw_screen_title("\bSelect Instrument Type\b", &context);
    for (uint16_t type = 0; type < 8; ++type) {
        // Types 0 to 3 fill the left column and 4 to 7 the right one: type 5 lands at x 190, y 137
        // and answers as key 13.
        const uint32_t x = type < 4 ? 30 : 190;
        const uint32_t y = type_rows[type % 4];
        draw_check_box(8 + type, x, y, 13, type == selected, 0, &context);
        set_font(font_bold, &context);
        set_draw_color(color_ink, &context);
        draw_string_at(x + 30, y + 3, instrument_types[type].name, &context);
    }
    draw_softkeys("1=View");
    draw_softkeys("2=LCD");
    draw_softkeys(lang(keys_ok));
    draw_softkeys("6=Cancel");
    update_display(&context);
}

void show_live_identity() {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_softkeys(lang(keys_ok));
    identity_contents_view(&context);
    update_display(&context);
    while (wait_key() != 5) {
    }
}

// Builds the new record in a local variable and writes that to flash: first the type's defaults,
// then the serial number from the keyboard, then a question before the write.
void build_and_save(uint16_t type) {
    instrument_identity_type record;
    // Clears padding and unused bytes too, so nothing left over on the stack reaches the flash.
    std::memset(&record, 0, sizeof record);
    record.instrument_type = type;
    record.option_bits = instrument_types[type].option_bits;
    timestamp_type now{};
    now.seconds = current_time_seconds();
    record.init_time = now;
    std::memcpy(record.serial_number, instrument_types[type].code, 4);
    message_box("Enter 'Serial Number'", lang(keys_ok));
    // The keyboard writes its whole buffer back: edit a copy of its size.
    char serial[keyboard_text_bytes] = {};
    // The last byte of serial stays zero, so the text ends even when the source field has no NUL.
    std::memcpy(serial, record.serial_number, sizeof serial - 1);
    if (keyboard_entry("Enter 'Serial Number'", serial) == 5) {
        // A shorter entry must not keep the tail of the old code. With the keyboard cancelled this
        // is skipped, and the four-character type code stays as the serial number.
        std::memset(record.serial_number, 0, sizeof record.serial_number);
        std::memcpy(record.serial_number, serial, std::strlen(serial));
    }
    if (message_box("Save to Flash?", lang(keys_yes_no)) != 5) return;
    // Up to three tries, each failure reported; after the third the record is dropped.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (write_identity_flash(&record) == 1) {
            select_softkey_skin();
            message_box("Written to Flash.", lang(keys_ok));
            return;
        }
        message_box("Write Error.", lang(keys_ok));
    }
}

}  // namespace

const char* instrument_type_name(uint16_t type) { return type < 8 ? instrument_types[type].name : "?"; }

void identity_contents_view(draw_context_type* context) {
    draw_screen_title("\bContents:\b", context);
    set_font(font_regular, context);
    set_draw_color(color_ink, context);
    move_text_cursor(6, 204, context);
    const instrument_identity_type live = instrument_identity;
    draw_string(instrument_type_name(live.instrument_type), context);
    draw_string("\nInit at: ", context);
    print_timestamp_datetime(live.init_time, context);
    draw_printf(context, "\nBit Flags: %08X", unsigned(live.option_bits));
    // The serial number is a fixed-size field that need not end in a NUL.
    draw_printf(context, "\nSN: %.*s", static_cast<int>(sizeof live.serial_number), live.serial_number);
}

void instrument_type_screen() {
    // Asked once, so that the leave call at the end matches the enter call even if the answer
    // changes meanwhile.
    const bool factory_mode = factory_hook_query() == 1;
    if (factory_mode) factory_hook_enter();
    uint16_t selected = instrument_identity.instrument_type;
    // The selection indexes instrument_types later, so a stored type beyond 7 starts at 0.
    if (selected > 7) selected = 0;
    for (;;) {
        draw_type_screen(selected);
        uint8_t key = wait_for_key();
        if (key >= 8 && key <= 15) {
            selected = uint16_t(key - 8);
        } else if (key == 1) {
            show_live_identity();
        } else if (key == 2) {
            select_lcd_type();
        } else if (key == 5) {
            // The screen ends after this whether the record was written, declined or failed.
            build_and_save(selected);
            break;
        } else if (key == 6) {
            break;
        }
    }
    if (factory_mode) factory_hook_leave();
}
