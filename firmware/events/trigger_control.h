#pragma once

// Trigger control: the event triggers and cycle rings. Comes with event
// detection; until then initialising it has no effect.
void init_event_trig_ctrl();
