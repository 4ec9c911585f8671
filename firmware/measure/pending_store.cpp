// Stand-ins for the EN 50160 hooks of the journal writer until the weekly
// statistics land; weak, so the real definitions take their place.
#include "storage/records.h"

__attribute__((weak)) void qos_check_voltage_avg(journal_data_type*) {}
__attribute__((weak)) void qos_check_voltage_min(journal_data_type*) {}
__attribute__((weak)) void qos_check_voltage_max(journal_data_type*) {}
