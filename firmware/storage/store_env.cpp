#include "storage/store_env.h"

#include "measure/dsp_setup.h"

// No event characterisation runs yet, so there is nothing to catch up.
void store_force_event_characterisation() {}

// Every fast-channel threshold off, as at a monitoring stop.
void store_stop_acquisition() { build_dsp_setups(0x900); }

// The weekly statistics have no stored-report loader yet.
void store_load_last_report() {}
