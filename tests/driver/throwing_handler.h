// A failure handler for in-process tests: the failure comes back as an
// exception instead of ending the process.
#pragma once
#include "driver/failure.h"

struct Failed {
  int number;
  driver::Location where;
};

class ThrowingHandler final : public driver::FailureHandler {
 public:
  [[noreturn]] void ReportRuntimeError(int number, driver::Location where) override {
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
