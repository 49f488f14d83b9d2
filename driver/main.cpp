// decomp: run with no arguments in the folder that holds "veld387.exe".
#include "driver/console.h"
#include "driver/file_access.h"
#include "driver/installer.h"
#include "driver/program_end.h"

int main() {
  driver::ProgramEnd::IgnoreBreaks();
  driver::Console console(1);
  driver::ProgramEnd end(console);
  // The run's own files: no member may take their names.
  driver::FileAccess files(
      ".", end, {driver::kExecutableName, driver::kCompressedName, driver::kBundleName});
  end.Attach(&files);
  driver::Installer installer(console, files, end);
  installer.RunInstaller();
}
