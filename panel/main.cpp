// Facemon's entry point.
#include <cstring>

#include "panel/panel_app.h"

// The one application object.
CPanelApp theApp;

int main(int argc, char** argv) {
    // --fast: the firmware runs as fast as the polls allow.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--fast") == 0) theApp.m_bFastFirmware = true;
    if (!theApp.InitInstance()) {
        theApp.ExitInstance();
        return 1;
    }
    theApp.Run();
    return theApp.ExitInstance();
}
