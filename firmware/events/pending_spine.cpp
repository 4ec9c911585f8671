// Stand-in for the limit grid until the limit list lands; weak, so the real
// definition takes its place.
#include "core/pending_spine.h"

__attribute__((weak)) void rebuild_limit_grid() {}
