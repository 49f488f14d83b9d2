// The three ways a run of the installer ends. Nothing runs after any of them.
#pragma once
#include <string_view>

#include "driver/console.h"
#include "driver/failure.h"
#include "driver/file_access.h"

namespace driver {

inline constexpr int kExitComplete = 0;
// The program's own two failure messages: not a success, so not 0.
inline constexpr int kExitOwnFailure = 1;
inline constexpr int kExitFailureReport = 255;

class ProgramEnd final : public FailureHandler {
 public:
  explicit ProgramEnd(Console& console) : console_(console) {}
  // The layer whose files every ending closes.
  void Attach(FileAccess* files) { files_ = files; }

  // Ignores the break key (and the signals that would stop a write) for the
  // rest of the process.
  static void IgnoreBreaks();

  [[noreturn]] void EndProgram(int status);
  // An empty line, the message, the compressed input closed; exit status 1.
  [[noreturn]] void FailAndEnd(std::string_view message, int input_file);
  // The failure report, then on an interactive console the key prompt;
  // exit status 255.
  [[noreturn]] void ReportRuntimeError(int number, Location where) override;

 private:
  void KeyPrompt();

  Console& console_;
  FileAccess* files_ = nullptr;
};

// "Disk full in module DECOMP   at address 1A2B:0C3D", without line ends.
std::string ReportText(int number, Location where);

}  // namespace driver
