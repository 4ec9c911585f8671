#pragma once

// Runs the instrument from power-on: binds the panel and serves it.
int firmware_main();
