#include "events/trigger_control.h"

void init_event_trig_ctrl() {}
