// What the data files need of modules that come later: the weekly report
// of an opened data file. The record store's calls up go through the
// upcall table (base/upcalls.h), which store_env.cpp fills.
#pragma once

// Install the last weekly report stored in the open data file.
void store_load_last_report();
