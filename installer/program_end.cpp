/*
 * Ends the run, whether it is complete, failed with a message of the program's own or was stopped
 * by a runtime error. Each ending first releases held output, then prints its text, if any, closes
 * the files and exits. A release that fails enters ReportRuntimeError with nothing held any more,
 * so it cannot loop.
 */
#include "installer/program_end.h"

#include "installer/console_texts.h"
#include "installer/screen.h"

namespace installer {

// Text past kReportTextSize is cut off and no zero byte is added, so the caller must use the
// returned length.
size_t ReportText(int number, platform::Location where, char (&out)[kReportTextSize]) {
  static const char digits[] = "0123456789ABCDEF";
  size_t n = 0;
  auto put = [&](const char* s) {
    while (*s != '\0' && n < kReportTextSize) out[n++] = *s++;
  };
  auto hex4 = [&](uint16_t v) {
    // Top digit first, so leading zeros stay: 0x00A4 gives 00A4.
    for (int shift = 12; shift >= 0; shift -= 4) {
      if (n < kReportTextSize) out[n++] = digits[(v >> shift) & 15];
    }
  };
  put(bundle::ErrorMessage(number));
  put(kReportModuleText);
  hex4(where.segment);
  put(":");
  hex4(where.offset);
  return n;
}

void ProgramEnd::EndProgram(int status) {
  ReleaseHeld();
  if (files_ != nullptr) files_->CloseFiles(nullptr, 0);
  process_.Exit(status);
  // Not every compiler carries [[noreturn]] through a virtual call.
  __builtin_unreachable();
}

void ProgramEnd::FailAndEnd(platform::Text message, platform::Text name, int input_file) {
  ReleaseHeld();
  PrintLine(console_, "");
  PrintLine(console_, message, name);
  if (files_ != nullptr) files_->CloseFiles(&input_file, 1);
  // The decoder's output handle is outside the layer: the process end
  // closes it, keeping what was written to it.
  EndProgram(kExitOwnFailure);
}

void ProgramEnd::ReportRuntimeError(int number, platform::Location where) {
  ReleaseHeld();
  char text[kReportTextSize];
  const size_t n = ReportText(number, where, text);
  PrintText(console_, "\n");
  PrintText(console_, platform::Text(text, n));
  PrintText(console_, "\n");
  if (files_ != nullptr) files_->CloseFiles(nullptr, 0);
  if (console_.Interactive()) {
    PrintText(console_, "\n");
    PrintText(console_, kHitAnyKeyText);
    console_.AwaitKey();
    PrintText(console_, "\n");
  }
  process_.Exit(kExitFailureReport);
  __builtin_unreachable();
}

}  // namespace installer
