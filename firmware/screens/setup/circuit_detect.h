#pragma once

// Finding and checking how the instrument is connected from the live
// inputs: the automatic wiring detection and the check of a chosen circuit
// type, both on the fundamental phasors of one fresh cycle.
#include <cstdint>

#include "base/key_wait.h"

struct realtime_wave_record_type;

// 1 when the slot's RMS in converter counts lies strictly between 128 and 32,700.
uint16_t channel_has_signal(const realtime_wave_record_type& record, uint16_t slot);
// 1 when a voltage carries a signal (outputs valid), else 0 with circuit 5
// and the other outputs 0. rotation: 0 not determined, 1 A-B-C, 2 C-B-A.
// Stores the detected circuit type and nominal values.
uint16_t detect_circuit(uint16_t* circuit, uint16_t* volts_present, uint16_t* currents_present,
                        uint16_t* currents_match, uint16_t* rotation);
// Compares a selected circuit type with the live inputs. type in: the
// selection; out: the detected type. Statuses: voltage 1 OK, 0 mismatch,
// 2 none; current 1 OK, 0 mismatch, 2 not used; sequence 1 A-B-C, 2 C-B-A,
// 0 mismatch. A key during the wait gives all 0 (and 0 as the answer); the
// key goes to *pressed when given, so that the caller can act on it.
uint16_t check_selected_circuit(uint16_t* type, uint16_t* voltage_status, uint16_t* current_status,
                                uint16_t* sequence_status, uint16_t* undetermined, key_code* pressed = nullptr);
// The circuit class of a wiring code.
uint32_t circuit_class(uint32_t code);
