#include "screens/setup/pending_setup.h"

// Weak, so that each module's own definition replaces its line here once it
// is on the tree.
#define PENDING __attribute__((weak))

PENDING uint8_t rms_variation_setup() { return 6; }
