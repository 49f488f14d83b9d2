// A failure handler for in-process tests: the failure comes back as an
// exception instead of ending the process.
#pragma once
#include "platform/face.h"

struct Failed {
  int number;
  platform::Location where;
};

class ThrowingHandler final : public platform::FailureSink {
 public:
  [[noreturn]] void ReportRuntimeError(int number, platform::Location where) override {
    throw Failed{number, where};
  }
};

// The error number a statement fails with, or 0 when it does not fail.
#define FAILURE_OF(statement)              \
  [&]() -> int {                           \
    try {                                  \
      statement;                           \
    } catch (const Failed& f) {            \
      return f.number;                     \
    }                                      \
    return 0;                              \
  }()
