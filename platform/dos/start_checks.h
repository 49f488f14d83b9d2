// What the C++ DOS installer needs before it starts, and the one line it
// prints when it lacks it: read by its start-up code (crt0.S, through the
// preprocessor) and by C++. The run ends with the status of the run's own
// failures (installer::kExitOwnFailure), before any file is touched.
#pragma once

#define VELD_DOS_MAJOR 3
#define VELD_OLD_DOS_TEXT "This installer needs DOS 3.0 or later."
#define VELD_OLD_PROCESSOR_TEXT "This installer needs an 80386 or later processor."
#define VELD_EXIT_REFUSED 1
