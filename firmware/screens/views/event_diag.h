#pragma once

// The event display's service options ("Event Display Diagnostic Menu",
// "Param Diagnostic Menu") and the characterised-event view, which the
// characterisation passes call (declared in view_screens.h).
#include "base/draw_context.h"

// Keeps the changes on 5, puts the options back on 6.
void event_display_diag_menu(draw_context_type* ctx);
// Chooses which summary value the RMS view plots; returns on 5.
void param_diag_menu(draw_context_type* ctx);
