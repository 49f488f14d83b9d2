// The installer on a real terminal, under tmux: the key prompt after a
// failure report, and the break key during the run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "fixture.h"

namespace {

using fixture::Bytes;

const std::string kDecomp = DECOMP_PATH;

// Polls until `done` holds; gives up after a generous deadline so a hang
// fails the test instead of stalling it.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    usleep(50 * 1000);
  }
  return done();
}

std::string Slurp(const std::string& path) {
  if (!fixture::Exists(path)) return "";
  const Bytes b = fixture::ReadFile(path);
  return std::string(b.begin(), b.end());
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!support::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
    real_dir_ = real;
    socket_ = dir_ / "tmux.sock";
    ASSERT_EQ(mkfifo((dir_ / "go.fifo").c_str(), 0600), 0);
  }
  void TearDown() override {
    if (started_) Tmux("kill-server");
  }

  fixture::RunResult Tmux(const std::string& args) {
    return fixture::Shell(dir_.path(), "tmux -S " + fixture::Quote(socket_) + " " + args);
  }

  // Starts a shell on an 80x25 terminal that waits for Go() (or, with
  // wait_line, for a line typed on the terminal), then runs decomp (with
  // `redirect` appended) and records what happened. The trap is a handler,
  // not an ignore, so decomp does not inherit an ignored break.
  void Start(const std::string& redirect = "", bool wait_line = false) {
    const std::string script =
        "trap 'touch gotint' INT\n" +
        std::string(wait_line ? "read line\n" : "cat go.fifo >/dev/null\n") +
        "stty -g >stty.before\n" +
        fixture::Quote(kDecomp) + redirect +
        "\n"
        "status=$?\n"
        "stty -g >stty.after\n"
        // Written last and renamed into place: once it is there, all is.
        "echo \"EXIT=$status\" >exit.tmp && mv exit.tmp exit.txt\n"
        "sleep 600\n";
    fixture::WriteFile(dir_ / "run.sh", Bytes(script.begin(), script.end()));
    const fixture::RunResult r =
        Tmux("new-session -d -x 80 -y 25 -c " + fixture::Quote(dir_.path()) + " 'bash run.sh'");
    ASSERT_EQ(r.status, 0) << r.err;
    started_ = true;
  }
  void Go() {
    const int fd = open((dir_ / "go.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void Keys(const std::string& keys) { ASSERT_EQ(Tmux("send-keys " + keys).status, 0); }
  std::string Screen() { return Tmux("capture-pane -p").out; }
  std::string Exit() { return Slurp(dir_ / "exit.txt"); }

  // decomp's process id in our folder, or 0.
  pid_t DecompPid() {
    pid_t found = 0;
    DIR* d = opendir("/proc");
    while (const dirent* e = d != nullptr ? readdir(d) : nullptr) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string base = "/proc/" + std::string(e->d_name);
      char cwd[PATH_MAX];
      const ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
      if (n <= 0) continue;
      cwd[n] = '\0';
      if (real_dir_ == cwd && Slurp(base + "/comm") == "decomp\n") found = pid;
    }
    if (d != nullptr) closedir(d);
    return found;
  }
  // True while decomp sits in the given system call on the given descriptor.
  bool BlockedIn(int syscall_number, int fd) {
    const pid_t pid = DecompPid();
    if (pid == 0) return false;
    const std::string s = Slurp("/proc/" + std::to_string(pid) + "/syscall");
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d 0x%x ", syscall_number, fd);
    return s.rfind(expected, 0) == 0;
  }

  fixture::TempDir dir_;
  std::string real_dir_;
  std::string socket_;
  bool started_ = false;
};

constexpr int kRead = 0;
constexpr int kWrite = 1;

TEST_F(Terminal, KeyPromptDiscardsTypedAheadKeysAndEndsOnOneKey) {
  // A read-only member file makes the run end with a failure report.
  fixture::WriteFile(dir_ / "RO.TXT", Bytes(3, 'r'));
  chmod((dir_ / "RO.TXT").c_str(), 0444);
  fixture::WriteFile(dir_ / "veld387.exe", fixture::MakeInstallerFile(fixture::MakeBundle(
                                               {{"RO.TXT", support::TextLike(50, 1), {}}})));
  Start();
  Keys("-l abc");  // typed before the program has even started
  // Echoed means the terminal has them queued as input.
  ASSERT_TRUE(WaitFor([&] { return Screen().find("abc") != std::string::npos; })) << Screen();
  Go();
  ASSERT_TRUE(WaitFor([&] { return BlockedIn(kRead, 0); })) << Screen();
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Path/File access error in module DECOMP   at address 1F4A:0276"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Hit any key to return to system"), std::string::npos) << screen;
  EXPECT_EQ(Exit(), "");  // the keys typed ahead did not end the wait

  Keys("-l x");
  ASSERT_TRUE(WaitFor([&] { return !Exit().empty(); })) << Screen();
  EXPECT_EQ(Exit(), "EXIT=255\n");
  EXPECT_EQ(Slurp(dir_ / "stty.after"), Slurp(dir_ / "stty.before"));
  EXPECT_EQ(Screen().find('x'), std::string::npos);  // the key is not echoed
}

TEST_F(Terminal, NoPromptWhenOutputIsRedirected) {
  fixture::WriteFile(dir_ / "RO.TXT", Bytes(3, 'r'));
  chmod((dir_ / "RO.TXT").c_str(), 0444);
  fixture::WriteFile(dir_ / "veld387.exe", fixture::MakeInstallerFile(fixture::MakeBundle(
                                               {{"RO.TXT", support::TextLike(50, 1), {}}})));
  Start(" >console.txt");
  Go();
  ASSERT_TRUE(WaitFor([&] { return !Exit().empty(); })) << Screen();
  EXPECT_EQ(Exit(), "EXIT=255\n");
  const std::string console = Slurp(dir_ / "console.txt");
  EXPECT_NE(console.find("Path/File access error in module DECOMP"), std::string::npos);
  EXPECT_EQ(console.find("Hit any key"), std::string::npos);
}

TEST_F(Terminal, BreakKeyDuringTheRunIsIgnored) {
  const Bytes data = support::TextLike(50000, 2);
  fixture::WriteFile(dir_ / "veld387.exe",
                     fixture::MakeInstallerFile(fixture::MakeBundle({{"DATA.TXT", data, {}}})));
  Start("", /*wait_line=*/true);
  // Stop the terminal's output, so decomp's first console write holds it
  // mid-run while the break key arrives. The terminal handles its input in
  // order, so output is stopped before the line that starts decomp.
  Keys("C-s");
  Keys("-l go");
  Keys("Enter");
  ASSERT_TRUE(WaitFor([&] { return BlockedIn(kWrite, 1); })) << Screen();
  Keys("C-c");
  Keys("C-q");
  ASSERT_TRUE(WaitFor([&] { return !Exit().empty(); })) << Screen();
  EXPECT_EQ(Exit(), "EXIT=0\n");
  EXPECT_TRUE(fixture::Exists(dir_ / "gotint"));  // the break did reach the process group
  EXPECT_EQ(fixture::ReadFile(dir_ / "DATA.TXT"), data);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("DATA.TXT"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Decompressing"), std::string::npos) << screen;  // cleared
}

}  // namespace
