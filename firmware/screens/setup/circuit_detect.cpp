/*
 * Works out the wiring circuit from one cycle of the live inputs. Both public checks wait for a
 * fresh waveform, turn it into phasors, get a rotation code for the voltages and one for the
 * currents, and fold codes into classes that map to circuit numbers. detect_circuit() starts
 * without an assumption and writes its finding and the nominal values to the setup.
 * check_selected_circuit() compares the signals with a given circuit and hands back a proposal,
 * storing only the two check results.
 */
#include "screens/setup/circuit_detect.h"

#include "base/draw_context.h"
#include "base/key_wait.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/text.h"
#include "display/touch_keys.h"
#include "measure/dsp_setup.h"
#include "measure/half_cycle_service.h"
#include "measure/nominal_values.h"
#include "measure/wiring_check.h"

namespace {

// A result of 0 means a new waveform; keys pressed meanwhile are dropped.
void wait_fresh_cycle() {
    while (wait_key_or_waveform() != 0) {
    }
}

// Fills all eight entries, so p must have room for them.
void cycle_phasors(channel_phasor* p) {
    fundamental_phasors_all(realtime_wave_record, p);
    angles_relative_to_first(p);
}

// Detects the nominal values and stores them in the setup.
void store_nominal_values() {
    float v = 0, i = 0, f = 0;
    detect_nominal_values(&v, &i, &f);
    setup_block.nominal_volts = v;
    setup_block.nominal_amps = i;
    setup_block.nominal_frequency = f;
}

}  // namespace

// Joins the codes that differ only in rotation: 1 and 2 become 5, 6 and 7 become 8. Other codes, 0
// included, pass unchanged.
uint32_t circuit_class(uint32_t code) {
    if (code == 1 || code == 2) return 5;
    if (code == 6 || code == 7) return 8;
    return code;
}

// Even slots are voltages and odd ones currents, while the record keeps the four voltages first:
// slot 4 reads rms[2] and slot 5 reads rms[6].
uint16_t channel_has_signal(const realtime_wave_record_type& record, uint16_t slot) {
    if (slot > 7) return 0;
    float scale = setup_block.lf_channel_scale[slot];
    // A channel without a scale counts as silent, which also avoids dividing by zero.
    if (scale == 0.0f) return 0;
    float counts = record.rms[(slot & 1) ? 4 + slot / 2 : slot / 2] / scale;
    // Both limits are exclusive, so a reading near the top of the 16-bit range is refused just as
    // a weak one is.
    return counts > 128.0f && counts < 32700.0f ? 1 : 0;
}

// Returns 0 with circuit 5 when no voltage is found. The new nominal frequency and tracking mode 2
// are already in the setup by then and stay there.
uint16_t detect_circuit(uint16_t* circuit, uint16_t* volts_present, uint16_t* currents_present,
                        uint16_t* currents_match, uint16_t* rotation) {
    setup_block.tracking_mode = 0;
    update_channel_scales();
    scale_hook(4);
    float old_frequency = setup_block.nominal_frequency;
    {
        float v = 0, i = 0, f = 0;
        detect_nominal_values(&v, &i, &f);
        setup_block.nominal_frequency = f;
        if (f != old_frequency) {
            draw_context_type context;
            init_draw_context(context_display, &context);
            clear_display(&context);
            set_font(font_regular, &context);
            move_text_cursor(24, 204, &context);
            draw_printf(&context, "Prev Freq: %G, New Freq: %G", static_cast<double>(old_frequency),
                        static_cast<double>(f));
            update_display(&context);
            message_box("Nominal Freq Changed!", lang(keys_ok));
        }
    }
    setup_block.tracking_mode = 2;
    update_channel_scales();
    scale_hook(2);
    // Must follow the change of mode and scales, so that the cycle examined is one that arrived
    // after it.
    wait_fresh_cycle();

    uint16_t volts = 0, currents = 0;
    for (uint16_t p = 0; p < 4; ++p) {
        if (channel_has_signal(realtime_wave_record, 2 * p)) volts = 1;
        if (channel_has_signal(realtime_wave_record, 2 * p + 1)) currents = 1;
    }
    *circuit = 5;
    *volts_present = 0;
    *currents_present = 0;
    *currents_match = 0;
    *rotation = 0;
    if (!volts) return 0;

    channel_phasor p[8];
    cycle_phasors(p);
    uint32_t vcode = check_wiring_rotation(1, 10.0f, p);
    uint32_t vclass = circuit_class(vcode);
    // Without currents the voltage code stands in for theirs, so the rotation test further down
    // rests on the voltages alone.
    uint32_t ccode = vcode;
    uint16_t match = 0;
    if (currents) {
        ccode = check_wiring_rotation(0, 90.0f, p);
        match = 1;
    }
    // Codes 9 and 11 go with currents of code 1, and 10 and 12 with code 2; elsewhere the two
    // codes must be equal.
    if (vcode == 9 || vcode == 11) {
        if (ccode != 1) match = 0;
    } else if (vcode == 10 || vcode == 12) {
        if (ccode != 2) match = 0;
    } else if (ccode != vcode) {
        match = 0;
    }

    // Circuit 5 with rotation 0 remains the answer for a class that is not listed below.
    uint16_t type = 5, rot = 0;
    switch (vclass) {
    case 3: type = 1; break;
    case 4: type = 0; break;
    case 8: type = 4; break;
    case 9: type = 6; break;
    case 10: type = 6, rot = 2; break;
    case 11: type = 7; break;
    case 12: type = 7, rot = 2; break;
    case 5: {
        // Class 5 fits two circuits, so the voltage levels decide; when they give 0, the spread of
        // the phasors is tried instead.
        uint16_t level = classify_voltage_level(p[0].rms, p[2].rms, p[4].rms);
        if (level == 0) level = check_three_spread(p);
        if (level == 1)
            type = 3, rot = 1;
        else if (level == 2)
            type = 2, rot = 1;
        if ((vcode == 2 && ccode == 2) || (vcode == 7 && ccode == 7)) rot = 2;
        break;
    }
    default: break;
    }
    *circuit = type;
    *volts_present = 1;
    *currents_present = currents;
    *currents_match = match;
    *rotation = rot;

    // The circuit is stored and the scales updated before the nominal values are detected.
    setup_block.circuit_type = type;
    update_channel_scales();
    scale_hook(2);
    store_nominal_values();
    return 1;
}

uint16_t check_selected_circuit(uint16_t* type, uint16_t* voltage_status, uint16_t* current_status,
                                uint16_t* sequence_status, uint16_t* undetermined, key_code* pressed) {
    uint16_t selected = *type;
    *voltage_status = 0;
    *current_status = 0;
    *sequence_status = 0;
    *undetermined = 0;
    // A key ends the check with 0: the statuses stay zero and *type is left as it was.
    const key_code key = wait_key_or_waveform();
    if (pressed != nullptr) *pressed = key;
    if (key != 0) return 0;

    channel_phasor p[8];
    cycle_phasors(p);
    uint32_t vcode = check_wiring_rotation(1, 10.0f, p);
    uint32_t vclass = circuit_class(vcode);
    bool vm = (vclass == 3 && selected == 1) || (vclass == 4 && selected == 0) ||
              (vclass == 5 && (selected == 2 || selected == 3)) || (vclass == 8 && selected == 4) ||
              ((vclass == 9 || vclass == 10) && selected == 6) || ((vclass == 11 || vclass == 12) && selected == 7);
    // Currents that are switched off raise no objection to the selected circuit.
    bool im = true;
    uint32_t ccode = vcode, cclass = 0;
    if (setup_block.currents_enabled) {
        ccode = check_wiring_rotation(0, 90.0f, p);
        cclass = circuit_class(ccode);
        if (cclass == 0) *current_status = 2;
        // Circuits 6 and 7 also accept class 5, because their two voltages come with a full set of
        // three currents.
        im = (cclass == 3 && selected == 1) || (cclass == 4 && selected == 0) ||
             (cclass == 5 && (selected == 2 || selected == 3 || selected == 6 || selected == 7)) ||
             (cclass == 8 && selected == 4);
    }
    uint16_t detected = selected;
    if (vm) {
        *voltage_status = 1;
        if (im) {
            *current_status = setup_block.currents_enabled ? 1 : 2;
            if (vclass != 3 && vclass != 4) {
                if ((vcode == 9 || vcode == 11) && ccode == 1)
                    *sequence_status = 1;
                else if ((vcode == 10 || vcode == 12) && ccode == 2)
                    *sequence_status = 2;
                else
                    *sequence_status = vcode == ccode ? 1 : 0;
            }
        } else {
            *current_status = 0;
        }
    } else if (vclass == 0) {
        *voltage_status = 2;
    } else {
        // With currents off this is 0, which cannot equal vclass here, so the voltages alone
        // decide.
        uint32_t cc = setup_block.currents_enabled ? cclass : 0;
        auto by_class_without_currents = [&]() -> uint16_t {
            if (vclass == 3) return 1;
            if (vclass == 4) return 0;
            if (vclass == 8) return 4;
            *undetermined = 1;
            // Circuit 3 is only a fallback here, and the flag tells the caller so.
            return 3;
        };
        if (cc == vclass) {
            if (vclass == 3)
                detected = 1;
            else if (vclass == 4)
                detected = 0;
            else if (vclass == 8)
                detected = 4;
            else if (vcode == ccode) {
                uint16_t spread = check_three_spread(p);
                if (spread == 1)
                    detected = 3;
                else if (spread == 2)
                    detected = 2;
                else
                    detected = 3, *undetermined = 1;
            } else {
                detected = 0;
            }
        } else if (vclass == 9 || vclass == 10) {
            // Two voltages name the 2 1/2-element wiring whatever the
            // currents show, also when there are none.
            detected = 6;
        } else if (vclass == 11 || vclass == 12) {
            detected = 7;
        } else {
            detected = by_class_without_currents();
        }
    }
    // Comes last because it overrides the 1 that equal codes gave above: codes 2 and 2 match, yet
    // end as status 2.
    if ((vcode == 2 && ccode == 2) || (vcode == 7 && ccode == 7)) *sequence_status = 2;
    setup_block.wiring_check_results[0] = vm ? 1 : 0;
    setup_block.wiring_check_results[1] = im ? 1 : 0;
    *type = detected;
    return 1;
}
