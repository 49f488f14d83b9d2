// The DOS face's process: the break keys and the end.
#pragma once
#include <stdint.h>

#include "platform/face.h"

namespace dos {

class Process final : public platform::Process {
 public:
  // Break checking off and Ctrl-C / Ctrl-Break ignored; DOS puts back the
  // INT 23h vector at the exit, Exit the break-checking state.
  void IgnoreBreaks() override;
  [[noreturn]] void Exit(int status) override;

 private:
  bool saved_ = false;
  uint8_t break_state_ = 0;
};

}  // namespace dos
