#pragma once

// The nominal values page of the setup wizard and its tracking dialog.
#include <cstdint>

// The wizard's "Nominal Values" page: 4 Prev, 5 Next (voltage and current
// stored), 6 Cancel.
uint8_t nominal_values_page();
// Edits the tracking mode, sync channel and tracking range; 5 stored, 6 not.
uint8_t frequency_tracking_dialog();
