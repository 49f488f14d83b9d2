// veld's progress line on a real terminal, under tmux: drawn in place on
// standard error, labelled, cleared before other output and at the end;
// never with -q or with standard error redirected. The delay before the
// line appears is set to 0, so no run has to last long.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

class VeldTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!support::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(::mkfifo((dir() / "go.fifo").c_str(), 0600), 0);
  }
  void TearDown() override {
    if (started_) Tmux("kill-server");
  }
  const fs::path& dir() const { return tmp_.path(); }
  support::Result Tmux(const std::string& args) {
    return support::RunProgram({"/bin/sh", "-c", "tmux -S tmux.sock " + args}, dir());
  }
  // Runs `script` on an 80-column terminal once its raw output is being
  // recorded in raw.log; returns that output when `done` appears.
  std::string Record(const std::string& script) {
    EXPECT_TRUE(support::WriteFile(dir() / "run.sh", "cat go.fifo >/dev/null\n" + script + "echo '== end'\nsleep 600\n"));
    support::Result r = Tmux("new-session -d -x 80 -y 50 'bash run.sh'");
    EXPECT_EQ(r.status, 0) << r.err;
    started_ = true;
    r = Tmux("pipe-pane -o 'cat >> raw.log'");
    EXPECT_EQ(r.status, 0) << r.err;
    const int fd = ::open((dir() / "go.fifo").c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    ::close(fd);
    // The test runner's own deadline ends a hang.
    std::string raw;
    while ((raw = support::ReadFile(dir() / "raw.log")).find("== end") == std::string::npos) ::usleep(20 * 1000);
    return raw;
  }
  support::TempDir tmp_;
  bool started_ = false;
};

// The raw output between "== NAME" lines, by NAME.
std::map<std::string, std::string> Parts(const std::string& raw) {
  std::map<std::string, std::string> parts;
  size_t at = raw.find("== ");
  while (at != std::string::npos) {
    const size_t eol = raw.find('\r', at);
    const size_t next = raw.find("== ", eol);
    parts[raw.substr(at + 3, eol - at - 3)] = raw.substr(eol, next == std::string::npos ? std::string::npos : next - eol);
    at = next;
  }
  return parts;
}

TEST_F(VeldTerminal, ProgressLineIsLabelledDrawnInPlaceAndCleared) {
  ASSERT_TRUE(support::WriteFile(dir() / "stub", "not a program"));
  const std::string veld = VELD_PROGRAM;
  const std::string raw = Record(
      "export VELD_PROGRESS_DELAY_MS=0\n"
      "echo '== pack'; " + veld + " pack --stub stub -o veld387.exe " + SAMPLES_DIR + "\n"
      "echo '== list'; " + veld + " list veld387.exe\n"
      "echo '== test'; " + veld + " test veld387.exe\n"
      "mkdir out; echo '== extract'; " + veld + " extract -v -C out veld387.exe\n"
      "echo '== quiet'; " + veld + " test -q veld387.exe\n"
      "echo '== redirected'; " + veld + " test veld387.exe 2>err.txt\n");
  const std::map<std::string, std::string> parts = Parts(raw);
  const std::map<std::string, std::string> labels = {
      {"pack", "pack veld387.exe"}, {"list", "list veld387.exe"}, {"test", "test veld387.exe"},
      {"extract", "extract veld387.exe"}};
  for (const auto& [part, label] : labels) {
    ASSERT_TRUE(parts.count(part)) << raw;
    const std::string& out = parts.at(part);
    // Drawn from column one, with the bytes, the share and the speed.
    EXPECT_NE(out.find("\rveld: " + label + ": "), std::string::npos) << part << ": " << out;
    EXPECT_NE(out.find("%), "), std::string::npos) << part << ": " << out;
    EXPECT_NE(out.find("B/s"), std::string::npos) << part << ": " << out;
    // Cleared before the run's last line and at the end.
    const size_t last = out.rfind("\rveld: " + label + ": ");
    EXPECT_NE(out.find("\r\033[K", last), std::string::npos) << part << ": " << out;
  }
  // One decoding pass, so one stage.
  EXPECT_EQ(parts.at("extract").find("(testing)"), std::string::npos);
  for (const std::string part : {"quiet", "redirected"}) {
    ASSERT_TRUE(parts.count(part)) << raw;
    EXPECT_EQ(parts.at(part).find("veld: "), std::string::npos) << part << ": " << parts.at(part);
  }
  EXPECT_EQ(support::ReadFile(dir() / "err.txt"), "");
  // What stays on the screen is the commands' own lines, whole.
  const std::string screen = Tmux("capture-pane -p -S -").out;
  EXPECT_EQ(screen.find("%)"), std::string::npos) << screen;
  for (const std::string line : {"veld387.exe: 8 members, 267871 bytes, packed into a ", "       71734  MANUAL.TXT\n",
                                 "out/MANUAL.TXT\n", "Extracted 8 files, 267871 bytes, into out\n",
                                 "veld387.exe: sound: 8 members"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  }
}

// pack --sign with a key protected by a password and no --password-file
// asks on the terminal, without echo, and signs with what was typed.
TEST_F(VeldTerminal, TheKeysPasswordIsAskedOnTheTerminalWithoutEcho) {
  if (!support::OnPath("minisign")) GTEST_FAIL() << "minisign is not installed (scripts/need.sh test)";
  const support::Result key =
      support::RunProgram({"/bin/sh", "-c", "printf 'typed secret\\ntyped secret\\n' | minisign -G -p pw.pub -s pw.key"},
                          dir());
  ASSERT_EQ(key.status, 0) << key.out << key.err;
  ASSERT_TRUE(support::WriteFile(dir() / "stub", "not a program"));
  const std::string veld = VELD_PROGRAM;
  ASSERT_TRUE(support::WriteFile(dir() / "run.sh", "cat go.fifo >/dev/null\n" + veld +
                                                       " pack --stub stub --sign pw.key -o veld387.exe " + SAMPLES_DIR +
                                                       "/CONFIG.INI\necho \"== status $?\"\nsleep 600\n"));
  ASSERT_EQ(Tmux("new-session -d -x 80 -y 50 'bash run.sh'").status, 0);
  started_ = true;
  ASSERT_EQ(Tmux("pipe-pane -o 'cat >> raw.log'").status, 0);
  const int fd = ::open((dir() / "go.fifo").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  while (support::ReadFile(dir() / "raw.log").find("Password for pw.key: ") == std::string::npos) ::usleep(20 * 1000);
  ASSERT_EQ(Tmux("send-keys 'typed secret' Enter").status, 0);
  std::string raw;
  while ((raw = support::ReadFile(dir() / "raw.log")).find("== status") == std::string::npos) ::usleep(20 * 1000);
  EXPECT_NE(raw.find("== status 0"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("typed secret"), std::string::npos) << raw;
  const support::Result t = support::RunProgram({veld, "test", "--key", "pw.pub", "veld387.exe"}, dir());
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("good signature by key ID "), std::string::npos) << t.out;
}

}  // namespace
