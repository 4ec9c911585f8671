#include "storage/store_env.h"

#include "base/upcalls.h"
#include "events/en50160.h"
#include "events/event_index.h"
#include "measure/dsp_setup.h"

void store_load_last_report() { qos_load_last_report(); }

namespace {

[[maybe_unused]] const bool filled = [] {
    // The end of recording characterises whatever events are still waiting.
    upcalls.force_event_characterisation = force_event_characterisation;
    // Every fast-channel threshold off, as at a monitoring stop.
    upcalls.stop_acquisition = [] { build_dsp_setups(0x900); };
    return true;
}();

}  // namespace
