// Inside the library only: a failure unwinds to the call the caller made,
// which returns its status. A caller's own exceptions (from its visitor,
// say) pass through untouched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "installer_file/source.h"

namespace installer_file {

struct Failure {
  Status status;
};

[[noreturn]] inline void Fail(Code code, std::string line) { throw Failure{Status{code, std::move(line)}}; }
inline void Check(Status s) {
  if (!s.ok()) throw Failure{std::move(s)};
}

// ReadExactly and ReadAll, failing by a Failure.
bool ReadAt(const Source& source, int64_t offset, uint8_t* out, size_t size);
void ReadAllAt(const Source& source, int64_t offset, uint8_t* out, size_t size);

// Runs `body`, giving back the failure it met as the status.
template <typename Body>
Status Guarded(const Body& body) {
  try {
    body();
  } catch (Failure& f) {
    return std::move(f.status);
  }
  return {};
}

}  // namespace installer_file
