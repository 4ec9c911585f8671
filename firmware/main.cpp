// Tessary's entry point; the start-up itself lives in core/.
#include <cstring>

#include "core/date_time.h"
#include "core/startup.h"

int main(int argc, char** argv) {
    // Paced unless asked to run as fast as the polls allow.
    clock_pacing pacing = clock_pacing::paced;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--fast") == 0) pacing = clock_pacing::fast;
    set_clock_pacing(pacing);
    home_screen_loop();
}
