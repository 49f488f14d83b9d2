/*
 * Builds the input files for the installer tests and runs programs on them. Members become a
 * Bundle, which is joined with a made-up load image to give an installer file; the file helpers
 * put such bytes on disk and read them back. Run starts a child process and collects its status
 * and output, and Shell and the mount check are built on it. Helpers that cannot do their work
 * throw, except List, which gives an empty list for a folder it cannot open.
 */
#include "fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bundle/bundle_format.h"
#include "codec/stream_encoder.h"
#include "tests/support/installers.h"

namespace fixture {

Bytes MakeBundle(const std::vector<Member>& members) {
  Bytes out;
  for (const Member& m : members) {
    std::string header;
    // A raw header is taken as it stands and need not agree with the data, which lets a test build
    // a damaged Bundle.
    if (m.raw_header) {
      header = *m.raw_header;
    } else {
      std::optional<std::string> h = bundle::FormatBundleHeader(m.name, m.data.size());
      if (!h) throw std::invalid_argument("no header for " + m.name);
      header = *h;
    }
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  return out;
}

Bytes Prefix() {
  Bytes p(53950, 0);
  p[0] = 'M';
  p[1] = 'Z';
  // Starts at 2 to keep the MZ signature. The bytes depend only on their position, so each call
  // gives the same image: byte 99 is 693 modulo 256, which is 181.
  for (size_t i = 2; i < p.size(); i += 97) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}

Bytes Compress(const Bytes& data) { return lzhuf::Compress(data.data(), data.size()); }

Bytes MakeInstallerFile(const Bytes& bundle) { return support::InstallerAround(bundle, Prefix()); }

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // This one check also catches a failed open, since writing to an unopened stream leaves it in a
  // failed state.
  if (!f) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symlink whose target is gone still exists here.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
std::string Drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}
}  // namespace

RunResult Run(const std::string& cwd, const std::vector<std::string>& argv) {
  // Output goes to files, not pipes, so a large output cannot stall the child.
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through execvp or _exit and never returns into the test program, whose
  // buffered output would otherwise be written twice.
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  RunResult r;
  // A child killed by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child shares the file offset and has moved it to the end of its output, so without the
  // rewind Drain would read nothing.
  lseek(fileno(out), 0, SEEK_SET);
  lseek(fileno(err), 0, SEEK_SET);
  r.out = Drain(fileno(out));
  r.err = Drain(fileno(err));
  std::fclose(out);
  std::fclose(err);
  return r;
}

RunResult Shell(const std::string& cwd, const std::string& script) {
  return Run(cwd, {"bash", "-c", script});
}

std::optional<std::string> WhyNoPrivateMounts() {
  if (!support::OnPath("unshare")) return "unshare is not installed";
  TempDir d;
  // Tries a real mount instead of checking for root. The mount lives in the namespace of the inner
  // shell and goes away with it.
  const RunResult r = Shell(d.path(), "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " +
                                          d.path().string() + "'");
  if (r.status != 0) return "no private tmpfs mounts here (needs root): " + r.err;
  return std::nullopt;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // A quote cannot stand inside single quotes in the shell, so the string is closed, an escaped
    // quote added and the string reopened: a'b becomes 'a'\''b'.
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::string Report(const std::string& message, const std::string& address) {
  return "\n" + message + " in module DECOMP   at address " + address + "\n";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length is compared first because the subtraction would wrap around for an s shorter than
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace fixture
