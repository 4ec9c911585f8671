// Preference screens of this menu not built yet: each returns at once as if
// the user had left it.
#include <cstdint>

#include "screens/setup/instrument_settings.h"

uint8_t calibration_menu() { return 6; }
