// The core's ways of ending, over a console that records what it is asked
// to do: the key prompt follows the report only on an interactive console,
// whatever the platform (the DOS build cannot be given a key headless).
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "installer/program_end.h"
#include "platform/posix/file_access.h"
#include "throwing_handler.h"

namespace {

class RecordingConsole final : public platform::Console {
 public:
  explicit RecordingConsole(bool interactive) : interactive_(interactive) {}
  void Write(const char* bytes, size_t size) override { text.append(bytes, size); }
  void WriteShown(const char* bytes, size_t size) override { text.append(bytes, size); }
  void ClearScreen() override { text += "<clear>"; }
  bool Interactive() override { return interactive_; }
  void AwaitKey() override { text += "<key>"; }
  std::string text;

 private:
  bool interactive_;
};

struct Exited {
  int status;
};

class ThrowingProcess final : public platform::Process {
 public:
  void IgnoreBreaks() override {}
  [[noreturn]] void Exit(int status) override { throw Exited{status}; }
};

struct Ending {
  bool interactive;
  const char* expected;
};

class ReportEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(ReportEnding, PromptsForAKeyOnlyOnAnInteractiveConsole) {
  fixture::TempDir dir;
  RecordingConsole console(GetParam().interactive);
  ThrowingProcess process;
  ThrowingHandler unused;
  posix::FileAccess files(dir.path(), unused);
  installer::ProgramEnd end(console, process);
  end.Attach(&files);
  files.OpenFile("A.TXT", 1, {0, 0});
  files.OpenFile("B.TXT", 7, {0, 0});

  int status = -1;
  try {
    end.ReportRuntimeError(platform::kDiskFull, {0x0F21, 0x013A});
  } catch (const Exited& e) {
    status = e.status;
  }
  EXPECT_EQ(status, installer::kExitFailureReport);
  EXPECT_EQ(console.text, GetParam().expected);
  EXPECT_EQ(files.NextFreeFileNumber(), 1);  // every file closed before the prompt
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ReportEnding,
    ::testing::Values(Ending{false, "\nDisk full in module DECOMP   at address 0F21:013A\n"},
                      Ending{true,
                             "\nDisk full in module DECOMP   at address 0F21:013A\n"
                             "\nHit any key to return to system<key>\n"}));

TEST(FailAndEnd, ShowsTheMessageBelowAnEmptyLineAndClosesOnlyTheInput) {
  fixture::TempDir dir;
  RecordingConsole console(true);
  ThrowingProcess process;
  ThrowingHandler unused;
  posix::FileAccess files(dir.path(), unused);
  installer::ProgramEnd end(console, process);
  end.Attach(&files);
  files.OpenFile("VELD.TMP", 1, {0, 0});

  int status = -1;
  try {
    end.FailAndEnd("Unable to read ", "veld.tmp", 1);
  } catch (const Exited& e) {
    status = e.status;
  }
  EXPECT_EQ(status, installer::kExitOwnFailure);
  EXPECT_EQ(console.text, "\nUnable to read veld.tmp\n");  // no prompt, even on a console
}

}  // namespace
