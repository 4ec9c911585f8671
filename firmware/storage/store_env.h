// What the record store and the data files need of modules that come
// later: the event characterisation that catches up when recording ends,
// the stop of the metering processor's captures when the card cannot take
// more, and the weekly report of an opened data file.
#pragma once

void store_force_event_characterisation();
void store_stop_acquisition();
// Install the last weekly report stored in the open data file.
void store_load_last_report();
