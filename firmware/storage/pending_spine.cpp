// Stand-in for the data-file mode until data files land; weak, so the real
// definition takes its place.
#include "core/pending_spine.h"

__attribute__((weak)) uint16_t close_data_file_mode() { return 6; }
