#pragma once

// The 3 x 3 power-quality summary: nine cells that turn red on sags,
// swells, transients, limit crossings of their parameters in the journals,
// or when monitoring is off; counted since the last set-up.
#include <cstdint>

#include "base/date_time.h"

struct pq_status_slot {
    uint16_t index;  // registry index, 0xFFFF none
    float value;
    const char* text;
    uint16_t* counter;
};

enum pq_status_rule : uint16_t {
    pq_rule_none = 0,
    pq_rule_journal = 1,
    pq_rule_sags = 2,
    pq_rule_swells = 3,
    pq_rule_transients = 4,
    pq_rule_monitoring = 5,
};

struct pq_status_cell {
    uint16_t status;  // 1 green, 0 red
    const char* title;
    uint32_t channel_mask;
    uint32_t category;
    uint16_t slot_count;
    pq_status_slot slots[3];
    uint16_t status_rule;
};

struct pq_status_state_type {
    uint16_t marker;  // 0xABCD once set up
    timestamp_type since;
    uint16_t sag_count;
    uint16_t swell_count;
    uint16_t transient_count;
    uint32_t event_position;
    uint32_t record_position;
    pq_status_cell cells[9];
};

extern pq_status_state_type pq_status_state;

// One refresh of values, counts and crossings (open for tests).
void pq_status_refresh();
