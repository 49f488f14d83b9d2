// The Win32 API as the Windows face takes it: only what kernel32 exports,
// none of the C runtime.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The face's own DeleteFile is a member function, not the A/W switch.
#undef DeleteFile
