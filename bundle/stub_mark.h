// The text every installer stub of this project carries, so that veld list
// can tell which system an installer's program part is for and which
// version built it: "veld installer stub for SYSTEM, version X.Y.Z",
// ended by a zero byte.
#pragma once
#include "include/lzhuf/version.h"

#define VELD_STUB_MARK_PREFIX "veld installer stub for "
#define VELD_STUB_MARK(system) VELD_STUB_MARK_PREFIX system ", version " LZHUF_VERSION_STRING

// A stub's main calls it once: the read keeps the mark in the program
// through the linker's removal of unused sections, at the cost of one load.
#define VELD_KEEP_STUB_MARK(mark) static_cast<void>(*static_cast<const volatile char*>(mark))
