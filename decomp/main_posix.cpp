// decomp: run with no arguments in the folder that holds "veld387.exe".
#include <new>

#include "bundle/stub_mark.h"
#include "installer/installer.h"
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"

constexpr char kStubMark[] = VELD_STUB_MARK("Linux");

int main() {
  VELD_KEEP_STUB_MARK(kStubMark);
  posix::Process process;
  process.IgnoreBreaks();
  posix::Console console(1);
  installer::ProgramEnd end(console, process);
  posix::Files files(".", end);
  files.UseRoom(256 * 1024, 256 * 1024);
  end.Attach(&files);
  // The decoder's model, window and pieces live in the run object, made
  // before the screen is touched.
  auto* run = new (std::nothrow) installer::Installer(console, files, end);
  if (run == nullptr) end.ReportRuntimeError(bundle::kOutOfMemory, {0x0F21, 0x0030});
  run->RunInstaller();
}
