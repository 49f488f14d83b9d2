// veld list and veld test: one decoding pass in memory, nothing written.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundle/stub_mark.h"
#include "installer_file/code_page.h"
#include "installer_file/payload.h"
#include "installer_file/same_file.h"
#include "installer_file/signing.h"
#include "installer_file/test_words.h"
#include "tools/commands/cli.h"
#include "tools/commands/input_file.h"
#include "tools/commands/key_files.h"
#include "tools/commands/progress.h"

namespace tools {

// The installer file's reading and writing, which the commands are made of.
using namespace installer_file;
namespace {

// One line per member as it is met; with `offsets` (list -v) its Bundle
// offset too.
struct Lister : bundle::BundleVisitor {
  Progress& progress;
  bool offsets;
  bool titled = false;
  Lister(Progress& p, bool o) : progress(p), offsets(o) {}
  // Called before each row and once more by RunList after the scan, so a Bundle without members
  // still gets its column heads. The flag keeps it to one print.
  void Title() {
    if (!titled) Row("Size", "Name", "Offset");
    titled = true;
  }
  void Row(const std::string& size, const std::string& name, const std::string& offset) {
    // Holds just the number columns and their gaps, normally 14 characters, or 28 with offsets.
    // The name is joined on afterwards, so a long one is not cut by the buffer.
    char line[64];
    if (offsets) {
      std::snprintf(line, sizeof line, "%12s  %12s  ", offset.c_str(), size.c_str());
    } else {
      std::snprintf(line, sizeof line, "%12s  ", size.c_str());
    }
    progress.Line(stdout, line + name);
  }
  void OnEntry(const bundle::BundleEntry& e) override {
    Title();
    Row(std::to_string(static_cast<int>(e.size)), Printable(cp437::Shown(e.name)), std::to_string(e.offset));
  }
};

// Each member as test -v checks it.
struct Teller : bundle::BundleVisitor {
  Progress& progress;
  explicit Teller(Progress& p) : progress(p) {}
  void OnMemberEnd(const bundle::BundleEntry& e) override {
    // A size below zero is told as 0 bytes here, while Lister prints it with its sign.
    progress.Line(stdout, "checked " + Printable(cp437::Shown(e.name)) + ", " + std::to_string(e.size > 0 ? e.size : 0) +
                              (e.size == 1 ? " byte" : " bytes"));
  }
};

// The first fault on standard error: the fault, and when it lies in the
// stream, what is intact before it and that the rest is lost.
void ReportFault(const std::string& name, const PayloadReport& r) {
  for (const std::string& line : FaultLines(r)) {
    std::fprintf(stderr, "veld: %s: %s\n", Printable(name).c_str(), Printable(line).c_str());
  }
}

// The progress line follows the decoded count against the stated length.
std::function<void(int64_t, int64_t)> Updater(Progress& progress) {
  // The lambda keeps a reference, so progress must outlive the scan. Both callers hold it as a
  // local for their whole run.
  return [&progress](int64_t done, int64_t stated) { progress.Update(done, stated); };
}

// Which system the program part is for: this project's stub (its mark
// tells the system and the version), another DOS or Windows program, or
// unknown.
std::string ProgramLine(const std::vector<uint8_t>& p) {
  const std::string_view bytes(reinterpret_cast<const char*>(p.data()), p.size());
  // Searched for first, so a program that carries the mark is named by it even if it also begins
  // with MZ.
  if (const size_t at = bytes.find(VELD_STUB_MARK_PREFIX); at != std::string_view::npos) {
    // The mark ends at its first NUL. If these 80 bytes hold none, find gives npos and the whole
    // piece is taken.
    const std::string_view mark = bytes.substr(at, 80);
    return "Program: this project's " + Printable(mark.substr(0, mark.find('\0'))).substr(5);
  }
  // Four bytes, low byte first: 80 00 00 00 gives 0x80. Where they would run past the end the
  // result is 0, which fails the 0x40 test below, so an MZ program shorter than 64 bytes counts as
  // DOS. The top byte is widened before its shift because as an int it could reach the sign bit.
  const auto le32 = [&](size_t at) {
    return at + 4 <= p.size() ? p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24 : 0u;
  };
  if (bytes.substr(0, 2) == "MZ") {
    const uint32_t pe = le32(0x3C);
    const bool windows = pe >= 0x40 && bytes.substr(pe, 4) == std::string_view("PE\0\0", 4);
    return std::string("Program: another ") + (windows ? "Windows" : "DOS") + " program, not this project's stub";
  }
  // Two literals, because E is a hex digit and would be read as part of the \x7F escape if written
  // right after it.
  if (bytes.substr(0, 4) == "\x7F" "ELF") return "Program: unknown (an ELF program, not this project's stub)";
  // all_of also holds for an empty range, so a program of no bytes gets this line too.
  if (std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; })) return "Program: unknown (zero bytes only)";
  return "Program: unknown";
}

// Without a checked trailer the wording depends on the rest of the file: a sound one simply has
// none, while after a fault it can only be said that none was verified.
std::string TrailerLine(const PayloadReport& r) {
  if (r.checked) {
    return "Check trailer: " + std::to_string(r.trailer_bytes) +
           " bytes, a CRC-32 of each member and SHA-256 digests of the Bundle and the installer program" +
           (r.signature ? "; " + UnverifiedSignature(r) : std::string());
  }
  return r.sound() ? "Check trailer: none (only the stream's structure can be checked)" : "Check trailer: none verified";
}

// Members the installer writes to one file, one line each as met.
SameFileCheck::Pair SameFileLines(Progress& progress, const std::string& file, const char* kind) {
  // The lambda outlives this call, so it takes its own copy of file. Of kind it copies only the
  // pointer, which must therefore point to lasting text, as the callers' literals do.
  return [&progress, file, kind](const bundle::BundleEntry& later, const std::string& first, int64_t first_offset,
                                 const std::string& target) {
    progress.Line(stderr, "veld: " + Printable(std::string(kind) + SameFileLine(Shown(file), later, first, first_offset, target)));
  };
}

// Terminal input is refused here, before the callers set up progress or open anything. An empty
// operand counts as no FILE.
std::string OneFile(const Options& opts, const char* command) {
  if (opts.operands().size() > 1) throw UsageError(std::string(command) + ": one FILE only");
  if (opts.operands().empty() || opts.operands()[0].empty()) throw UsageError(std::string(command) + ": no FILE given");
  RefuseTerminalInput(command, opts.operands()[0]);
  return opts.operands()[0];
}

}  // namespace

// A failed status throws through Check, but a fault in the payload is left in r. What could be
// read is therefore printed first, and kExitBadInput is returned afterwards.
int RunList(const Options& opts) {
  const std::string file = OneFile(opts, "list");
  Progress progress("list " + Shown(file), opts.quiet());
  Lister lister(progress, opts.verbose());
  // The scan drives same, and the lister is reached through it, so one decoding pass serves both
  // the listing and the same-file check.
  SameFileCheck same(&lister, SameFileLines(progress, file, "warning: "));
  // Spooled because Finish and ReadProgram read the input again after the scan, which a pipe could
  // not offer.
  const InputFile input(file, true, &progress);
  progress.SetLabel("list " + Shown(file));
  PayloadReport r;
  Check(ScanPayload(input, &same, r, Updater(progress)));
  progress.Clear();
  int64_t pairs = 0;
  Check(same.Finish(input, pairs));
  // Only a warning, without effect on the exit code; RunTest fails on the same finding.
  if (pairs > 0) Report("warning: " + SameFileSummary(Shown(file), pairs));
  // Ends the listing without totals, since they would cover only part of the members. A fault that
  // does not cost the rest goes on to the full summary and is reported at the end.
  if (r.rest_lost) {
    // The members up to the fault are listed; one line tells the rest.
    std::fflush(stdout);
    std::fprintf(stderr, "veld: %s: %s; nothing after it can be read (veld test tells more)\n",
                 Printable(Shown(file)).c_str(), Printable(r.fault).c_str());
    return kExitBadInput;
  }
  lister.Title();
  char totals[64];
  // Both formats take the same two arguments. With offsets the empty string fills the 12-wide
  // offset column, otherwise it prints as nothing, so the total lands under Size either way.
  std::snprintf(totals, sizeof totals, opts.verbose() ? "%12s  %12lld  " : "%s%12lld  ", "",
                static_cast<long long>(r.member_bytes));
  std::printf("%s%lld %s (Bundle %lld bytes, Payload %lld bytes)\n", totals, static_cast<long long>(r.entries),
              r.entries == 1 ? "member" : "members", static_cast<long long>(r.decode.DecodedCount),
              static_cast<long long>(r.payload_size));
  // The code bytes are what the Payload leaves after the trailer, the Authenticode part and the
  // stream's 4-byte length: 1000 bytes with a 100-byte trailer and no Authenticode give 896.
  if (opts.verbose()) {
    std::printf("Stream: states %lld bytes, decoded %lld from %lld code bytes\n",
                static_cast<long long>(r.decode.StreamLength), static_cast<long long>(r.decode.DecodedCount),
                static_cast<long long>(r.payload_size - r.trailer_bytes - r.authenticode_bytes - 4));
  }
  std::vector<uint8_t> program;
  Check(ReadProgram(input, program));
  std::printf("%s\n%s\n", ProgramLine(program).c_str(), TrailerLine(r).c_str());
  if (r.authenticode) {
    std::printf("Authenticode signature: the last %lld bytes of the file (veld does not verify it)\n",
                static_cast<long long>(r.authenticode_bytes));
  }
  // Flushed so that the fault line follows the summary when both streams go to one place.
  std::fflush(stdout);
  if (!r.sound()) {
    ReportFault(Shown(file), r);
    return kExitBadInput;
  }
  return kExitOk;
}

int RunTest(const Options& opts) {
  const std::string file = OneFile(opts, "test");
  if (opts.Has("key") && opts.Value("key").empty()) throw UsageError("test: --key needs a public key");
  // Read before the input is opened, so a bad key ends the run before any spooling or decoding.
  const std::optional<signing::PublicKey> key =
      opts.Has("key") ? std::optional(ReadPublicKey(opts.Value("key"))) : std::nullopt;
  Progress progress("test " + Shown(file), opts.quiet());
  Teller teller(progress);
  const InputFile input(file, true, &progress);
  progress.SetLabel("test " + Shown(file));
  // Without -v no visitor is passed on, and members are checked without a line for each.
  SameFileCheck same(opts.verbose() ? &teller : nullptr, SameFileLines(progress, file, ""));
  PayloadReport r;
  Check(ScanPayload(input, &same, r, Updater(progress)));
  progress.Clear();
  int64_t pairs = 0;
  Check(same.Finish(input, pairs));
  // Tested before soundness, yet a fault is still reported, so a file with both problems shows
  // both.
  if (pairs > 0) {
    std::fflush(stdout);
    if (!r.sound()) ReportFault(Shown(file), r);
    Report(SameFileSummary(Shown(file), pairs));
    return kExitBadInput;
  }
  if (!r.sound()) {
    std::fflush(stdout);
    ReportFault(Shown(file), r);
    return kExitBadInput;
  }
  std::string signature = r.signature ? ", " + UnverifiedSignature(r) : std::string();
  // Reached only for a sound file. A check that cannot be carried out throws, a signature that
  // does not hold fills problem, and an empty problem replaces the unverified wording with the
  // good signature.
  if (key) {
    std::string problem;
    Check(signing::Problem(*key, input, r.checked, r.trailer_start, r.trailer_bytes, r.signature, problem));
    if (!problem.empty()) {
      Report(input.name() + ": " + problem);
      return kExitBadInput;
    }
    signature = ", good signature by key ID " + trailer::KeyIdText(key->id);
  }
  // Failures have returned or thrown by now, so quiet drops just the closing line.
  if (opts.quiet()) return kExitOk;
  std::printf("%s\n", Printable(SoundLine(Shown(file), r, signature)).c_str());
  return kExitOk;
}

}  // namespace tools
