// Tessary's entry point; the start-up itself lives in core/.
#include "core/startup.h"

int main() { home_screen_loop(); }
