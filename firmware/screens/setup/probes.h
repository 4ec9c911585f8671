#pragma once

// What is connected to each input: the current probe of each current
// channel, whether currents are measured, the user scale factors; and the
// confirmation box of the factory reset.
#include <cstdint>

struct probe_catalog_entry {
    const char* text;   // the same in every language
    float scale;        // amperes per unit of the probe
};
constexpr uint32_t probe_catalog_count = 35;
extern const probe_catalog_entry probe_catalog[probe_catalog_count];
// The catalogue text of an index (a neutral text beyond the catalogue).
const char* probe_text(uint32_t index);

// standalone 1 from the menus, 0 as the wizard's first page: 5 stored, 6 cancelled.
uint8_t current_probe_screen(uint16_t standalone);
// Edits one channel's working index and user scale; unchanged on cancel.
void probe_picker(uint32_t* index, float* scale);
// 4 (Prev, wizard only), 5, 6 (the eight factors put back).
uint8_t scale_factor_screen(uint16_t standalone);
// 5 confirmed ("Loading Defaults..." shown), else 6.
uint8_t factory_reset_confirm();
