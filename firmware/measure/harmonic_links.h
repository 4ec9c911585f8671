#pragma once
// Calls of the harmonic handlers into event trigger control, the
// power-frequency signalling check and the EN 50160 statistics.

#include <cstdint>

#include "storage/records.h"

// Processor input channel of trigger parameter 0..10 for the present
// circuit type; 255 when it has none.
uint16_t trigger_param_channel(uint16_t parameter);
// Six window RMS values (VA, VB, VC, VAB, VBC, VCA) for the relative limits.
void update_trigger_reference(const float* values);
// One mains-signalling window (EN 50160 monitoring).
void check_signalling_voltage();
// EN 50160 marks from each Harm_200 AVG record and each HARM AVG journal record.
void qos_check_harmonics(harmonics_200msec_type* record, uint16_t channel);
void qos_check_distortion(journal_data_type* record);
