// Tessary's entry point; the start-up itself lives in spine/startup.cpp.
#include <fcntl.h>

#include <cstring>

#include "base/console.h"
#include "base/date_time.h"
#include "spine/startup.h"

int main(int argc, char** argv) {
    // Paced unless asked to run as fast as the polls allow.
    clock_pacing pacing = clock_pacing::paced;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fast") == 0) {
            pacing = clock_pacing::fast;
        } else if (std::strcmp(argv[i], "--console-copy") == 0 && i + 1 < argc) {
            // The panel that started us keeps a copy of the console, to say
            // why we ended. A new file only: nothing already there is
            // followed or written through.
            const int fd = open(argv[++i], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) set_console_copy(fd);
        }
    }
    set_clock_pacing(pacing);
    home_screen_loop();
}
