/*
 * Draws recorded samples onto the event plots in two separate ways. For fast captures,
 * find_hf_runs searches back from a waveform record for captures with the same tag and groups them
 * into runs, and plot_hf_run draws one run from its first record and its record count. For short
 * windows, plot_event_hires_rms slides a 256 sample window over the waveform records in ascending
 * order and draws one RMS value every 8 samples. Records are read one at a time through read_copy
 * and used only when it answers 0.
 */
#include "screens/views/event_samples.h"

#include <cmath>
#include <cstring>

#include "base/records.h"
#include "display/fonts.h"
#include "display/format.h"
#include "display/shapes.h"
#include "display/text.h"
#include "display/viewport.h"
#include "screens/views/event_common.h"
#include "screens/views/event_display.h"

using namespace event_view;

namespace {

// How many records below a group of captures are tried for one more capture of the same tag before
// the search ends.
constexpr uint32_t look_back = 20;
// No cycle's fast captures lie further back than this from its waveforms.
constexpr uint32_t search_limit = 4000;

// A negative channel accepts a capture of any channel; the tag has to match either way.
bool is_hf(const db_generic_type& r, uint16_t tag, int channel) {
    return record_type(r) == DB_HF_WAVE && record_tag(r) == tag &&
           (channel < 0 || field<uint16_t>(r, offsetof(hf_waveform_type, input)) == channel);
}

// Writes a label at a world time when it maps onto a column of the plot.
void label_at(float t, uint32_t y, const char* format, uint32_t value, draw_context_type* c) {
    // Only the column is tested against the plot, the row is used as given. The drawing colour is
    // put back at the end, but the small font stays selected.
    int32_t px = 0;
    if (convert_vp_xf_pix(t, &px, c) != 0 || px < 0) return;
    const clip_record_type cl = window_clip(c);
    if (px < static_cast<int32_t>(cl.x1) || px > static_cast<int32_t>(cl.x2)) return;
    const int32_t keep = c->color;
    set_draw_color(color_ink, c);
    set_font(font_small, c);
    move_text_cursor(static_cast<uint32_t>(px), y, c);
    draw_printf(c, format, value);
    set_draw_color(keep, c);
}

}  // namespace

// Works in two passes: down to the lowest record that belongs to the cycle, then up from there,
// because a run can only grow at its end. The caller's array needs room for hf_run_limit entries;
// the answer is 0 when no capture matches.
int find_hf_runs(uint16_t channel, uint32_t record_number, const timestamp_type& time_stamp, hf_run* runs) {
    const uint16_t tag = time_stamp.tag;
    db_generic_type r{};
    uint32_t i = record_number;
    uint32_t lowest = record_number + 1;  // the record after the last one of this tag
    uint32_t scanned = 0;
    for (;;) {
        // 1: down to an HF_Wave of this tag and channel.
        bool found = false;
        // The count is not reset between rounds, so the limit holds for all rounds of this step
        // together. The test for record 0 stops the unsigned index before it wraps.
        for (; scanned < search_limit; --i, ++scanned) {
            const uint16_t a = read_copy(i, &r);
            if (a == 1) break;
            if (a == 0 && is_hf(r, tag, channel)) {
                found = true;
                break;
            }
            if (i == 0) break;
        }
        if (!found) break;
        // 2: on down while the records carry this tag.
        while (i > 0) {
            // Records of every kind count here as long as the tag matches; an unreadable one ends
            // the descent.
            if (read_copy(i - 1, &r) != 0 || record_tag(r) != tag) break;
            --i;
        }
        lowest = i;
        // 3: another capture of this cycle a little further down.
        bool more = false;
        for (uint32_t k = 1; k <= look_back && i >= k; ++k) {
            // A capture of any channel is enough to go on from; step 1 then looks for the wanted
            // channel from there down.
            if (read_copy(i - k, &r) == 0 && is_hf(r, tag, -1)) {
                i -= k;
                more = true;
                break;
            }
        }
        if (!more || i == 0) break;
    }
    if (lowest > record_number) return 0;
    // 4: up again, grouping the channel's records into runs.
    int n = 0;
    float run_end = 0.0f;
    for (uint32_t k = lowest; k <= record_number; ++k) {
        if (read_copy(k, &r) != 0) continue;
        if (record_type(r) != DB_HF_WAVE || field<uint16_t>(r, offsetof(hf_waveform_type, input)) != channel) continue;
        // Tested after kind and channel, so that only a capture of this channel from another cycle
        // ends the pass.
        if (record_tag(r) != tag) break;
        const float off = static_cast<float>(field<uint32_t>(r, offsetof(hf_waveform_type, hf_offset)));
        const float len = field<float>(r, offsetof(hf_waveform_type, sample_period)) * 1000000.0f *
                          static_cast<float>(field<uint16_t>(r, offsetof(hf_waveform_type, sample_count)));
        // A record that starts no later than the run's end continues it. With 80 samples at 1
        // microsecond, offset 100 gives an end of 180; a record at 180 joins and moves the end to
        // 260, while one at 400 opens a new run.
        if (n > 0 && off <= run_end) {
            runs[n - 1].record_count += 1;
            run_end += len;
            continue;
        }
        // With the array full a further run is dropped, but the loop goes on, since later records
        // may still extend the last run.
        if (n == hf_run_limit) continue;
        runs[n] = {k, off, 1};
        run_end = off + len;
        ++n;
    }
    return n;
}

void plot_hf_run(uint16_t channel, uint32_t first_record, float start_time, uint32_t record_count, float* duration,
                 draw_context_type* ctx) {
    const int32_t keep = ctx->color;
    const clip_record_type cl = window_clip(ctx);
    float x = start_time;
    *duration = 0.0f;
    uint32_t taken = 0;
    db_generic_type r{};
    // Only matching records count as taken, so records of other channels lying between them do not
    // shorten the run.
    for (uint32_t i = first_record; i <= setup_block.last_record_index && taken < record_count; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0 || record_type(r) != DB_HF_WAVE || field<uint16_t>(r, offsetof(hf_waveform_type, input)) != channel)
            continue;
        if (service_features_word) {
            if (event_display_options.show_cycle_number) label_at(x, cl.y2 - 18, "0x%X", record_tag(r), ctx);
            if (event_display_options.show_db_index) label_at(x, cl.y1, "%d", i, ctx);
        }
        set_draw_color(color_ink, ctx);
        const float offset = field<float>(r, offsetof(hf_waveform_type, sample_offset));
        const float scale = field<float>(r, offsetof(hf_waveform_type, sample_scale));
        uint16_t count = field<uint16_t>(r, offsetof(hf_waveform_type, sample_count));
        if (count > 80) count = 80;
        for (uint16_t k = 0; k < count; ++k) {
            // With an offset of 50 and a scale of 0.1 a raw sample of 150 is drawn at 10.
            const float v =
                (static_cast<float>(field<int16_t>(r, offsetof(hf_waveform_type, samples) + 2u * k)) - offset) * scale;
            if (event_display_options.plot_dots) {
                int32_t px = 0;
                int32_t py = 0;
                if (convert_vp_point_pix_float(x, v, &px, &py, ctx) == 0 && px >= 0 && py >= 0 &&
                    clip_contains(cl, static_cast<uint32_t>(px), static_cast<uint32_t>(py)))
                    put_pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py), ctx);
            } else {
                plot_vp_point_float(x, v, line_solid, ctx);
            }
            x += 1.0f;
        }
        *duration += field<float>(r, offsetof(hf_waveform_type, sample_period)) * 1000000.0f * static_cast<float>(count);
        ++taken;
    }
    set_draw_color(keep, ctx);
}

// The mean is not removed, so a constant 100 gives 100. The result is in raw counts and the caller
// applies the scale.
float rms_of_256_samples(const int16_t* samples) {
    float sum = 0.0f;
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(samples[i]);
        sum += v * v;
    }
    return std::sqrt(sum / 256.0f);
}

void plot_event_hires_rms(event_zoom_level* level) {
    // One buffer a plot and channel: a plot of AV and AI must not mix the
    // two channels' samples into one RMS.
    static int16_t buffer[4][channel_count][3 * 128];
    // These arrays outlive the call, so all of them are reset before the first record is read.
    static int taken[4][channel_count];
    static uint16_t expected[4][channel_count];
    static float last_time[4][channel_count];
    static float last_value[4][channel_count];
    static bool first[4][channel_count];
    std::memset(buffer, 0, sizeof buffer);
    std::memset(taken, 0, sizeof taken);
    std::memset(expected, 0, sizeof expected);
    std::memset(last_time, 0, sizeof last_time);
    std::memset(last_value, 0, sizeof last_value);
    for (auto& row : first)
        for (bool& f : row) f = true;
    db_generic_type r{};
    for (uint32_t i = level->first_record; i <= level->last_record; ++i) {
        const uint16_t a = read_copy(i, &r);
        if (a == 1) break;
        if (a != 0 || record_type(r) != DB_HC_WAVE) continue;
        const uint16_t ch = field<uint16_t>(r, offsetof(half_cycle_waveform_type, input));
        if (ch >= channel_count) continue;
        float t = event_level_time(*level, record_time(r));
        if (t < 0.0f) t = 0.0f;
        const float period = field<float>(r, offsetof(half_cycle_waveform_type, sample_period)) * 1000000.0f;
        const float scale = field<float>(r, offsetof(half_cycle_waveform_type, sample_scale));
        // Ending here relies on the records being in time order.
        if (t > level->window_end) break;
        const uint16_t tag = record_tag(r);
        for (int p = 0; p < 4; ++p) {
            event_plot& plot = level->plots[p];
            if (((plot.channel_mask >> ch) & 1u) == 0) continue;
            draw_context_type& c = (ch >= 4 && ch <= 7) ? plot.amps_context : plot.volts_context;
            set_channel_color(ch, &c);
            int16_t* buf = buffer[p][ch];
            // The buffer holds three records of 128 samples: the two older ones move down and the
            // new one fills the last third.
            std::memmove(buf, buf + 128, sizeof(int16_t) * 2 * 128);
            for (int k = 0; k < 128; ++k)
                buf[256 + k] = field<int16_t>(r, offsetof(half_cycle_waveform_type, samples) + 2u * k);
            float x = t;
            // The first two records only fill the buffer. From the third on, the window at s = 0
            // covers just the two older records and is drawn at the new record's time; s = 8 takes
            // in 8 new samples and is drawn 8 periods later.
            if (taken[p][ch] >= 2) {
                float v = 0.0f;
                for (int s = 0; s < 128; s += 8) {
                    v = rms_of_256_samples(buf + s) * scale;
                    // Joins this record's first value to the previous record's last one, but only
                    // when the tags follow each other, so that a gap in the recording stays a gap.
                    if (s == 0 && !first[p][ch] && !event_display_options.plot_dots && tag == expected[p][ch] &&
                        !(last_time[p][ch] > x)) {
                        vp_pen_up(&c);
                        plot_vp_point_float(last_time[p][ch], last_value[p][ch], line_solid, &c);
                        plot_vp_point_float(x, v, line_solid, &c);
                    }
                    if (event_display_options.plot_dots) {
                        int32_t px = 0;
                        int32_t py = 0;
                        if (convert_vp_point_pix_float(x, v, &px, &py, &c) == 0 && px >= 0 && py >= 0 &&
                            clip_contains(window_clip(&c), static_cast<uint32_t>(px), static_cast<uint32_t>(py)))
                            draw_x_marker(static_cast<uint32_t>(px), static_cast<uint32_t>(py), &c);
                    } else if (x >= level->window_start && !(last_time[p][ch] > x)) {
                        plot_vp_point_float(x, v, line_solid, &c);
                    }
                    // Tested after drawing, so that the line reaches the window's edge before it
                    // stops.
                    if (x >= level->window_end) break;
                    x += 8.0f * period;
                }
                last_value[p][ch] = v;
                first[p][ch] = false;
                last_time[p][ch] = x - period;
            } else {
                ++taken[p][ch];
            }
            // The cast wraps 65535 to 0, as the 16 bit tag itself does.
            expected[p][ch] = static_cast<uint16_t>(tag + 1);
            update_display(&c);
            vp_pen_up(&c);
        }
    }
}
