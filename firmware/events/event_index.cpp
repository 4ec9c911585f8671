#include "events/event_index.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/record_store.h"
#include "base/records.h"
#include "base/stored_records.h"
#include "base/upcalls.h"
#include "display/common_texts.h"
#include "display/dialogs.h"
#include "display/softkeys.h"
#include "display/touch_keys.h"
#include "events/transients.h"
#include "events/trigger_control.h"

event_index_type event_index;
characterisation_state_type characterisation_state;
uint32_t quiet_record_index;
float event_threshold_high[11];
float event_threshold_low[11];
float event_threshold_very_low[11];

namespace {

constexpr lang_text sorting_events_title = {{"Sorting Events", "Sorting Events", "Sorting Events", "Sorting Events",
                                             "Sorting Events", "Sorting Events", "Sorting Events", "Sorting Events",
                                             "Sorting Events", "Sorting Events", "Sorting Events"}};
constexpr lang_text char_rms_title = {{"Char RMS events", "Char RMS events", "Char RMS events", "Char RMS events",
                                       "Char RMS events", "Char RMS events", "Char RMS events", "Char RMS events",
                                       "Char RMS events", "Char RMS events", "Char RMS events"}};

constexpr lang_text damaged_file_text = {{"Part of the data file is damaged: the events in it cannot be read and are left out."}};
constexpr lang_text damaged_card_text = {{"Part of the card's data is damaged: the events in it cannot be read and are left out."}};

constexpr uint8_t cancel_key = 6;
constexpr float no_minimum = 1e30f;
constexpr float no_maximum = -1e30f;
constexpr uint16_t event_flag_mask = TRIG_FLAG_LO | TRIG_FLAG_HI | TRIG_FLAG_VL;  // 0x23

// Event records are built here one at a time.
db_generic_type event_record;

bool is_event(const db_generic_type& r) {
    const uint16_t t = record_type(r);
    return t == DB_LF_EVENT || t == DB_TR_CHAR;
}
void set_time(db_generic_type& r, size_t offset, const timestamp_type& t) { std::memcpy(r.bytes + offset, &t, sizeof t); }

double event_time(const db_generic_type& r) {
    const timestamp_type t = record_time(r);
    double s = static_cast<double>(t.seconds) + static_cast<double>(t.microseconds) * 1e-6;
    if (record_type(r) == DB_TR_CHAR) {
        const float start = load_field<float>(r.bytes, offsetof(trans_char_type, time_offset_us));
        if (std::isfinite(start)) s += static_cast<double>(start) * 1e-6;
    }
    return s;
}

// Summary field access.
uint16_t sum_flags(const db_generic_type& r, int i) { return load_field<uint16_t>(r.bytes, hc_sum_flags_offset(i)); }
uint16_t sum_state(const db_generic_type& r, int i) { return load_field<uint16_t>(r.bytes, hc_sum_state_offset(i)); }
float sum_rms(const db_generic_type& r, int i) { return load_field<float>(r.bytes, hc_sum_entry_offset(i)); }

uint32_t page_count(const event_index_type& x) { return x.next_entry - x.page_first_entry; }

// Adds event record r at the end of the page, starting the next page when
// this one is full.
void add_event(event_index_type& x, uint32_t r, const db_generic_type& record) {
    if (x.next_entry - x.page_number * event_page_entries >= event_page_entries) {
        x.page_number += 1;
        x.page_first_record = r;
        x.page_first_entry = x.next_entry;
    }
    if (page_count(x) == 0) x.page_first_record = r;
    x.page[x.next_entry - x.page_number * event_page_entries] = record;
    x.next_entry += 1;
    x.last_record = r;
}

// Half cycles of an RMS event from its first to its last summary. The tags
// are 16-bit: spans of more than 60,000 half cycles are taken from the
// stamps instead.
uint32_t event_half_cycles(const timestamp_type& start, const timestamp_type& end) {
    const double seconds = (static_cast<double>(end.seconds) - static_cast<double>(start.seconds)) +
                           (static_cast<double>(end.microseconds) - static_cast<double>(start.microseconds)) * 1e-6;
    double f = setup_block.nominal_frequency;
    if (!std::isfinite(f) || f <= 0.0) f = 60.0;
    const double halves = seconds * 2.0 * f;
    if (halves > 60000.0 && halves < 4.0e9) return static_cast<uint32_t>(halves) + 1u;
    return tag_span(start.tag, end.tag);
}

void clear_accumulator(lf_event_accumulator& a) {
    std::memset(&a, 0, sizeof a);
    for (int i = 0; i < 11; ++i) {
        a.minima[i] = no_minimum;
        a.maxima[i] = no_maximum;
    }
}

void fold(float* minima, float* maxima, int i, float v) {
    if (v < minima[i]) minima[i] = v;
    if (v > maxima[i]) maxima[i] = v;
}

void begin_event_record() {
    std::memset(&event_record, 0, sizeof event_record);
    store_field<uint16_t>(event_record.bytes, offsetof(db_header_type, record_type), DB_LF_EVENT);
}

void store_event_record() {
    store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, event_number), setup_block.events_saved);
    setup_block.events_saved += 1;
    db_write_record(&event_record);
}

void store_minmax(const float* minima, const float* maxima) {
    std::memcpy(event_record.bytes + offsetof(lf_event_type, minima), minima, 11 * sizeof(float));
    std::memcpy(event_record.bytes + offsetof(lf_event_type, maxima), maxima, 11 * sizeof(float));
}

}  // namespace

uint32_t tag_span(uint16_t a, uint16_t b) { return (static_cast<uint32_t>(b - a) & 0xFFFFu) + 1u; }

void sort_event_page(event_index_type* index) {
    event_index_type& x = *index;
    const uint32_t n = page_count(x);
    if (n < 2 || n > event_page_entries) return;
    // Entries handed out stay where they are.
    const uint32_t fixed = x.handed_out > x.page_first_entry ? x.handed_out - x.page_first_entry : 0;
    if (fixed + 1 >= n) return;
    // Sort an order of slots by time, then move the records once.
    static double key[event_page_entries];
    static uint16_t order[event_page_entries];
    for (uint32_t k = 0; k < n; ++k) {
        key[k] = event_time(x.page[k]);
        order[k] = static_cast<uint16_t>(k);
    }
    for (uint32_t k = fixed + 1; k < n; ++k) {
        const uint16_t o = order[k];
        uint32_t j = k;
        while (j > fixed && key[order[j - 1]] > key[o]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = o;
    }
    // Slot k takes the record from slot order[k]: follow each cycle once.
    static bool done[event_page_entries];
    static db_generic_type held;
    for (uint32_t k = 0; k < n; ++k) done[k] = false;
    for (uint32_t k = 0; k < n; ++k) {
        if (done[k] || order[k] == k) {
            done[k] = true;
            continue;
        }
        held = x.page[k];
        uint32_t j = k;
        while (order[j] != k) {
            x.page[j] = x.page[order[j]];
            done[j] = true;
            j = order[j];
        }
        x.page[j] = held;
        done[j] = true;
    }
}

uint16_t UpdateDB(uint32_t n, db_generic_type* dst) {
    event_index_type& x = event_index;
    db_generic_type* r = nullptr;

    if (x.rebuild) {
        std::memset(&x, 0, sizeof x);
        const uint32_t last = setup_block.last_record_index;
        open_progress_dialog(0, last, lang(sorting_events_title), 1, 1);
        for (uint32_t i = 0; i <= last; ++i) {
            if (update_progress_dialog(i) == cancel_key) {
                close_progress_dialog();
                x.rebuild = 1;  // the index is only partly built
                return 0;
            }
            // A record that does not read is passed over: one damaged block
            // must not hide the events of every other.
            if (db_read_record(i, &r) != 0) {
                x.damaged_records += 1;
                x.scan_next = i + 1;
                continue;
            }
            // The page is read whole, not only up to entry n: its first
            // entries are handed out at once and keep their numbers, so they
            // must be the page's earliest.
            if (is_event(*r) && x.next_entry > n && page_count(x) >= event_page_entries) break;
            x.scan_next = i + 1;
            if (is_event(*r)) {
                add_event(x, i, *r);
                x.total_entries += 1;
            }
        }
        sort_event_page(&x);
        close_progress_dialog();
        if (x.damaged_records > 0) {
            console_printf(" damaged:%ld ", static_cast<long>(x.damaged_records));
            // A data file's count came with the file and takes in the events
            // that no longer read; the screens count what the index holds.
            if (reading_data_file && x.scan_next > last) setup_block.events_saved = x.total_entries;
            message_box(lang(reading_data_file ? damaged_file_text : damaged_card_text), lang(keys_ok));
        }
    } else if (setup_block.events_saved > x.total_entries) {
        // Events written since: counted always, kept in the page only while
        // the page ends at the last counted event (forward paging finds them
        // otherwise).
        put_console_text("UpdateDB ");
        const uint32_t last = setup_block.last_record_index;
        bool added = false;
        for (uint32_t i = x.scan_next; i <= last; ++i) {
            x.scan_next = i + 1;
            if (db_read_record(i, &r) != 0) {
                x.damaged_records += 1;
                continue;
            }
            if (!is_event(*r)) continue;
            if (x.next_entry == x.total_entries) {
                add_event(x, i, *r);
                added = true;
            }
            x.total_entries += 1;
        }
        if (added) sort_event_page(&x);
    }

    while (!(x.page_first_entry <= n && n < x.next_entry)) {
        if (n >= x.next_entry) {
            put_console_text("fwd ");
            const uint32_t last = setup_block.last_record_index;
            const uint32_t first = x.next_entry == 0 ? 0 : x.last_record + 1;
            open_progress_dialog(first, last, lang(sorting_events_title), 1, 1);
            uint32_t placed = 0;
            for (uint32_t i = first; i <= last; ++i) {
                if (update_progress_dialog(i) == cancel_key) {
                    close_progress_dialog();
                    x.rebuild = 1;
                    return 0;
                }
                if (db_read_record(i, &r) != 0 || !is_event(*r)) continue;
                add_event(x, i, *r);
                ++placed;
                if (page_count(x) >= event_page_entries) break;
            }
            sort_event_page(&x);
            update_progress_dialog(last);
            close_progress_dialog();
            if (placed == 0) return 0;  // no entry n in the records
        } else {
            put_console_text("bck ");
            if (x.page_number == 0) return 0;
            x.page_number -= 1;
            uint32_t placed = 0;
            uint32_t i = x.page_first_record;
            while (i > 0 && placed < event_page_entries) {
                --i;
                if (db_read_record(i, &r) != 0 || !is_event(*r)) continue;
                if (placed == 0) {
                    x.next_entry = x.page_first_entry;
                    x.last_record = i;
                }
                if (x.page_first_entry == 0 || x.page_first_entry - 1 < x.page_number * event_page_entries) break;
                x.page_first_entry -= 1;
                x.page[x.page_first_entry - x.page_number * event_page_entries] = *r;
                x.page_first_record = i;
                ++placed;
            }
            // A page read back is sorted whole, as when it was first built.
            const uint32_t handed_out = x.handed_out;
            x.handed_out = 0;
            sort_event_page(&x);
            x.handed_out = handed_out;
            if (placed != event_page_entries) {
                // The records do not hold the page they should.
                x.rebuild = 1;
                return 0;
            }
        }
    }
    *dst = x.page[n - x.page_number * event_page_entries];
    if (n + 1 > x.handed_out) x.handed_out = n + 1;
    return 1;
}

void clear_characterisation_state() { std::memset(&characterisation_state, 0, sizeof characterisation_state); }

void reset_event_index() {
    clear_characterisation_state();
    upcalls.init_event_display();
    upcalls.trend_reset_params();
    event_index.rebuild = 1;
    for (int i = 0; i < 11; ++i) {
        event_threshold_high[i] = setup_block.trigger_limits[i].value[trig_rms_high];
        event_threshold_low[i] = setup_block.trigger_limits[i].value[trig_rms_low];
        event_threshold_very_low[i] = setup_block.trigger_limits[i].value[trig_rms_very_low];
    }
}

int event_channel_groups(uint16_t* groups) {
    constexpr uint16_t VA = 1, VB = 2, VC = 4, VD = 8, IA = 16, IB = 32, IC = 64, ID = 128, VAB = 256, VBC = 512,
                       VCA = 1024;
    int n = 0;
    auto put = [&](uint16_t g) { groups[n++] = g; };
    switch (setup_block.circuit_type) {
        case circuit_split_phase:
            put(VA | VB), put(IA | IB), put(VD), put(ID);
            break;
        case circuit_delta:
            put(VAB | VBC | VCA), put(IA | IB | IC);
            break;
        case circuit_wye:
            put(VA | VB | VC), put(IA | IB | IC), put(VD), put(ID);
            break;
        case circuit_generic:
            put(VA), put(VB), put(VC), put(VD), put(IA), put(IB), put(IC), put(ID);
            break;
        case circuit_no_b:
            put(VA | VC), put(IA | IB | IC), put(VD), put(ID);
            break;
        case circuit_no_c:
            put(VA | VB), put(IA | IB | IC), put(VD), put(ID);
            break;
        default:
            put(VA), put(IA), put(VD), put(ID);
            break;
    }
    uint16_t with_threshold = 0;
    for (int i = 0; i < 11; ++i) {
        if (event_threshold_high[i] != 0.0f || event_threshold_low[i] != 0.0f || event_threshold_very_low[i] != 0.0f) {
            with_threshold = static_cast<uint16_t>(with_threshold | (1u << i));
        }
    }
    const uint16_t kept = setup_block.currents_enabled == 0 ? 0xF0F : 0xFFF;
    for (int g = 0; g < n; ++g) groups[g] = static_cast<uint16_t>(groups[g] & kept & with_threshold);
    return n;
}

void write_lf_event(uint32_t flags, lf_event_accumulator& a) {
    uint16_t cls = a.half_cycles >= 7202 ? 4 : a.half_cycles >= 360 ? 3 : a.half_cycles >= 60 ? 2 : 1;
    uint16_t kind = 3;
    if (flags & TRIG_FLAG_HI) kind = 2;
    if (flags & TRIG_FLAG_LO) kind = 1;
    if (flags & TRIG_FLAG_VL) {
        kind = 3;
        if (cls == 1) cls = 2;
    }
    begin_event_record();
    set_time(event_record, offsetof(db_header_type, time), a.start_time);
    store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, channel_mask), a.params);
    store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, event_channel), a.first_param);
    store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, trigger_channel), a.last_param);
    set_time(event_record, offsetof(lf_event_type, start_time), a.start_time);
    set_time(event_record, offsetof(lf_event_type, end_time), a.end_time);
    store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, first_record), a.first_record);
    store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, last_record), a.last_record);
    store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, event_kind), kind);
    store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, event_category), cls == 4 ? 3 : 2);
    store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, duration_class), cls);
    store_minmax(a.minima, a.maxima);
    for (int i = 0; i < 11; ++i) {
        a.minima[i] = no_minimum;
        a.maxima[i] = no_maximum;
    }
    store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, duration_half_cycles), a.half_cycles);
    store_event_record();
}

namespace {

enum class read_outcome { read, stop, pass_over };

// The last run of a recording: nothing will be added to what it reads.
bool recording_ended() { return setup_block.monitoring_on == 0; }

// A record that does not read is tried again at once. One that still does
// not ends the run before it, so that no resume point moves past it, and is
// read again by the next run; only a record that fails there too, or in
// the last run of a recording, is passed over as damaged.
read_outcome read_for_run(uint32_t i, db_generic_type** r) {
    characterisation_state_type& cs = characterisation_state;
    if (db_read_record(i, r) == 0 || db_read_record(i, r) == 0) {
        if (cs.unreadable == i + 1) cs.unreadable = 0;
        return read_outcome::read;
    }
    if (recording_ended() || cs.unreadable == i + 1) return read_outcome::pass_over;
    cs.unreadable = i + 1;
    return read_outcome::stop;
}

// Takes in a record read for the first time: the newest stretch of
// consecutive summaries, and the captures whose summary is still to come.
void note_record(uint32_t i, const db_generic_type& r) {
    characterisation_state_type& cs = characterisation_state;
    if (i < cs.seen_next) return;
    cs.seen_next = i + 1;
    const uint16_t type = record_type(r);
    const uint16_t tag = record_tag(r);
    if (type == DB_HC_SUM) {
        if (!cs.seen_summary || tag != static_cast<uint16_t>(cs.newest_tag + 1)) cs.stretch_first = i;
        cs.seen_summary = 1;
        cs.newest_tag = tag;
        const uint16_t hf_bits = load_field<uint16_t>(r.bytes, hc_sum_hf_bits_offset);
        if (hf_bits == 0) return;
        uint16_t kept = 0;
        for (uint16_t k = 0; k < cs.awaited_count; ++k) {
            const capture_awaiting_summary& c = cs.awaited[k];
            if (c.tag == tag && c.parameter < 16 && (hf_bits & (1u << c.parameter))) continue;
            cs.awaited[kept++] = c;
        }
        cs.awaited_count = kept;
    } else if (type == DB_HF_WAVE) {
        const uint16_t parameter = load_field<uint16_t>(r.bytes, offsetof(hf_waveform_type, input));
        for (uint16_t k = 0; k < cs.awaited_count; ++k)
            if (cs.awaited[k].parameter == parameter && cs.awaited[k].tag == tag) return;
        if (cs.awaited_count < captures_awaited_max) cs.awaited[cs.awaited_count++] = {i, parameter, tag};
    }
}

// Material the transient passes (or the raw-data events) hold back that a
// run could take now: a stretch of half cycles that has ended since, or
// captures whose summaries are all stored.
bool held_material_ready() {
    const characterisation_state_type& cs = characterisation_state;
    const bool ended = cs.seen_summary && stretch_ended_at(cs.newest_tag);
    if (setup_block.characterizer_mode == 0) return cs.raw_open && ended;
    return (cs.lf_next < cs.seen_next && ended) ||
           (cs.hf_next < cs.seen_next && !capture_summary_pending());
}

// Anything read that is not yet characterised: an event still open, or
// material held back. The last run of a recording takes it all.
bool material_uncovered() {
    const characterisation_state_type& cs = characterisation_state;
    if (setup_block.characterizer_mode == 0) return cs.raw_open != 0;
    return cs.char_from < cs.seen_next || cs.lf_next < cs.seen_next || cs.hf_next < cs.seen_next;
}

void run_scheduled() {
    characterisation_state_type& cs = characterisation_state;
    if (!cs.started) {
        cs.started = 1;
        cs.char_from = cs.char_to = 0;
        setup_block.events_saved = 0;
    }
    cs.busy = 1;
    run_characterisation(cs.char_from, cs.char_to);
    cs.busy = 0;
}

}  // namespace

void write_snapshot_events(uint32_t from, uint32_t to) {
    characterisation_state_type& cs = characterisation_state;
    // Summaries looked at by an earlier run are not taken again, and a
    // snapshot's pre-trigger walk goes back to the one before it, wherever
    // this run began.
    const uint32_t start = from > cs.snapshots_next ? from : cs.snapshots_next;
    db_generic_type* r = nullptr;
    for (uint32_t i = start; i <= to; ++i) {
        if (db_read_record(i, &r) != 0) break;
        cs.snapshots_next = i + 1;
        if (record_type(*r) != DB_HC_SUM) continue;
        uint16_t params = 0;
        for (int p = 0; p < 11; ++p) {
            if (sum_flags(*r, p) & (TRIG_FLAG_SN | TRIG_FLAG_T)) params = static_cast<uint16_t>(params | (1u << p));
        }
        if (params == 0) continue;
        float minima[11], maxima[11];
        for (int p = 0; p < 11; ++p) {
            minima[p] = no_minimum;
            maxima[p] = no_maximum;
            if (params & (1u << p)) minima[p] = maxima[p] = sum_rms(*r, p);
        }
        const timestamp_type end = record_time(*r);
        timestamp_type begin = end;
        uint32_t first = i;
        uint32_t halves = 0;
        const uint16_t wave_bits = load_field<uint16_t>(r->bytes, hc_sum_wave_bits_offset);
        // Walk back over the pre-trigger summaries of the snapshot.
        for (uint32_t j = i; j > cs.snapshot_floor;) {
            --j;
            db_generic_type* q = nullptr;
            if (db_read_record(j, &q) != 0) break;
            if (record_type(*q) != DB_HC_SUM) continue;
            halves += 1;
            bool first_seen = false;
            bool ends = false;
            for (int p = 0; p < 11; ++p) {
                if (!(params & (1u << p))) continue;
                if (sum_state(*q, p) & TRIG_PRETRIG) {
                    fold(minima, maxima, p, sum_rms(*q, p));
                    if (!first_seen) {
                        first_seen = true;
                        begin = record_time(*q);
                        first = j;
                    }
                } else {
                    ends = true;
                }
            }
            if (ends) break;
        }
        cs.snapshot_floor = i;
        begin_event_record();
        set_time(event_record, offsetof(db_header_type, time), begin);
        set_time(event_record, offsetof(lf_event_type, start_time), begin);
        set_time(event_record, offsetof(lf_event_type, end_time), end);
        store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, channel_mask), wave_bits);
        store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, first_record), first);
        store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, last_record), i);
        store_field<uint16_t>(event_record.bytes, offsetof(lf_event_type, duration_class), 1);
        store_minmax(minima, maxima);
        store_field<uint32_t>(event_record.bytes, offsetof(lf_event_type, duration_half_cycles), halves);
        store_event_record();
    }
}

void characterise_raw_events(uint32_t& from, uint32_t& to) {
    characterisation_state_type& cs = characterisation_state;
    const uint32_t last = setup_block.last_record_index;
    open_progress_dialog(from, last, lang(char_rms_title), 1, 1);
    db_generic_type& event = cs.raw_event;
    float* minima = cs.raw_minima;
    float* maxima = cs.raw_maxima;
    uint32_t upto = last + 1;  // one past the last record read

    auto write_open = [&]() {
        timestamp_type end;
        std::memcpy(&end, event.bytes + offsetof(lf_event_type, end_time), sizeof end);
        store_field<uint32_t>(event.bytes, offsetof(lf_event_type, duration_half_cycles),
                              event_half_cycles(record_time(event), end));
        event_record = event;
        store_minmax(minima, maxima);
        store_event_record();
        cs.raw_open = 0;
    };

    // The event being built goes on from run to run: a run neither cuts it
    // nor reads it again.
    db_generic_type* r = nullptr;
    for (uint32_t i = from > cs.raw_next ? from : cs.raw_next; i <= last; ++i) {
        const read_outcome outcome = read_for_run(i, &r);
        if (outcome == read_outcome::stop) {
            upto = i;
            break;
        }
        if (outcome == read_outcome::pass_over) continue;
        note_record(i, *r);
        if (record_type(*r) != DB_HC_SUM) continue;
        if (update_progress_dialog(i) == cancel_key) {
            close_progress_dialog();
            cs.raw_next = from = i;  // the next run resumes with this summary
            return;
        }
        const timestamp_type stamp = record_time(*r);
        uint16_t flagged = 0;
        for (int p = 0; p < 11; ++p) {
            if (sum_flags(*r, p) != 0) flagged = static_cast<uint16_t>(flagged | (1u << p));
        }
        // A gap (a tag of 0xFFFF is followed by one too): the open event
        // ends; this summary opens the next one.
        if (cs.raw_open && (cs.raw_tag == 0xFFFF || stamp.tag != static_cast<uint16_t>(cs.raw_tag + 1))) write_open();
        if (!cs.raw_open) {
            std::memset(&event, 0, sizeof event);
            store_field<uint16_t>(event.bytes, offsetof(db_header_type, record_type), DB_LF_EVENT);
            set_time(event, offsetof(db_header_type, time), stamp);
            set_time(event, offsetof(lf_event_type, start_time), stamp);
            set_time(event, offsetof(lf_event_type, end_time), stamp);
            store_field<uint32_t>(event.bytes, offsetof(lf_event_type, first_record), i);
            store_field<uint32_t>(event.bytes, offsetof(lf_event_type, last_record), i);
            store_field<uint16_t>(event.bytes, offsetof(lf_event_type, channel_mask), flagged);
            store_field<uint16_t>(event.bytes, offsetof(lf_event_type, duration_class), 1);
            for (int p = 0; p < 11; ++p) minima[p] = maxima[p] = sum_rms(*r, p);
            cs.raw_open = 1;
        } else {
            for (int p = 0; p < 11; ++p) fold(minima, maxima, p, sum_rms(*r, p));
            const uint16_t bits = load_field<uint16_t>(event.bytes, offsetof(lf_event_type, channel_mask));
            store_field<uint16_t>(event.bytes, offsetof(lf_event_type, channel_mask),
                                  static_cast<uint16_t>(bits | flagged));
            store_field<uint32_t>(event.bytes, offsetof(lf_event_type, last_record), i);
            set_time(event, offsetof(lf_event_type, end_time), stamp);
        }
        cs.raw_tag = stamp.tag;
    }
    // The summaries read last may be followed by more of the same stretch:
    // their event is written once it is whole, when the recording or the
    // stretch has ended.
    if (cs.raw_open && (recording_ended() || (upto == last + 1 && stretch_ended_at(cs.raw_tag)))) write_open();
    cs.raw_next = from = upto;
    to = upto > 0 ? upto - 1 : 0;
    close_progress_dialog();
}

void characterise_transient_records(uint32_t to, bool settled) {
    characterisation_state_type& cs = characterisation_state;
    const bool ended = recording_ended();
    // The LF pass takes whole stretches of consecutive half cycles: the
    // newest one waits while trigger control may still add to it (or has,
    // after `to`), since its reference cycle and windows depend on where a
    // pass begins.
    uint32_t lf_end = to + 1;
    if (!ended && cs.seen_summary && !(settled && stretch_ended_at(cs.newest_tag))) lf_end = cs.stretch_first;
    if (lf_end < cs.lf_next) lf_end = cs.lf_next;
    // The HF pass takes a burst with its summary, which trigger control
    // writes only when the burst's half cycle leaves the cycle ring.
    uint32_t hf_end = to + 1;
    if (!ended && (!settled || capture_summary_pending())) {
        for (uint16_t k = 0; k < cs.awaited_count; ++k)
            if (cs.awaited[k].record < hf_end) hf_end = cs.awaited[k].record;
    }
    if (hf_end < cs.hf_next) hf_end = cs.hf_next;
    const uint32_t start = cs.lf_next < cs.hf_next ? cs.lf_next : cs.hf_next;
    console_printf("Srt:%d End:%d Rec:%d\n", static_cast<int>(start), static_cast<int>(to), static_cast<int>(start));

    db_generic_type* r = nullptr;
    for (uint32_t i = cs.lf_next; i < lf_end; ++i) {
        if (db_read_record(i, &r) != 0) continue;
        if (record_type(*r) == DB_HC_WAVE) {
            setup_block.events_saved += characterise_lf_transients(i, lf_end - 1);
            break;
        }
    }
    cs.lf_next = lf_end;
    for (uint32_t i = cs.hf_next; i < hf_end; ++i) {
        if (db_read_record(i, &r) != 0) continue;
        if (record_type(*r) == DB_HF_WAVE) {
            setup_block.events_saved += characterise_hf_transients(cs.hf_next, hf_end - 1);
            break;
        }
    }
    cs.hf_next = hf_end;
    uint16_t kept = 0;
    for (uint16_t k = 0; k < cs.awaited_count; ++k)
        if (cs.awaited[k].record >= hf_end) cs.awaited[kept++] = cs.awaited[k];
    cs.awaited_count = kept;
}

// The events depend on the records alone, not on when the runs come: each
// channel group resumes at its own summary, where it has no event open (a
// single resume point after the last event written cut or lost the events
// of the other groups), and writes no event it wrote before; a read that
// fails ends the run before it; and the transient passes take only
// finished stretches and bursts.
uint32_t run_characterisation(uint32_t& from, uint32_t& to) {
    characterisation_state_type& cs = characterisation_state;
    const uint32_t last = setup_block.last_record_index;
    if (setup_block.characterizer_mode == 0) {
        characterise_raw_events(from, to);
        return 1;
    }
    static lf_event_accumulator acc[11];
    uint16_t groups[11];
    const int group_count = event_channel_groups(groups);
    uint32_t begin[11];
    uint32_t scan_from = cs.seen_next;
    for (int g = 0; g < group_count; ++g) {
        clear_accumulator(acc[g]);
        begin[g] = from > cs.group_next[g] ? from : cs.group_next[g];
        if (groups[g] != 0 && begin[g] < scan_from) scan_from = begin[g];
    }
    uint32_t written = 0;
    uint32_t previous_summary = 0xFFFFFFFFu;
    uint32_t newest_summary = 0;
    timestamp_type newest_stamp{};
    uint32_t upto = last + 1;  // one past the last record read
    open_progress_dialog(scan_from < last ? scan_from : last, last, lang(char_rms_title), 1, 1);

    // Writes the group's event unless an earlier run wrote it: that run read
    // it from the same summaries.
    auto emit = [&](int g, uint32_t flags) {
        lf_event_accumulator& a = acc[g];
        if (a.first_record + 1 > cs.group_written[g]) {
            write_lf_event(flags, a);
            cs.group_written[g] = a.first_record + 1;
            ++written;
            return;
        }
        for (int i = 0; i < 11; ++i) {
            a.minima[i] = no_minimum;
            a.maxima[i] = no_maximum;
        }
    };

    db_generic_type* r = nullptr;
    for (uint32_t i = scan_from; i <= last; ++i) {
        const read_outcome outcome = read_for_run(i, &r);
        if (outcome == read_outcome::stop) {
            upto = i;
            break;
        }
        if (outcome == read_outcome::pass_over) {
            if (i >= cs.seen_next) cs.seen_next = i + 1;
            continue;
        }
        note_record(i, *r);
        if (record_type(*r) != DB_HC_SUM) continue;
        update_progress_dialog(i);
        const uint32_t last_summary = previous_summary;
        previous_summary = i;
        // A copy: the event writes below may reuse the store's cache.
        static db_generic_type s;
        s = *r;
        const timestamp_type stamp = record_time(s);
        newest_summary = i;
        newest_stamp = stamp;
        for (int g = 0; g < group_count; ++g) {
            if (groups[g] == 0 || i < begin[g]) continue;
            lf_event_accumulator& a = acc[g];
            for (int p = 0; p < 11; ++p) {
                if (!(groups[g] & (1u << p))) continue;
                const uint32_t f = sum_flags(s, p) & event_flag_mask;
                const float v = sum_rms(s, p);
                if (f == 0) {
                    a.param_flags[p] = 0;
                    continue;
                }
                a.param_flags[p] = f;
                a.flags |= f;
                a.params = static_cast<uint16_t>(a.params | (1u << p));
                a.last_param = static_cast<uint16_t>(p);
                if (!a.active) {
                    a.active = 1;
                    a.params = static_cast<uint16_t>(1u << p);
                    a.first_param = static_cast<uint16_t>(p);
                    a.flags = a.prev_flags = f;
                    a.start_time = stamp;
                    a.first_record = i;
                    a.chain_first = i;
                }
                fold(a.minima, a.maxima, p, v);
            }
            if (a.active) {
                bool still = false;
                for (int p = 0; p < 11; ++p) {
                    if ((groups[g] & (1u << p)) && a.param_flags[p] != 0) still = true;
                }
                a.ended = still ? 0 : 1;
                a.half_cycles = event_half_cycles(a.start_time, stamp);
                // The RMS of each half cycle is taken over a whole cycle, so
                // an interruption's first summary straddles the drop and
                // reads as a sag: a sag of that one summary is the
                // interruption's own edge, not an event of its own.
                const bool deepens = (a.flags & TRIG_FLAG_VL) && (a.prev_flags & TRIG_FLAG_LO) &&
                                     !(a.prev_flags & TRIG_FLAG_VL) && a.first_record != last_summary;
                const bool swells = (a.flags & TRIG_FLAG_HI) && (a.prev_flags & TRIG_FLAG_VL) &&
                                    !(a.prev_flags & TRIG_FLAG_HI);
                if (a.ended) {
                    a.last_record = i;
                    a.end_time = stamp;
                    emit(g, a.flags);
                    a.active = a.ended = 0;
                } else if (deepens || swells) {
                    a.last_record = i;
                    a.end_time = stamp;
                    emit(g, a.prev_flags);
                    // The event goes on from this summary.
                    a.first_record = i;
                    a.start_time = a.end_time;
                    if (swells) a.flags &= ~static_cast<uint32_t>(TRIG_FLAG_LO | TRIG_FLAG_VL);
                }
            }
            a.prev_flags = a.flags;
        }
    }
    // The recording is over: an event still going on ends at the last
    // summary recorded.
    if (recording_ended() && upto == last + 1) {
        for (int g = 0; g < group_count; ++g) {
            lf_event_accumulator& a = acc[g];
            if (groups[g] == 0 || !a.active) continue;
            a.last_record = newest_summary;
            a.end_time = newest_stamp;
            emit(g, a.flags);
            a.active = 0;
        }
    }
    // A group with its event still open reads it again from its start.
    uint32_t lowest = upto;
    for (int g = 0; g < 11; ++g) {
        const bool open = g < group_count && groups[g] != 0 && acc[g].active;
        cs.group_next[g] = open ? acc[g].chain_first : upto;
        if (cs.group_next[g] < lowest) lowest = cs.group_next[g];
    }

    if (upto > 0) write_snapshot_events(from, upto - 1);
    close_progress_dialog();
    if (upto > 0) characterise_transient_records(upto - 1, upto == last + 1);
    from = lowest;
    to = upto > 0 ? upto - 1 : 0;
    console_printf("LAst:%d", static_cast<int>(from));
    return written;
}

void update_event_characterisation() {
    characterisation_state_type& cs = characterisation_state;
    if (setup_block.monitoring_on == 0 || cs.busy == 1) return;
    // A fast capture's blocks are stored at once, its summary only when its
    // half cycle leaves the cycle ring: every run waits for it, whoever asks.
    if (capture_summary_pending()) return;
    if (setup_block.last_record_index != quiet_record_index) {
        quiet_record_index = setup_block.last_record_index;
        return;
    }
    put_console_text("X");
    if (!cs.started) {
        if (setup_block.cycles_saved < 2) return;
    } else if (setup_block.last_record_index == cs.char_to && !held_material_ready()) {
        return;
    }
    run_scheduled();
}

void background_event_characterisation() {
    const characterisation_state_type& cs = characterisation_state;
    if (setup_block.monitoring_on == 0 || cs.busy == 1) return;
    if (capture_summary_pending()) return;
    const uint32_t last = setup_block.last_record_index;
    // The scheduler is asked only when it could act: when the records
    // changed since its last look, or when recording went quiet with
    // records it has not covered. A call with nothing to do would only
    // print its trace, at every key poll.
    const bool changed = last != quiet_record_index;
    const bool uncovered =
        cs.started ? last != cs.char_to || held_material_ready() : setup_block.cycles_saved >= 2;
    if (!changed && !uncovered) return;
    // Whatever screen waits keeps its frame and its touches.
    const uint16_t hidden = set_progress_dialogs_hidden(1);
    update_event_characterisation();
    set_progress_dialogs_hidden(hidden);
}

void force_event_characterisation() {
    const characterisation_state_type& cs = characterisation_state;
    if (cs.busy) return;
    const bool more = recording_ended() ? material_uncovered() : held_material_ready();
    if (setup_block.last_record_index == cs.char_to && !(cs.started && more)) return;
    run_scheduled();
}
