// The names DOS gives its character devices. A file of such a name is the
// device itself, with or without an extension, in any folder and any case
// (NUL.TXT is NUL): a member of that name would go to the screen, the
// printer or a serial port (AUX may wait for one forever) instead of a
// file. The installer refuses such a member, veld pack refuses the name
// and veld test reports it. Freestanding: the installer's core on every
// platform uses it, and the 8086 stub's table is printed from the list.
#pragma once
#include <stddef.h>

#include "bundle/dos_errors.h"
#include "bundle/text.h"

namespace bundle {

inline constexpr const char* kDeviceNames[] = {
    "CON", "NUL", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$",
};
inline constexpr size_t kDeviceNameCount = sizeof kDeviceNames / sizeof kDeviceNames[0];

// Whether the last part of `name`, mapped as the installer maps a member
// name (8.3, upper case), is a device: its part before any dot is one of
// kDeviceNames. A name that does not map is none (the open refuses it).
bool IsDeviceName(Text name);

// The error number of the installer's failure report for such a member:
// "Path/File access error", what DOS's "access denied" (error 5) maps to,
// and what the faces report for a device where a file must be.
inline constexpr int kDeviceNameError = bundle::kPathFileAccessError;

}  // namespace bundle
