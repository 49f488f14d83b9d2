// decomp for Windows: the installer core over the Windows face, run with no
// arguments in the folder that holds "veld387.exe". There is no C runtime:
// the image's entry point is this function, which never returns.
#include "bundle/stub_mark.h"
#include "installer/installer.h"
#include "platform/windows/console.h"
#include "platform/windows/files.h"
#include "platform/windows/process.h"

constexpr char kStubMark[] = VELD_STUB_MARK("Windows");

extern "C" [[noreturn]] void windows_main() {
  VELD_KEEP_STUB_MARK(kStubMark);
  windows::Process process;
  process.IgnoreBreaks();
  windows::Console console;
  installer::ProgramEnd end(console, process);
  windows::Files files(end);
  end.Attach(&files);
  // The run object (decoder, copy piece, input block: about 27 KB) lives
  // in the image's zeroed data, made before the screen is touched.
  static installer::Installer run(console, files, end);
  run.RunInstaller();
}
