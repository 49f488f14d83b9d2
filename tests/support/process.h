// Running a built program for real, its output captured.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct Result {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Starts argv[0] (a path) in `cwd` with its output captured in files and
// standard input from `in_fd` (or the file `in`); the signals a test sends
// have their default action, whatever the test runner's are.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
            const std::filesystem::path& in = "/dev/null", int in_fd = -1);
// Waits for a program Spawn started and collects its output.
// `wait_status`, when given, gets what waitpid reported.
Result Finish(pid_t pid, int* wait_status = nullptr);
Result RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                  const std::filesystem::path& in = "/dev/null");

}  // namespace support
