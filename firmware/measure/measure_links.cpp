#include "measure/measure_links.h"

// Constant-initialised (all null) before the events layer's initialiser
// writes its entries.
measure_link_table measure_links = {};
