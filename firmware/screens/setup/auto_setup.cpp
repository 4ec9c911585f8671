/*
 * Detects the wiring, fills setup_block from the result and lets the user accept, inspect or
 * correct it on one screen. automatic_setup resets the channel mapping, detect measures and
 * applies the defaults, and draw_result shows what setup_block and the detection_type hold. The
 * loop redraws after each key, since the probe screen can change the setup or lead to a new
 * detection. setup_block is written directly along the way, so leaving with 6 does not bring back
 * its earlier values.
 */
#include "screens/setup/auto_setup.h"

#include <cstring>

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "display/widgets.h"
#include "events/setup_defaults.h"
#include "measure/dsp_setup.h"
#include "screens/setup/circuit_detect.h"
#include "screens/setup/probes.h"
#include "screens/setup/setup_summary.h"
#include "storage/card_info.h"

namespace {

const lang_text please_wait = {{"Please Wait..."}};
const lang_text no_wiring = {{"No valid wiring configuration found."}};
const lang_text title = {{"\bAuto-Config\b"}};
const lang_text circuit_label = {{"Circuit Type"}};
const lang_text voltage_label = {{"Nominal Voltage"}};
const lang_text current_label = {{"Nominal Current"}};
const lang_text frequency_label = {{"Nominal Frequency"}};
const lang_text card_label = {{"Card Status"}};
const lang_text free_label = {{"Free Space"}};
const lang_text not_used = {{"Not Used"}};
const lang_text probe_note = {{"* Verify if the select current probes are correct. To change current probes, press the "
                               "\bProbe\b button \n"}};
const lang_text no_match = {{"Currents do not match!"}};
const lang_text volts_only = {{"Valid for Volts only!"}};
const lang_text cba_detected = {{"C.W. (CBA) Sequence detected."}};
const lang_text ready_text = {{"The instrument is now ready for monitoring. Trigger parameters and thresholds are set "
                               "to monitor power quality. Please review the detected circuit for validity."}};
const lang_text keys_summary = {{"1=Summary"}};
const lang_text keys_probe = {{"2=Probe"}};

// Indexed by instrument type, so the order matters and equal entries must both stay.
const char* const site_names[8] = {"Meridane Site",  "Power Quorvane Site", "QT9 QT7 Site", "Sitio de Meridana",
                                   "Solvantis Site", "Solvantis Site",      "HN5170 Site",  "HN5172 Site"};

// Carries the findings from detect to draw_result; circuit and currents are also copied into
// setup_block, while match and the card fields serve the display alone.
struct detection_type {
    uint16_t circuit, volts, currents, match, rotation;
    uint32_t card_status, free_bytes;
};

// 1 when the setup may be offered, 0 after a message (the road ends with 6).
uint16_t detect(detection_type* d) {
    show_message(lang(please_wait));
    // The box has no keys: nothing on the screen answers while it stands.
    clear_touch_zones();
    // Switched on for the detection only; the currents result replaces it below once a circuit is
    // found.
    setup_block.currents_enabled = 1;
    uint16_t r = detect_circuit(&d->circuit, &d->volts, &d->currents, &d->match, &d->rotation);
    close_message();
    if (r == 0) {
        message_box(lang(no_wiring), lang(keys_ok));
        return 0;
    }
    // The switch and circuit type go in before apply_mode_defaults, because the defaults are built
    // for them.
    setup_block.currents_enabled = d->currents;
    setup_block.circuit_type = d->circuit;
    setup_block.monitoring_mode = 0;
    apply_mode_defaults(0);
    // The copy below leaves out the terminator, so this clearing supplies it. The longest default
    // name has 19 characters and needs a field of at least 20 bytes.
    std::memset(setup_block.site_name, 0, sizeof setup_block.site_name);
    const char* name = default_site_name(instrument_identity.instrument_type);
    std::memcpy(setup_block.site_name, name, std::strlen(name));
    card_info_type card;
    card_query_space(&card);
    d->free_bytes = card.free_bytes;
    d->card_status = card.status;
    // These card states end the setup with their own status text, though the circuit and defaults
    // are already in setup_block by now.
    if (d->card_status == 0 || d->card_status == 5 || d->card_status == 6) {
        message_box(card_status_text(d->card_status), lang(keys_ok));
        return 0;
    }
    return 1;
}

// Puts the label at x 6 and leaves the cursor at x 136 for the value; the caller's text must end
// the line.
void row(const char* label, draw_context_type* c) {
    set_text_x(6, c);
    draw_printf(c, "%s:", label);
    set_text_x(136, c);
}

void draw_result(const detection_type& d, draw_context_type* c) {
    clear_display(c);
    clear_touch_zones();
    draw_screen_title(lang(title), c);
    set_font(font_regular, c);
    set_draw_color(color_ink, c);
    move_text_cursor(6, 204, c);
    row(lang(circuit_label), c);
    draw_printf(c, "\b%s\b\n", circuit_type_name(setup_block.circuit_type));
    row(lang(voltage_label), c);
    draw_printf(c, "\b%.2f\b\n", static_cast<double>(setup_block.nominal_volts));
    row(lang(current_label), c);
    // The star points to the probe note drawn further down under the same switch.
    if (setup_block.currents_enabled)
        draw_printf(c, "\b%.2f*\b\n", static_cast<double>(setup_block.nominal_amps));
    else
        draw_printf(c, "\b%s\b\n", lang(not_used));
    row(lang(frequency_label), c);
    draw_printf(c, "\b%.2f\b\n", static_cast<double>(setup_block.nominal_frequency));
    row(lang(card_label), c);
    draw_printf(c, "%s\n", card_status_text(d.card_status));
    row(lang(free_label), c);
    // Dividing by a double keeps the fraction: 1572864 bytes show as 1.50 MB.
    draw_printf(c, "\b%.2f MB\b\n", d.free_bytes / 1048576.0);
    draw_string("\n", c);
    if (setup_block.currents_enabled) {
        if (!is_double_byte_language()) {
            uint32_t y = static_cast<uint32_t>(c->text_y);
            draw_wrapped_text(6, 319, y, lang(probe_note), c);
        }
        if (!d.match) {
            set_draw_color(color_red, c);
            draw_printf(c, "\b%s\b\n", lang(no_match));
            set_draw_color(color_ink, c);
        }
    } else {
        draw_printf(c, "\b%s\b\n", lang(volts_only));
    }
    // Drawing also stores the rotation: detect only hands it over in d, so this must run before
    // the setup is accepted.
    if (d.rotation == 2) {
        setup_block.rotation = 1;
        draw_printf(c, "\b%s\b\n", lang(cba_detected));
    }
    draw_string("\n\n", c);
    draw_wrapped_text(6, 319, static_cast<uint32_t>(c->text_y), lang(ready_text), c);
    draw_softkeys(lang(keys_summary));
    draw_softkeys(lang(keys_ok_cancel));
    // Offered under the same condition that automatic_setup checks for key 2; change both
    // together.
    if (setup_block.currents_enabled) draw_softkeys(lang(keys_probe));
    update_display(c);
}

}  // namespace

// Types 0 to 7 pick their own entry; a larger one, such as 8, falls back to entry 0 instead of
// reading past the table.
const char* default_site_name(uint16_t instrument_type) {
    return instrument_type < 8 ? site_names[instrument_type] : site_names[0];
}

// Returns 6 when a detection fails, otherwise the key, 5 or 6, that closed the screen.
uint8_t automatic_setup() {
    setup_block.monitoring_on = 0;
    setup_block.start_time = no_time;
    setup_block.stop_time = no_time;
    setup_block.recording_done = 0;
    // Each channel starts on its own input, unscaled and not inverted. This runs once, ahead of
    // the loop, so it does not undo later probe changes.
    for (uint16_t s = 0; s < 8; ++s) {
        setup_block.scale_factors[s] = 1.0f;
        setup_block.channel_input[s] = s;
        setup_block.channel_invert[s] = 0;
    }
    detection_type d{};
    if (!detect(&d)) return 6;
    draw_context_type context;
    init_draw_context(context_display, &context);
    for (;;) {
        draw_result(d, &context);
        key_code key = wait_for_key();
        if (key == 1) {
            setup_summary_screen();
        } else if (key == 2 && setup_block.currents_enabled) {
            // Remembered because the probe screen may flip the switch, and only a difference calls
            // for new defaults.
            const uint16_t currents = setup_block.currents_enabled;
            if (current_probe_screen(1) == 5) {
                // A repeated detection rebuilds the defaults and site name itself, so the branch
                // below is not needed after it.
                if (!detect(&d)) return 6;
            } else if (setup_block.currents_enabled != currents) {
                // The switch stays as the user left it, so the defaults
                // (trigger masks, journals) are rebuilt for it.
                apply_mode_defaults(0);
            }
            // The converter scales follow the probes and the switch.
            update_channel_scales();
        } else if (key == 5 || key == 6) {
            return key;
        }
    }
}
