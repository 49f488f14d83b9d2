/*
 * Runs a program with its input and output redirected to files and returns its exit status and
 * what it wrote. Spawn starts it and Finish waits, reads both files and deletes them, so each
 * Spawn needs its Finish before the next.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"

namespace support {

namespace fs = std::filesystem;

namespace {

fs::path OutFile(pid_t pid) { return fs::temp_directory_path() / ("veld_out_" + std::to_string(pid)); }
fs::path ErrFile(pid_t pid) { return OutFile(pid).string() + ".err"; }

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& in, int in_fd) {
  // Named by the test's process: one program runs at a time per test.
  const fs::path out = OutFile(::getpid()), err = ErrFile(::getpid());
  // The names are made before the fork, since getpid() in the child would give a number Finish
  // doesn't look for.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // An ignored signal would stay ignored across execv.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int i = in_fd >= 0 ? in_fd : ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv needs a closing null and does not search PATH, so argv[0] must be a path.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

Result Finish(pid_t pid, int* wait_status) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (wait_status) *wait_status = st;
  Result r;
  // A death by signal becomes 128 plus its number, so SIGTERM gives 143.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = ReadFile(OutFile(::getpid()));
  r.err = ReadFile(ErrFile(::getpid()));
  fs::remove(OutFile(::getpid()));
  fs::remove(ErrFile(::getpid()));
  return r;
}

Result RunProgram(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& in) {
  return Finish(Spawn(argv, cwd, in));
}

}  // namespace support
