#include "screens/setup/pending_setup.h"

// Weak, so that each module's own definition replaces its line here once it
// is on the tree.
#define PENDING __attribute__((weak))

PENDING uint8_t rms_variation_setup() { return 6; }
PENDING uint8_t en50160_options_dialog() { return 6; }
PENDING uint8_t en50160_pass_fail_dialog() { return 6; }
PENDING uint8_t en50160_limits_dialog() { return 6; }
PENDING uint8_t en50160_harmonic_limits_dialog() { return 6; }
PENDING uint8_t en50160_interval_dialog() { return 6; }
