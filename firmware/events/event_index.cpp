#include "events/event_index.h"

void reset_event_index() {}
