// The Communications screen, the IP Address Settings screen of the
// fiber-optic-to-ethernet adapter and the guided adapter procedure.
#include <cstdint>
#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/keyboard.h"
#include "display/keypad.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "screens/setup/instrument_settings.h"

namespace {

const lang_text text_comms_menu = {{"Communications Settings|"}};
const lang_text text_enable = {{"Enable Communications"}};
const lang_text text_device_address = {{"Device Address"}};
const lang_text text_baud_rate = {{"Baud Rate (bps)"}};
const lang_text text_external_modem = {{"External modem connected"}};
const lang_text keys_change = {{"2=Change"}};
const lang_text keys_ip = {{"1=IP"}};
const lang_text keys_send = {{"1=Send"}};
const lang_text text_ip_title = {{"IP Address Settings"}};
const lang_text text_ip_explanation = {
    {"The values below are used to configure the fiber optic to ethernet adapter.  Pressing the \bOk\b button "
     "will store the values in the instrument.  You must press the \bSend\b button in order to configure the "
     "ethernet adapter.  When you press the \bSend\b button you will be guided through the steps you need to "
     "take to configure the adapter."}};
const lang_text text_ip_address = {{"IP Address"}};
const lang_text text_subnet_mask = {{"Subnet Mask"}};
const lang_text text_gateway = {{"Gateway"}};
const lang_text text_unplug = {{"\bUnplug the power to the ethernet adapter then press \bOK."}};
const lang_text text_switch_on = {{"\bSet the adapter dip switch number 1 in the \bON\b position then press \bOK."}};
const lang_text text_plug = {{"\bPlug the power back into the adapter then press \bOK."}};
const lang_text text_switch_off = {{"\bSet the adapter dip switch number 1 in the \bOFF\b position then press \bOK."}};
const lang_text text_sending = {{"Sending settings."}};

constexpr uint32_t baud_rates[4] = {9600, 38400, 57600, 115200};
constexpr uint32_t baud_box_x[4] = {30, 100, 170, 240};
constexpr uint32_t octet_x[4] = {115, 167, 219, 271};
constexpr uint32_t default_progress_polls = 3072;

network_address_type make_address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    network_address_type address{{a, b, c, d}, 0};
    address.value = uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
    return address;
}

// The 32-bit form always follows the octets.
network_address_type with_value(const network_address_type& address) {
    return make_address(address.octets[0], address.octets[1], address.octets[2], address.octets[3]);
}

struct comms_state {
    uint16_t enabled = 1;
    uint32_t device_address = 0;
    // Index into baud_rates; the default 3 is 115200.
    uint32_t baud_index = 3;
    uint16_t external_modem = 0;
};

// A checked box leaves its check glyph's font selected.
void check_box(int32_t id, uint32_t x, uint32_t y, uint16_t checked, draw_context_type* context) {
    draw_check_box(id, x, y, 15, checked, 0, context);
    set_font(font_bold, context);
    set_draw_color(color_ink, context);
}

// Paints the whole screen from state and sets up its touch ids again. The ids are a contract with
// communications_screen: 9 enable, 10 device address, 11 to 14 baud rates, 18 modem box. Changing
// one here means changing the test there.
void draw_communications(const comms_state& state) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_touch_zones();
    clear_display(&context);
    draw_menu(lang(text_comms_menu));
    draw_softkeys(lang(keys_ip));
    draw_softkeys(lang(keys_ok));
    draw_softkeys(lang(keys_cancel));
    set_font(font_bold, &context);
    set_draw_color(color_ink, &context);

    check_box(9, 25, 200, state.enabled, &context);
    set_draw_color(color_ink, &context);
    draw_string_at(55, 203, lang(text_enable), &context);
    draw_int_field(10, 150, 170, 1, 1, 3, int32_t(state.device_address), &context);
    set_draw_color(color_ink, &context);
    draw_string_at(20, 173, lang(text_device_address), &context);

    set_draw_color(color_light_grey, &context);
    draw_rect(20, 105, 310, 155, line_solid, &context);
    set_draw_color(color_ink, &context);
    draw_string_at(25, 141, lang(text_baud_rate), &context);
    for (uint32_t i = 0; i < 4; ++i) {
        check_box(int32_t(11 + i), baud_box_x[i], 115, state.baud_index == i, &context);
        set_draw_color(color_ink, &context);
        move_text_cursor(baud_box_x[i] + 25, 118, &context);
        draw_printf(&context, "%d", int(baud_rates[i]));
    }

    set_draw_color(color_light_grey, &context);
    draw_rect(20, 30, 310, 100, line_solid, &context);
    check_box(18, 30, 70, state.external_modem, &context);
    set_draw_color(color_ink, &context);
    draw_string_at(60, 73, lang(text_external_modem), &context);
    set_draw_color(color_light_grey, &context);
    draw_rect(30, 40, 235, 58, line_solid, &context);
    set_draw_color(color_ink, &context);
    // The modem string is a fixed-size field: never read past it.
    char modem[sizeof system_setup_record.modem_init + 1] = {};
    std::memcpy(modem, system_setup_record.modem_init, sizeof system_setup_record.modem_init);
    draw_string_at(32, 44, modem, &context);
    draw_softkey_at(245, 40, lang(keys_change));
    update_display(&context);
}

void draw_network_settings(const network_address_type (&addresses)[3]) {
    draw_context_type context;
    init_draw_context(context_display, &context);
    clear_display(&context);
    clear_touch_zones();
    draw_screen_title(lang(text_ip_title), &context);
    draw_softkeys(lang(keys_send));
    draw_softkeys(lang(keys_ok));
    draw_softkeys(lang(keys_cancel));
    set_draw_color(color_ink, &context);
    set_font(font_regular, &context);
    draw_wrapped_text(25, 295, 205, lang(text_ip_explanation), &context);
    set_font(font_bold, &context);
    const char* const names[3] = {lang(text_ip_address), lang(text_subnet_mask), lang(text_gateway)};
    const uint32_t top = is_double_byte_language() ? 101 : 110;
    for (uint32_t row = 0; row < 3; ++row) {
        const uint32_t y = top - 35 * row;
        set_draw_color(color_ink, &context);
        draw_string_at(25, y + 5, names[row], &context);
        for (uint32_t i = 0; i < 4; ++i) {
            // Touch ids run row by row from 7 to 18: the third octet of the subnet mask is 7 + 4 *
            // 1 + 2 = 13. network_settings_screen turns the id back into row and octet.
            draw_int_field(int32_t(7 + 4 * row + i), octet_x[i], y, 1, 1, 3, addresses[row].octets[i], &context);
            set_draw_color(color_ink, &context);
            if (i < 3) draw_string_at(octet_x[i] + 36, y + 5, ".", &context);
        }
    }
    update_display(&context);
}

// The array order is IP address, subnet mask, gateway; the names drawn in draw_network_settings
// and the initial values in network_settings_screen rely on the same order.
void store_addresses(const network_address_type (&addresses)[3]) {
    set_ip_address(addresses[0]);
    set_subnet_mask(addresses[1]);
    set_gateway_address(addresses[2]);
}

}  // namespace

// This setter and the two below ignore the value field of their argument: the stored 32-bit form
// is worked out from the octets.
void set_ip_address(const network_address_type& address) { system_setup_record.ip_address = with_value(address); }
void set_subnet_mask(const network_address_type& address) { system_setup_record.ip_mask = with_value(address); }
void set_gateway_address(const network_address_type& address) {
    system_setup_record.ip_gateway = with_value(address);
}

// Moves an open progress dialog from first towards count while polling the keys at each step.
// count is the end step, not a number of steps, and is held to 100; with first >= count nothing
// happens and 0 is returned. The key returned is that of the last step, as each poll overwrites
// it.
uint8_t progress_wait_steps(uint32_t first, uint32_t count, uint32_t polls) {
    if (polls == 0) polls = default_progress_polls;
    if (count > 100) count = 100;
    uint8_t key = 0;
    for (uint32_t step = first; step < count; ++step) {
        // Counting starts at 1, so a step takes at most polls - 1 waits: 3,071 with the default. A
        // key ends only the current step's wait, and the bar goes on.
        for (uint32_t i = 1; i < polls; ++i) {
            key = wait_key();
            if (key != 0) break;
        }
        update_progress_dialog(step + 1);
    }
    return key;
}

// Guides the user box by box and returns 1 when the procedure ran through, 0 when a Cancel stopped
// it; the caller stores the addresses only on 1. The order matters: both times the power is off
// before the switch is moved and comes back after it.
uint8_t program_network_adapter() {
    const lang_text* const before[3] = {&text_unplug, &text_switch_on, &text_plug};
    for (const lang_text* text : before)
        if (message_box(lang(*text), lang(keys_ok_cancel)) == 6) return 0;
    // Nothing is sent to the adapter here: the step is the timed pause of
    // the sending, and a touch only shortens it.
    open_progress_dialog(0, 100, lang(text_sending), 1, 1);
    // 65 steps bring the bar to 65; the next call then moves it to 100.
    progress_wait_steps(0, 65, 6143);
    update_progress_dialog(100);
    if (message_box(lang(text_unplug), lang(keys_ok_cancel)) == 6) return 0;
    if (message_box(lang(text_switch_off), lang(keys_ok_cancel)) == 6) return 0;
    message_box(lang(text_plug), lang(keys_ok_cancel));
    return 1;
}

// Edits a local copy of the three addresses. They reach system_setup_record when the adapter
// procedure completes or on Ok; Cancel discards only what was changed since they were last stored.
uint8_t network_settings_screen() {
    network_address_type addresses[3] = {make_address(192, 168, 1, 1), make_address(255, 255, 255, 0),
                                         make_address(0, 0, 0, 0)};
    for (;;) {
        draw_network_settings(addresses);
        const uint8_t key = wait_for_key();
        if (key >= 7 && key <= 18) {
            // Reverses the id arithmetic of the drawing: key 13 gives 6 / 4 = 1, the subnet mask,
            // and 6 % 4 = 2, its third octet.
            network_address_type& address = addresses[(key - 7) / 4];
            uint32_t value = address.octets[(key - 7) % 4];
            draw_context_type context;
            init_draw_context(context_display, &context);
            // The limits 0 and 255 make the cast to uint8_t lossless; on any answer but 5 the
            // octet keeps its value.
            if (enter_int_value(&value, 3, 0, 255, 0, &context) == 5) {
                address.octets[(key - 7) % 4] = uint8_t(value);
                address = with_value(address);
            }
        } else if (key == 1) {
            if (program_network_adapter() == 1) store_addresses(addresses);
        } else if (key == 5) {
            store_addresses(addresses);
            return 5;
        } else if (key == 6) {
            return 6;
        }
    }
}

// Redraws after each key, so a change to state needs no drawing code of its own. A key without a
// branch just causes another redraw; 5 and 6 end the screen and are returned to the caller.
uint8_t communications_screen() {
    comms_state state;
    for (;;) {
        draw_communications(state);
        const uint8_t key = wait_for_key();
        if (key == 1) {
            network_settings_screen();
        } else if (key == 2) {
            // The keyboard edits at most its own 31 characters and writes
            // its whole buffer back; the record's field is longer.
            char text[keyboard_text_bytes] = {};
            // Copying one byte less than the zeroed buffer holds leaves a terminator in place even
            // if the stored string is longer.
            std::memcpy(text, system_setup_record.modem_init, sizeof text - 1);
            if (keyboard_entry_punct("", text) == 5) {
                // Clearing the field first removes the tail of a longer old string and supplies
                // the terminator, which the copy of strlen bytes leaves out. The copy fits because
                // the buffer is shorter than the field.
                std::memset(system_setup_record.modem_init, 0, sizeof system_setup_record.modem_init);
                std::memcpy(system_setup_record.modem_init, text, std::strlen(text));
            }
        } else if (key == 9) {
            state.enabled = state.enabled ? 0 : 1;
        } else if (key == 10) {
            draw_context_type context;
            init_draw_context(context_display, &context);
            uint32_t value = state.device_address;
            if (enter_int_value(&value, 3, 0, 255, 0, &context) == 5) state.device_address = value;
        } else if (key >= 11 && key <= 14) {
            // Key 13 gives index 2, which is 57600.
            state.baud_index = uint32_t(key - 11);
        } else if (key == 18) {
            state.external_modem = state.external_modem ? 0 : 1;
        } else if (key == 5 || key == 6) {
            return key;
        }
    }
}
