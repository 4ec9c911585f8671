/*
 * Shows one recorded channel's spectrum as scrolling text lists: single bins, harmonic groups, or
 * the watts of each harmonic. Each list function loops: it fills the shared values, has the row
 * order built, prints one text-page row per entry and hands the page to the scroll display. The
 * key that comes back either leaves the list or flips an option bit, and the page is then built
 * again from the record. Sorting spoils the shared values, so printing works from a copy taken
 * before the order is built.
 */
#include "screens/views/harmonic_lists.h"

#include <cmath>
#include <cstring>

#include "base/draw_context.h"
#include "base/records.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/softkeys.h"
#include "display/text.h"
#include "measure/harmonic_handover.h"
#include "screens/views/harmonics_screen.h"
#include "screens/views/view_common.h"

namespace {

const lang_text title_bins = {{"Harmonics Details"}};
const lang_text title_groups = {{"Grouped Harmonics and Interharmonics"}};
const lang_text title_watts = {{"Harmonics Watts"}};
const lang_text text_phase_degrees = {{"Phase Degrees"}};
const lang_text quantity_names[2] = {{{"Volts"}}, {{"Amps"}}};
const lang_text key_sort = {{"1=Sort"}};
const lang_text key_unsort = {{"1=Unsort"}};
const lang_text key_norm = {{"4=Norm"}};
const lang_text key_unnorm = {{"4=UnNorm"}};

constexpr uint32_t visible_rows = 17;
constexpr uint32_t max_entries = 999;

// Scratch shared by the three lists and overwritten on each build. order maps a row to an index
// into values, not to a bin; each list turns that index back into its own bin, group or harmonic
// number.
float values[harmonic_bins];
uint16_t order[harmonic_bins];

// Bins per harmonic step, which is also the bin of the fundamental. Bins are printed as 5 Hz
// apart, so 12 puts the fundamental at 60 Hz. A zero setting falls back to 12 because the lists
// divide by this number.
uint32_t cycles() {
    const uint32_t n = setup_block.window_cycles;
    return n ? n : 12;
}

float magnitude(const harmonic_channel_block_type& b, uint32_t bin) {
    const float re = b.re[bin];
    const float im = b.im[bin];
    return std::sqrt(re * re + im * im);
}

// The bin's phase in degrees, as the list prints it and refers the
// harmonics to the fundamental.
float angle_degrees(const harmonic_channel_block_type& b, uint32_t bin) {
    // With these arguments a bin of re 0 and im -1 reads 0 degrees, and one of re 1 and im 0 reads
    // 90. Results lie between -180 and 180, so callers add 360 to negative ones.
    return std::atan2(static_cast<float>(b.re[bin]), -static_cast<float>(b.im[bin])) * 57.29578f;
}

void build_order(uint32_t count, bool sorted) {
    if (sorted) {
        // This leaves values negated. Callers must have copied whatever they still want to print.
        harmonic_sort_order(values, order, count);
    } else {
        for (uint32_t i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(i);
    }
}

void start_rows(draw_context_type* page) {
    // Wipes the previous build, so a shorter row or list leaves no old characters behind. It also
    // leaves zeros after each row's text, which end the string when the row is copied out.
    std::memset(text_page, 0, sizeof text_page);
    init_draw_context(context_text_page, page);
}

// Shows the rows of the text page until key 6; key 1 or 4 hand back to
// the caller for a rebuild.
uint8_t show_rows(uint32_t count, const char* title, const char* header_a, const char* header_b,
                  const char* header_c, const char* keys_1, const char* keys_4, uint32_t cut,
                  draw_context_type* c) {
    if (count > max_entries) count = max_entries;
    clear_display(c);
    open_scroll_list(count, 0, title, 0, visible_rows, c);
    if (header_a) {
        // Between the list's frame and a title at its usual row there is no
        // room for a header line: a long title such as the group list's runs
        // into it. The title stands on the top rows instead.
        if (!is_double_byte_language()) {
            clear_rect(0, 220, 277, lcd_height - 1, c);
            set_font(font_bold, c);
            set_draw_color(color_ink, c);
            draw_string_centered(230, title, c);
        }
        set_font(font_regular, c);
        set_draw_color(color_ink, c);
        draw_string_at(6, 222, header_a, c);
        if (header_b) draw_string_at(header_c ? 72 : 96, 222, header_b, c);
        if (header_c) draw_string_at(216, 222, header_c, c);
    }
    // Frame, title and headers are drawn once and saved. Each turn of the loop restores them, so
    // rows from the previous scroll position never remain under the new ones.
    save_screen(c);
    // The position starts afresh on each call, so a rebuild after key 1 or 4 returns to the top of
    // the list.
    uint32_t top = 0, selection = 0;
    for (;;) {
        restore_screen(c);
        if (keys_1) draw_softkeys(keys_1);
        if (keys_4) draw_softkeys(keys_4);
        draw_softkeys(lang(keys_exit));
        set_font(font_regular, c);
        set_draw_color(color_ink, c);
        set_tab_width(18, c);
        for (uint32_t r = 0; r < visible_rows && top + r < count; ++r) {
            char row[text_page_columns + 1];
            std::memcpy(row, &text_page[(top + r) * text_page_columns], text_page_columns);
            row[text_page_columns] = 0;
            // cut counts characters as stored in the row, not pixels.
            if (std::strlen(row) > cut) row[cut] = 0;
            set_font(font_regular, c);
            move_text_cursor(6, 222 - 11 - 2 - 11 * r, c);
            draw_string(row, c);
        }
        uint8_t key = 0;
        run_scroll_list(&top, &selection, &key, c);
        // Key 4 is returned even when no softkey was drawn for it, so callers without that option
        // must tolerate it.
        if (key == 6 || key == 1 || key == 4) return key;
    }
}

}  // namespace

// The result is signed: parts (3, 4) against (3, 4) give 25 before scaling, against (-3, -4) they
// give -25. A bin past the end counts as 0 watts.
float harmonic_bin_watts(const harmonic_channel_block_type& v, const harmonic_channel_block_type& i, uint32_t bin) {
    if (bin >= static_cast<uint32_t>(harmonic_bins)) return 0;
    // Re(V conj I): the cosine of the angle between the two bins times both
    // magnitudes, with no angle to lose when a part is 0.
    const double product = static_cast<double>(v.re[bin]) * i.re[bin] + static_cast<double>(v.im[bin]) * i.im[bin];
    return static_cast<float>(static_cast<double>(v.bin_scale) * i.bin_scale * product);
}

// Selection sort, largest first, writing indices to out. Entries must not be negative on entry,
// since a negative sign marks one as already taken. Equal values come out with the later index
// first: {2, 5, 0, 5} gives 3, 1, 0, 2.
void harmonic_sort_order(float* v, uint16_t* out, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        float best = 0;
        uint32_t chosen = 0;
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) {
            if (v[i] >= best) {
                best = v[i];
                chosen = i;
                found = true;
            }
        }
        if (!found) {
            // Only marked entries remain.
            for (uint32_t i = 0; i < count; ++i)
                if (v[i] >= 0) chosen = i;
        }
        out[k] = static_cast<uint16_t>(chosen);
        // Plain negation cannot mark a zero, because -0 still compares >= 0 and would be chosen
        // again. A tiny negative number stands in for it.
        v[chosen] = v[chosen] == 0 ? -1e-30f : -v[chosen];
    }
}

void harmonic_bin_list(uint16_t phase, uint16_t quantity, const harmonic_handover_type* record, uint32_t low,
                       uint32_t high, uint16_t options, draw_context_type* c) {
    // Channels lie in volts and amps pairs per phase: phase 1 amps is channel 3.
    const harmonic_channel_block_type& b = record->channel[2 * phase + (quantity & 1)];
    const uint32_t n_cycles = cycles();
    const uint32_t step = (options & harm_all_bins) ? 1 : n_cycles;
    // high is exclusive, so the last bin that can be listed is 766.
    if (high > 767) high = 767;
    // Harmonics only: the rows are the harmonic bins of the range, also
    // when a zoom left its start between two harmonics.
    if (step > 1) low = (low + step - 1) / step * step;
    // The list opens unsorted and not normalised whatever the caller's options say; from then on
    // the keys flip these bits in own.
    uint16_t own = static_cast<uint16_t>(options & ~(harm_sorted | harm_normalised));
    for (;;) {
        uint32_t count = 0;
        for (uint32_t bin = low; bin < high && count < harmonic_bins; bin += step)
            values[count++] = magnitude(b, bin) * b.bin_scale;
        const float fund = magnitude(b, n_cycles) * b.bin_scale;
        const float a1 = angle_degrees(b, n_cycles);
        float shown[harmonic_bins];
        std::memcpy(shown, values, sizeof(float) * count);
        build_order(count, own & harm_sorted);
        draw_context_type page;
        start_rows(&page);
        for (uint32_t r = 0; r < count; ++r) {
            // Undoes the collecting loop: with low 24 and step 12, index 2 is bin 48, printed as
            // 240 Hz and harmonic 4.
            const uint32_t bin = low + order[r] * step;
            const float value = shown[order[r]];
            const bool harmonic = bin % n_cycles == 0;
            page.text_x = 0;
            page.text_y = static_cast<int32_t>(r);
            if (harmonic) draw_printf(&page, "\b");
            if (bin == 0)
                draw_printf(&page, "DC\t2");
            else
                draw_printf(&page, "%d\t2", static_cast<int>(bin * 5));
            if (harmonic && bin != 0) draw_printf(&page, "%d", static_cast<int>(bin / n_cycles));
            draw_printf(&page, "\t3");
            fmt_value_small(value, &page);
            draw_printf(&page, "\t6");
            // Percent of the fundamental, which is read directly from the record and so works when
            // the range leaves it out. A zero fundamental prints 0.0% instead of dividing by it.
            draw_printf(&page, "%.1f%%\t9", static_cast<double>(fund > 0 ? value * 100.0f / fund : 0.0f));
            // A phase is printed only for harmonics above 0.1; the angle of a nearly empty bin
            // says nothing.
            if (harmonic && bin != 0 && value > 0.1f) {
                float a = angle_degrees(b, bin);
                if (own & harm_normalised) {
                    // Refers harmonic h to the fundamental by taking off h times its angle. With
                    // a1 at 30 degrees, harmonic 5 at 20 becomes -130 and prints as 230. A
                    // negative a1 can push the result past 360, hence the wrap in both directions.
                    a -= static_cast<float>(bin / n_cycles) * a1;
                    while (a >= 360) a -= 360;
                }
                while (a < 0) a += 360;
                draw_printf(&page, "%.1f'", static_cast<double>(a));
            }
            if (harmonic) draw_printf(&page, "\b");
        }
        const uint8_t key = show_rows(count, lang(title_bins), "Hz", lang(quantity_names[quantity & 1]),
                                      lang(text_phase_degrees), lang((own & harm_sorted) ? key_unsort : key_sort),
                                      lang((own & harm_normalised) ? key_unnorm : key_norm), 36, c);
        if (key == 6) return;
        // show_rows returns only 6, 1 or 4, so anything but 1 is key 4 here.
        own ^= key == 1 ? harm_sorted : harm_normalised;
    }
}

void harmonic_group_list(uint16_t phase, uint16_t quantity, const harmonic_handover_type* record, uint32_t low,
                         uint32_t high, uint16_t options, draw_context_type* c) {
    const harmonic_channel_block_type& b = record->channel[2 * phase + (quantity & 1)];
    const uint32_t n_cycles = cycles();
    // Two entries per harmonic: even f is the group around harmonic f / 2, odd f the
    // interharmonics above it. low rounds down, so with 12 cycles a low of 30 starts at f 4,
    // harmonic 2.
    const uint32_t first = 2 * (low / n_cycles);
    uint32_t end = 2 * (high / n_cycles);
    // Matches the size of shown below; the two must change together.
    if (end > 100) end = 100;
    uint16_t own = static_cast<uint16_t>(options & ~(harm_sorted | harm_normalised));
    // line_power holds squared magnitudes, so the root gives the value to print. Entries out of
    // range or not above zero read as 0.
    auto member = [&](uint32_t f) {
        const float p = f < static_cast<uint32_t>(harmonic_line_powers) ? b.line_power[f] : 0.0f;
        return p > 0 ? std::sqrt(p) : 0.0f;
    };
    for (;;) {
        uint32_t count = 0;
        for (uint32_t f = first; f < end; ++f) values[count++] = member(f);
        const float g1 = member(2);
        float shown[100];
        std::memcpy(shown, values, sizeof(float) * count);
        build_order(count, own & harm_sorted);
        draw_context_type page;
        start_rows(&page);
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t f = first + order[r];
            const float value = shown[order[r]];
            const bool harmonic = (f & 1) == 0;
            page.text_x = 0;
            page.text_y = static_cast<int32_t>(r);
            if (f == 0) {
                draw_printf(&page, "0 (DC)\t3");
            } else {
                if (harmonic) draw_printf(&page, "\b");
                // Frequency of the harmonic at or just below the entry. With 12 cycles, f 4 gives
                // 120 and the label 115-125, while f 5 also gives 120 but the label 130-170.
                const int v = static_cast<int>((f / 2) * n_cycles * 5);
                if (f == 1)
                    draw_printf(&page, "%d-%d\t3", 5, static_cast<int>(n_cycles * 5 - 5));
                else if (harmonic)
                    draw_printf(&page, "%d-%d\t3", v - 5, v + 5);
                else
                    draw_printf(&page, "%d-%d\t3", v + 10, v + static_cast<int>(n_cycles * 5) - 10);
                if (harmonic) draw_printf(&page, "%d", static_cast<int>(f / 2));
            }
            draw_printf(&page, "\t4");
            fmt_value_small(value, &page);
            draw_printf(&page, "\t6");
            draw_printf(&page, "%.1f%%\t9", static_cast<double>(g1 > 0 ? value * 100.0f / g1 : 0.0f));
            // The DC row never opened with this code, so it must not close with it either.
            if (harmonic && f != 0) draw_printf(&page, "\b");
        }
        const uint8_t key = show_rows(count, lang(title_groups), "Hz", lang(quantity_names[quantity & 1]), nullptr,
                                      lang((own & harm_sorted) ? key_unsort : key_sort), nullptr, 36, c);
        if (key == 6) return;
        // Key 4 changes nothing here; the same page is built again.
        if (key == 1) own ^= harm_sorted;
    }
}

void harmonic_watts_list(uint16_t phase, const harmonic_handover_type* record, uint32_t low, uint32_t high,
                         uint16_t options, draw_context_type* c) {
    const harmonic_channel_block_type& v = record->channel[2 * phase];
    const harmonic_channel_block_type& i = record->channel[2 * phase + 1];
    const uint32_t n_cycles = cycles();
    const uint32_t first = low / n_cycles;
    uint32_t end = high / n_cycles;
    // Matches the size of power, so harmonic 49 is the last one listed.
    if (end > 50) end = 50;
    uint16_t own = static_cast<uint16_t>(options & ~(harm_sorted | harm_normalised));
    for (;;) {
        float power[50] = {};
        uint32_t count = 0;
        for (uint32_t n = first; n < end; ++n) {
            const uint32_t bin = n * n_cycles;
            const float p = harmonic_bin_watts(v, i, bin);
            // power keeps the sign for printing while values takes the size, as the sort needs.
            // Watts of 5, -8 and 2 are therefore listed as -8, 5, 2.
            power[count] = p;
            values[count++] = std::fabs(p);
        }
        build_order(count, own & harm_sorted);
        draw_context_type page;
        start_rows(&page);
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t n = first + order[r];
            page.text_x = 0;
            page.text_y = static_cast<int32_t>(r);
            if (n == 0)
                draw_printf(&page, "DC\t2");
            else
                draw_printf(&page, "%d\t2%d", static_cast<int>(n * 5 * n_cycles), static_cast<int>(n));
            draw_printf(&page, "\t4");
            fmt_value_small(power[order[r]], &page);
            draw_printf(&page, "\t6");
        }
        const uint8_t key = show_rows(count, lang(title_watts), nullptr, nullptr, nullptr,
                                      lang((own & harm_sorted) ? key_unsort : key_sort), nullptr, 30, c);
        if (key == 6) return;
        if (key == 1) own ^= harm_sorted;
    }
}
