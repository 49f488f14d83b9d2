// The core's ways of ending, over a console that records what it is asked
// to do: the key prompt follows the report only on an interactive console,
// whatever the platform (the DOS build cannot be given a key headless).
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "installer/program_end.h"
#include "platform/posix/files.h"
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

// One ending over a recording console and the POSIX file layer in a
// scratch folder; Exit comes back as the status.
class EndingRun {
 public:
  explicit EndingRun(bool interactive) : console(interactive), files(dir.path(), unused), end(console, process) {
    end.Attach(&files);
  }
  template <class Ending>
  int StatusOf(Ending ending) {
    try {
      ending(end);
    } catch (const Exited& e) {
      return e.status;
    }
    return -1;
  }

  fixture::TempDir dir;
  RecordingConsole console;
  ThrowingProcess process;
  ThrowingHandler unused;
  posix::Files files;
  installer::ProgramEnd end;
};

struct Ending {
  bool interactive;
  const char* expected;
};

class ReportEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(ReportEnding, PromptsForAKeyOnlyOnAnInteractiveConsole) {
  EndingRun run(GetParam().interactive);
  run.files.OpenFile("A.TXT", 1, {0, 0});
  run.files.OpenFile("B.TXT", 7, {0, 0});
  const int status = run.StatusOf([](installer::ProgramEnd& end) {
    end.ReportRuntimeError(bundle::kDiskFull, {0x0F21, 0x013A});
  });
  EXPECT_EQ(status, installer::kExitFailureReport);
  EXPECT_EQ(run.console.text, GetParam().expected);
  EXPECT_EQ(run.files.NextFreeFileNumber(), 1);  // every file closed before the prompt
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ReportEnding,
    ::testing::Values(Ending{false, "\nDisk full in module DECOMP   at address 0F21:013A\n"},
                      Ending{true,
                             "\nDisk full in module DECOMP   at address 0F21:013A\n"
                             "\nHit any key to return to system<key>\n"}),
    [](const ::testing::TestParamInfo<Ending>& info) {
      return std::string(info.param.interactive ? "Interactive" : "NotInteractive");
    });

TEST(FailAndEnd, ShowsTheMessageBelowAnEmptyLineWithoutAPrompt) {
  EndingRun run(true);
  run.files.OpenFile("VELD.TMP", 1, {0, 0}, platform::FileKind::kTemporary);
  const int status =
      run.StatusOf([](installer::ProgramEnd& end) { end.FailAndEnd("Unable to read ", "veld.tmp", 1); });
  EXPECT_EQ(status, installer::kExitOwnFailure);
  EXPECT_EQ(run.console.text, "\nUnable to read veld.tmp\n");  // no prompt, even on a console
  EXPECT_EQ(run.files.NextFreeFileNumber(), 1);
}

}  // namespace
