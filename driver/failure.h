// How a run ends when one of its steps fails.
#pragma once
#include <cstdint>

namespace driver {

// The address shown in a failure report: a fixed pair per failing call
// site, so the same failure always prints the same address.
struct Location {
  uint16_t segment;
  uint16_t offset;
};

// The one place a failure goes. The installer's handler prints the report
// and ends the process; a test's may throw instead. Either way the call
// does not come back to the failing step.
class FailureHandler {
 public:
  [[noreturn]] virtual void ReportRuntimeError(int number, Location where) = 0;

 protected:
  ~FailureHandler() = default;
};

}  // namespace driver
