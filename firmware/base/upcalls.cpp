#include "base/upcalls.h"

// Constant-initialised (all null) before any initialiser of a higher layer
// writes its entries.
upcall_table upcalls = {};
