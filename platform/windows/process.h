// The Windows face's process: the break keys and the end.
#pragma once
#include "platform/face.h"

namespace windows {

class Process final : public platform::Process {
 public:
  // Ctrl-C and Ctrl-Break ignored for the rest of the run; closing the
  // console window still ends it.
  void IgnoreBreaks() override;
  [[noreturn]] void Exit(int status) override;
};

}  // namespace windows
