#include "storage/store_env.h"

#include "events/event_index.h"
#include "measure/dsp_setup.h"
#include "measure/en50160.h"

// The end of recording characterises whatever events are still waiting.
void store_force_event_characterisation() { force_event_characterisation(); }

// Every fast-channel threshold off, as at a monitoring stop.
void store_stop_acquisition() { build_dsp_setups(0x900); }

void store_load_last_report() { qos_load_last_report(); }
