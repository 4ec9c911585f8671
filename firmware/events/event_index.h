#pragma once

// The event index and the characterisation scheduling. Characterisation
// turns the half-cycle summaries of trigger control into RMS events and
// snapshot events (LF_Event records) and hands the waveforms to the
// transient passes; the index keeps one page of 1,000 event records (LF_Event
// and Tr_Char) sorted by time, through which every screen reads events by
// number, paging through the record store as needed.
#include <cstdint>

#include "core/date_time.h"
#include "storage/records.h"

constexpr uint32_t event_page_entries = 1000;

struct event_index_type {
    uint16_t rebuild;                          // 1: the next UpdateDB rebuilds from record 0
    db_generic_type page[event_page_entries];  // entry e at slot e - page_number x 1,000
    uint32_t page_first_entry;
    uint32_t next_entry;                       // one past the page's last entry
    uint32_t page_first_record;
    uint32_t last_record;                      // record of the page's last entry
    uint32_t page_number;
    uint32_t total_entries;                    // events counted so far
    uint32_t scan_next;                        // next record the counting scans look at
    // One past the highest entry handed out since the rebuild: entries below
    // keep their numbers when later events are added, so that a caller who
    // walks the entries from a saved position meets every event once.
    uint32_t handed_out;
    // Records that could not be read (a damaged block of a data file or of
    // the card): left out of the index, which holds the events around them.
    uint32_t damaged_records;
};

struct characterisation_state_type {
    uint16_t started;
    uint32_t char_from;
    uint32_t char_to;
    uint16_t busy;
    uint32_t transients_done;
    uint16_t transients_started;  // transients_done is meaningful
    uint32_t snapshots_next;      // first summary not yet looked at for snapshots
};

// One group's RMS event while a run lasts.
struct lf_event_accumulator {
    uint16_t params;
    uint16_t first_param;
    uint16_t last_param;
    uint32_t flags;       // Lo, Hi and VL of the group now
    uint32_t prev_flags;  // the same for the previous summary
    uint32_t param_flags[11];
    timestamp_type start_time;
    timestamp_type end_time;
    float minima[11];
    float maxima[11];
    uint32_t first_record;
    uint32_t last_record;
    uint16_t active;
    uint16_t ended;
    uint32_t half_cycles;
};

extern event_index_type event_index;
extern characterisation_state_type characterisation_state;
extern uint32_t quiet_record_index;
// Per trigger parameter: RMS high, RMS low and RMS very-low limits.
extern float event_threshold_high[11];
extern float event_threshold_low[11];
extern float event_threshold_very_low[11];

// Copies event entry n into dst: 1, or 0 when a progress box was cancelled,
// a record could not be read or there is no entry n. Entries are in time
// order within their page, except that an entry once handed out keeps its
// number: events that arrive later with an earlier time follow it.
uint16_t UpdateDB(uint32_t n, db_generic_type* dst);
// Sorts the page's entries from the first not yet handed out on by event
// time, equal times in record order.
void sort_event_page(event_index_type* index);

// Clears the index and the characterisation state and resets the event
// and trend screens' defaults.
void reset_event_index();
void clear_characterisation_state();

// The scheduler: runs the characterisation when recording is quiet.
void update_event_characterisation();
// The key wait's background step: runs the scheduler whenever it could act,
// so that events are characterised while monitoring, whatever screen is open.
void background_event_characterisation();
// The last characterisation run when recording ends, however it ends: the
// RMS events, snapshots and transients of every record since the previous
// run. db_close_block runs it at every stop of monitoring; nothing happens
// when no record was written since.
void force_event_characterisation();
// One characterisation run over the records from `from`; both are updated
// for the next run. Answers the RMS events written (1 in raw-data mode).
uint32_t run_characterisation(uint32_t& from, uint32_t& to);

void write_lf_event(uint32_t flags, lf_event_accumulator& event);
void write_snapshot_events(uint32_t from, uint32_t to);
void characterise_raw_events(uint32_t& from, uint32_t& to);
void characterise_transient_records(uint32_t from, uint32_t to);
// The parameter groups of RMS events for the circuit; answers how many.
int event_channel_groups(uint16_t* groups);

// Half cycles from tag a to tag b inclusive.
uint32_t tag_span(uint16_t a, uint16_t b);
