#pragma once

// The event index and the characterisation scheduling. Characterisation
// turns the half-cycle summaries of trigger control into RMS events and
// snapshot events (LF_Event records) and hands the waveforms to the
// transient passes; the index keeps one page of 1,000 event records (LF_Event
// and Tr_Char) sorted by time, through which every screen reads events by
// number, paging through the record store as needed.
#include <cstdint>

#include "base/date_time.h"
#include "base/stored_records.h"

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

// A capture's fast-capture blocks waiting for the summary of their half
// cycle, which is written only when the half cycle leaves the cycle ring.
struct capture_awaiting_summary {
    uint32_t record;      // the first block
    uint16_t parameter;
    uint16_t tag;
};
constexpr int captures_awaited_max = 128;

// What the characterisation has covered. Every part keeps its own resume
// point, so that what is written depends on the records alone and not on
// when the runs come.
struct characterisation_state_type {
    uint16_t started;
    uint32_t char_from;  // the lowest resume point of the RMS events
    uint32_t char_to;    // last record index covered by the previous run
    uint16_t busy;
    // RMS events, per channel group: the summary the group reads next, at
    // which it has no event open, and one past the first summary of the
    // last event it wrote (events up to there are never written again).
    uint32_t group_next[11];
    uint32_t group_written[11];
    uint32_t snapshots_next;  // first summary not yet looked at for snapshots
    uint32_t snapshot_floor;  // a snapshot's pre-trigger walk goes back no further
    // The transient passes: first record not yet covered by the LF pass,
    // which takes only whole stretches of consecutive half cycles, and by
    // the HF pass, which takes only bursts whose summary is stored.
    uint32_t lf_next;
    uint32_t hf_next;
    // The stored records as far as the runs have read them: the first
    // record not yet read, the newest stretch of consecutive summaries and
    // the captures still waiting for their summary.
    uint32_t seen_next;
    uint16_t seen_summary;  // a summary was read; newest_tag is its tag
    uint16_t newest_tag;
    uint32_t stretch_first;  // the newest stretch's first summary
    uint16_t awaited_count;
    capture_awaiting_summary awaited[captures_awaited_max];
    // One past a record that did not read in the previous run (0: none).
    uint32_t unreadable;
    // Raw-data events: the record next read, and the event of the
    // contiguous summaries read so far, carried from run to run.
    uint32_t raw_next;
    uint16_t raw_open;
    uint16_t raw_tag;  // of its last summary
    float raw_minima[11];
    float raw_maxima[11];
    db_generic_type raw_event;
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
    // The summary at which the event began, before any change of kind
    // split it: a run that ends with the event open resumes there.
    uint32_t chain_first;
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
// The transient passes over what is new up to record `to`; `settled`: the
// records end there (none after it was left unread by the run).
void characterise_transient_records(uint32_t to, bool settled);
// The parameter groups of RMS events for the circuit; answers how many.
int event_channel_groups(uint16_t* groups);

// Half cycles from tag a to tag b inclusive.
uint32_t tag_span(uint16_t a, uint16_t b);
