#pragma once

// The text page of one recorded event: the trigger settings of a channel
// against what the channel reached during the event, and the event's
// characterisation, with its direction and capacitor-switching results.
#include <cstdint>

// Answers the event number shown last (the event display goes on with it).
uint32_t event_text_view(uint32_t event_number);

// What the page folds from the event's half-cycle summaries: per channel
// the lowest and highest of each of the five values and the flag words
// or-ed together.
struct event_text_summaries {
    float minima[11][5];
    float maxima[11][5];
    uint16_t flags[11];
};
extern event_text_summaries event_text_summary;
