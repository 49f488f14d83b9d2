// veld list and veld test: one decoding pass in memory, nothing written.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/code_page.h"
#include "tools/payload.h"

namespace tools {
namespace {

// Prints one row for each member as the scan reports it. The heading waits for the first row, so a
// scan that throws before reaching a member leaves standard output empty.
struct Lister : bundle::BundleVisitor {
  bool titled = false;
  void Title() {
    if (!titled) std::printf("%12s  %s\n", "Size", "Name");
    titled = true;
  }
  void OnEntry(const bundle::BundleEntry& e) override {
    Title();
    std::printf("%12d  %s\n", static_cast<int>(e.size), Printable(cp437::Shown(e.name)).c_str());
  }
};

// Problem lines on standard error; a long list is cut after the first few.
void ReportProblems(const std::string& name, const PayloadReport& r) {
  // Problems reach this function in two parts: the texts kept in r.problems and a bare count,
  // unlisted_problems, of those without a text. Both go into the closing line.
  constexpr size_t kShown = 12;
  for (size_t i = 0; i < r.problems.size() && i < kShown; ++i) {
    std::fprintf(stderr, "veld: %s: %s\n", Printable(name).c_str(), Printable(r.problems[i]).c_str());
  }
  // The test keeps the unsigned subtraction from wrapping when there are 12 texts or fewer. With
  // 15 texts and 4 unlisted problems, 12 are printed and the last line says 3 + 4 = 7 more.
  const long long more = static_cast<long long>(r.problems.size() > kShown ? r.problems.size() - kShown : 0) +
                         static_cast<long long>(r.unlisted_problems);
  if (more > 0) std::fprintf(stderr, "veld: %s: and %lld more problems\n", Printable(name).c_str(), more);
}

// An unsound payload without a checked trailer gets the weaker wording "none verified", since the
// scan cannot then say that no trailer exists.
std::string TrailerLine(const PayloadReport& r) {
  if (r.checked) {
    return "Check trailer: " + std::to_string(r.trailer_bytes) +
           " bytes, a CRC-32 of each member and SHA-256 digests of the Bundle and the installer program";
  }
  return r.sound() ? "Check trailer: none (only the stream's structure can be checked)" : "Check trailer: none verified";
}

// Returns the single operand or throws UsageError. An empty string counts as no FILE, so it is
// refused here and never reaches InputFile.
std::string OneFile(const Options& opts, const char* command) {
  if (opts.operands().size() > 1) throw UsageError(std::string(command) + ": one FILE only");
  if (opts.operands().empty() || opts.operands()[0].empty()) throw UsageError(std::string(command) + ": no FILE given");
  return opts.operands()[0];
}

}  // namespace

int RunList(const Options& opts) {
  const std::string file = OneFile(opts, "list");
  Lister lister;
  // Rows are printed during this call, before the verdict is known, so a damaged payload still
  // lists the members reached before the damage.
  const PayloadReport r = ScanPayload(InputFile(file), &lister);
  // Prints the heading for a bundle with no members; after any row it does nothing.
  lister.Title();
  std::printf("%12lld  %lld %s (Bundle %lld bytes, Payload %lld bytes)\n",
              static_cast<long long>(r.member_bytes), static_cast<long long>(r.entries),
              r.entries == 1 ? "member" : "members", static_cast<long long>(r.decode.DecodedCount),
              static_cast<long long>(r.payload_size));
  std::printf("%s\n", TrailerLine(r).c_str());
  // Standard output may be buffered while standard error is not, so without this flush the problem
  // lines could appear ahead of the listing when both go to the same place.
  std::fflush(stdout);
  if (!r.sound()) {
    ReportProblems(file, r);
    return kExitBadInput;
  }
  return kExitOk;
}

// Runs the same scan as RunList but with no visitor, so members are checked without being printed.
// Standard output gets a line only when the payload is sound; otherwise the problems go to
// standard error and the exit code tells the caller.
int RunTest(const Options& opts) {
  const std::string file = OneFile(opts, "test");
  const PayloadReport r = ScanPayload(InputFile(file), nullptr);
  if (!r.sound()) {
    ReportProblems(file, r);
    return kExitBadInput;
  }
  std::printf("%s: sound: %lld %s, %lld bytes (Bundle %lld bytes from a %lld-byte Payload), %s\n",
              Printable(file).c_str(), static_cast<long long>(r.entries), r.entries == 1 ? "member" : "members",
              static_cast<long long>(r.member_bytes),
              static_cast<long long>(r.decode.DecodedCount), static_cast<long long>(r.payload_size),
              r.checked ? "every member matches its check trailer" : "no check trailer");
  return kExitOk;
}

}  // namespace tools
