// Facemon's entry point.
#include "panel/panel_app.h"

// The one application object.
CPanelApp theApp;

int main() {
    if (!theApp.InitInstance()) {
        theApp.ExitInstance();
        return 1;
    }
    theApp.Run();
    return theApp.ExitInstance();
}
