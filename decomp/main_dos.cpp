// decomp for DOS: the installer core over the DOS face, run with no
// arguments in the folder that holds "veld387.exe". The start-up code
// (platform/dos/crt0.S) calls dos_main with the BSS cleared.
#include "bundle/stub_mark.h"
#include "installer/installer.h"
#include "platform/dos/console.h"
#include "platform/dos/files.h"
#include "platform/dos/process.h"
#include "platform/dos/start_checks.h"

// The start-up's refusals (processor, DOS version) are the run's own.
static_assert(VELD_EXIT_REFUSED == installer::kExitOwnFailure);

constexpr char kStubMark[] = VELD_STUB_MARK("DOS (386)");

extern "C" [[noreturn]] void dos_main() {
  VELD_KEEP_STUB_MARK(kStubMark);
  dos::Process process;
  process.IgnoreBreaks();
  dos::Console console;
  installer::ProgramEnd end(console, process);
  dos::Files files(end);
  end.Attach(&files);
  // The run object (decoder, copy piece, input block: about 27 KB) is too
  // large for the stack left in the 64 KB segment: it lives in the BSS.
  static installer::Installer run(console, files, end);
  run.RunInstaller();
}
