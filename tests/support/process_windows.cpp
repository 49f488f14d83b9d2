// The programs under test started the Windows way: a command line quoted
// for CommandLineToArgvW, standard streams from and into files.
#include <windows.h>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace support {

namespace fs = std::filesystem;

namespace {

// The name depends only on this process's id, so Finish finds the file again without being told,
// and two test runners at once keep apart. A second Spawn before Finish would write into the same
// files.
fs::path OutFile() { return fs::temp_directory_path() / ("veld_out_" + std::to_string(::GetCurrentProcessId())); }
fs::path ErrFile() { return OutFile().string() + ".err"; }

std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes escape only in front of a quote, so a run is held back until the next character
    // is known: a\"b gets 1 * 2 + 1 = 3 backslashes before its quote, while C:\my dir keeps its
    // single one.
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  // A run at the end stands before the closing quote, so it is doubled; an odd count would escape
  // that quote.
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

HANDLE Inheritable(const fs::path& p, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& in, int) {
  fs::path program = fs::u8path(argv[0]);
  if (program.is_relative()) program = cwd / program;
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    line += (i == 0 ? L"" : L" ") + Quoted(i == 0 ? program.wstring() : fs::u8path(argv[i]).wstring());
  }
  const HANDLE i = Inheritable(in == "/dev/null" ? fs::path("NUL") : in, false);
  const HANDLE o = Inheritable(OutFile(), true);
  const HANDLE e = Inheritable(ErrFile(), true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = i;
  si.hStdOutput = o;
  si.hStdError = e;
  PROCESS_INFORMATION pi{};
  // Under a loaded wine a start now and then fails for no reason of the
  // program's; a few tries tell that apart from a program that cannot start.
  BOOL ok = FALSE;
  for (int tries = 0; !ok && tries < 3; ++tries) {
    if (tries > 0) ::Sleep(500);
    // CreateProcessW may write into the command line, hence the mutable buffer. The TRUE lets the
    // child inherit the three stream handles.
    ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi);
  }
  for (const HANDLE h : {i, o, e}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (!ok) return 0;
  ::CloseHandle(pi.hThread);
  // The process handle itself travels as the pid; Finish waits on it and closes it, so it can be
  // finished once.
  return reinterpret_cast<pid_t>(pi.hProcess);
}

Result Finish(pid_t pid, int* wait_status) {
  Result r;
  // 127 stays when Spawn returned 0, so a failed start looks like a shell's "command not found".
  r.status = 127;
  if (pid != 0) {
    const HANDLE process = reinterpret_cast<HANDLE>(pid);
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 127;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    r.status = static_cast<int>(code);
  }
  if (wait_status) *wait_status = r.status;
  r.out = ReadFile(OutFile());
  r.err = ReadFile(ErrFile());
  fs::remove(OutFile());
  fs::remove(ErrFile());
  return r;
}

Result RunProgram(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& in) {
  return Finish(Spawn(argv, cwd, in));
}

}  // namespace support
