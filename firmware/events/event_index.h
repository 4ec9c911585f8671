#pragma once

// The event index. Comes with event detection; until then resetting it has
// no effect.
void reset_event_index();
