// Stand-ins for screens other modules are still building: each returns at
// once as if the user had left it. Weak, so the real ones take their place.
#include <cstdint>

__attribute__((weak)) uint8_t factory_reset_confirm() { return 6; }
__attribute__((weak)) uint8_t beeper_setup_screen(uint16_t* threshold_beeper) {
    (void)threshold_beeper;
    return 6;
}
__attribute__((weak)) void reanalyze_all_transients() {}
__attribute__((weak)) uint8_t lcd_contrast_dialog(uint16_t* contrast) {
    (void)contrast;
    return 6;
}
