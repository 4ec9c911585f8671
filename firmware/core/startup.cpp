/*
 * Initialises the panel link once, then polls it without ever returning.
 */
#include "core/startup.h"

#include "link/vantor.h"

int firmware_main() {
    Init4Win();
    for (;;) CheckInput();
}
