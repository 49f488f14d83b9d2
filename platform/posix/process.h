// The POSIX face's process: the break keys and the end.
#pragma once
#include "platform/face.h"

namespace posix {

class Process final : public platform::Process {
 public:
  // Ignores Ctrl-C, and the signals that would stop a write (a file-size
  // limit, a vanished console), for the rest of the process.
  void IgnoreBreaks() override;
  [[noreturn]] void Exit(int status) override;
};

}  // namespace posix
