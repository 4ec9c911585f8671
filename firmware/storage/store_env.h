// What the record store needs of modules that come later: the event
// characterisation that catches up when recording ends, and the stop of
// the metering processor's captures when the card cannot take more.
#pragma once

void store_force_event_characterisation();
void store_stop_acquisition();
