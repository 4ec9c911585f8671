#include "storage/store_env.h"

#include "measure/dsp_setup.h"
#include "measure/en50160.h"

// No event characterisation runs yet, so there is nothing to catch up.
void store_force_event_characterisation() {}

// Every fast-channel threshold off, as at a monitoring stop.
void store_stop_acquisition() { build_dsp_setups(0x900); }

void store_load_last_report() { qos_load_last_report(); }
