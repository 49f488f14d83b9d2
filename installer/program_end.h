// The three ways a run of the installer ends. Nothing runs after any of them.
#pragma once
#include <stddef.h>

#include "platform/face.h"

namespace installer {

inline constexpr int kExitComplete = 0;
// The program's own two failure messages: not a success, so not 0.
inline constexpr int kExitOwnFailure = 1;
inline constexpr int kExitFailureReport = 255;

// Output a run holds back to hand on in larger pieces. Every ending
// releases it first, so that what would have been written and shown before
// the ending is; a failure of its own is reported instead, as it would
// have come first.
class HeldOutput {
 public:
  virtual void Release() = 0;

 protected:
  ~HeldOutput() = default;
};

class ProgramEnd final : public platform::FailureSink {
 public:
  ProgramEnd(platform::Console& console, platform::Process& process)
      : console_(console), process_(process) {}
  // The layer whose files every ending closes.
  void Attach(platform::Files* files) { files_ = files; }
  // What is held back from now on (nullptr: nothing).
  void Hold(HeldOutput* held) { held_ = held; }

  [[noreturn]] void EndProgram(int status);
  // An empty line, the message (its parts one after the other), the
  // compressed input closed; exit status 1.
  [[noreturn]] void FailAndEnd(platform::Text message, platform::Text name, int input_file);
  // The failure report, then on an interactive console the key prompt;
  // exit status 255.
  [[noreturn]] void ReportRuntimeError(int number, platform::Location where) override;

 private:
  platform::Console& console_;
  platform::Process& process_;
  platform::Files* files_ = nullptr;
  HeldOutput* held_ = nullptr;

  // Taken off before it runs: a failure while it is written ends here once.
  void ReleaseHeld() {
    if (HeldOutput* held = held_) {
      held_ = nullptr;
      held->Release();
    }
  }
};

// "Disk full in module DECOMP   at address 1A2B:0C3D", without line ends;
// the length written into `out`.
inline constexpr size_t kReportTextSize = 80;
size_t ReportText(int number, platform::Location where, char (&out)[kReportTextSize]);

}  // namespace installer
