// The console operations of the run, over the platform's console: a line
// end is "\n", which each face writes the way its console wants it.
#pragma once
#include "platform/face.h"

namespace installer {

inline void ClearScreen(platform::Console& c) { c.ClearScreen(); }

inline void PrintText(platform::Console& c, platform::Text text) { c.Write(text.data, text.size); }

// The parts written one after the other, then a line end.
inline void PrintLine(platform::Console& c, platform::Text text, platform::Text more = {}) {
  PrintText(c, text);
  PrintText(c, more);
  PrintText(c, "\n");
}

// A line of bytes read from a file: shown as the console can show them.
inline void PrintShownLine(platform::Console& c, platform::Text text) {
  c.WriteShown(text.data, text.size);
  PrintText(c, "\n");
}

inline void MoveToColumnOne(platform::Console& c) { PrintText(c, "\r"); }

}  // namespace installer
