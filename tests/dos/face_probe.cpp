// PROBE.EXE for the DOSBox cases: the DOS face's file operations on real
// DOS, one step per run (the letter in the command tail), each result one
// line on standard output. A failure prints "fail N" with its error
// number and ends the run, as the installer's report would.
#include "platform/dos/console.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/files.h"
#include "platform/dos/process.h"

namespace {

class Probe final : public platform::FailureSink {
 public:
  Probe(dos::Console& console, dos::Process& process) : console_(console), process_(process) {}
  [[noreturn]] void ReportRuntimeError(int number, platform::Location) override {
    Line("fail", number);
    process_.Exit(3);
  }
  void Line(const char* what, int32_t v) {
    char digits[12];
    int n = 0;
    const bool negative = v < 0;
    uint32_t u = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u > 0);
    console_.Write(what, __builtin_strlen(what));
    console_.Write(negative ? " -" : " ", negative ? 2 : 1);
    while (n > 0) console_.Write(&digits[--n], 1);
    console_.Write("\n", 1);
  }

 private:
  dos::Console& console_;
  dos::Process& process_;
};

constexpr platform::Location kHere{0, 0};

}  // namespace

extern "C" int dos_main() {
  // The command tail sits where find-first puts its results: read it first.
  const char step = *reinterpret_cast<const volatile char*>(0x82);
  dos::Process process;
  dos::Console console;
  Probe probe(console, process);
  dos::Files files(probe);
  const auto* text = reinterpret_cast<const uint8_t*>("0123456789");
  uint8_t buffer[64];
  switch (step) {
    case 'a': {
      // An existing file found without regard to case, opened under 255:
      // a write at 0 keeps its length; reads past the end give nothing.
      files.OpenFile("hundred.dat", 255, kHere);
      files.WriteBytes(255, text, 10, kHere);
      probe.Line("size", files.FileSize(255, kHere));
      files.SeekTo(255, 200, kHere);
      probe.Line("left", files.FileSize(255, kHere) - files.FilePosition(255, kHere));
      probe.Line("read", files.ReadBytes(255, buffer, 10, kHere));
      files.SeekTo(255, 88, kHere);
      probe.Line("read", files.ReadBytes(255, buffer, 30, kHere));
      probe.Line("read", files.ReadBytes(255, buffer, 30, kHere));
      const int never_opened = 0;
      files.CloseFiles(&never_opened, 1);
      probe.Line("next", files.NextFreeFileNumber());
      // A missing name is created; a 12-character one gets its dot.
      files.OpenFile("new.dat", 1, kHere);
      files.OpenFile("abcdefghijkl", 2, kHere);
      probe.Line("next", files.NextFreeFileNumber());
      files.CloseFiles(nullptr, 0);
      // A cut at the offset, and the direct create that empties a file.
      files.OpenFile("long.dat", 1, kHere);
      files.SeekTo(1, 20, kHere);
      files.WriteBytes(1, text, 5, kHere);
      files.CutFile(1, kHere);
      probe.Line("size", files.FileSize(1, kHere));
      files.CloseFiles(nullptr, 0);
      const uint16_t h = files.CreateOutputFile("TRUNC.DAT");
      int done = 0;
      files.WriteHandle(h, text, 3, done);
      probe.Line("close", files.CloseHandle(h));
      break;
    }
    case 'b':  // a file open in the layer is not deleted
      files.OpenFile("hundred.dat", 7, kHere);
      files.DeleteFile("HUNDRED.DAT", kHere);
      break;
    case 'c':
      files.DeleteFile("missing.dat", kHere);
      break;
    case 'd':  // more files than the layer's slots
      for (int n = 10; n < 20; ++n) {
        char name[] = "F00.DAT";
        name[1] = static_cast<char>('0' + n / 10);
        name[2] = static_cast<char>('0' + n % 10);
        files.OpenFile(name, n, kHere);
        probe.Line("open", n);
      }
      break;
    case 'e':
      files.OpenFile("a.b.c", 1, kHere);
      break;
    case 'f':
      files.OpenFile("hundred.dat", 1, kHere);
      files.OpenFile("long.dat", 1, kHere);
      break;
    case 'i':  // one file does not open under a second number
      files.OpenFile("hundred.dat", 1, kHere);
      files.OpenFile("HUNDRED.DAT", 2, kHere);
      break;
    case 'j':  // a member never takes the name of one of the run's own files
      files.OpenFile("veld.tmp", 1, kHere, platform::FileKind::kTemporary);
      files.CloseFiles(nullptr, 0);
      files.DeleteFile("VELD.TMP", kHere);
      files.OpenFile("Veld.Tmp", 1, kHere);
      break;
    case 'g':
      files.OpenFile("nosuch\\x.dat", 1, kHere);
      break;
    case 'h':  // a closed file goes
      files.OpenFile("new.dat", 1, kHere);
      files.CloseFiles(nullptr, 0);
      files.DeleteFile("new.dat", kHere);
      probe.Line("deleted", 1);
      break;
  }
  probe.Line("end", 0);
  return 0;
}
