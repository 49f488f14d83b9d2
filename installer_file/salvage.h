// What veld extract --salvage writes of a damaged installer: every member
// that lies wholly before the first fault and checks out (with a trusted
// check trailer its CRC-32 matching; without one, its bytes were all
// decoded before the fault), and the lines that name the rest.
#pragma once
#include <cstdint>
#include <string>

#include "installer_file/payload.h"

namespace installer_file {

// One pass's judge of the members it keeps, told of the pass as it goes.
class SalvageJudge {
 public:
  // A problem in the Bundle: what follows it no longer vouches for itself.
  void Problem() { damaged_ = true; }
  // A member whose bytes are kept begins.
  void Begin() {
    after_damage_ = damaged_;
    checked_ = false;
    matches_ = true;
  }
  // It was held against its check trailer record.
  void Verdict(bool matches) {
    checked_ = true;
    matches_ = matches;
  }
  // At its end: "" when it is saved, else why not.
  std::string End() const;
  // A member whose end never came.
  static constexpr const char* kCut = "its bytes were not all decoded";

 private:
  bool damaged_ = false;
  bool after_damage_ = false;
  bool checked_ = false;
  bool matches_ = true;
};

// "Bundle offset N (member NAME): not saved: WHY"
std::string NotSavedLine(int64_t offset, const std::string& member, const std::string& why);

// What after the fault was never seen, or "" (then `unseen` is 0): the
// members the check trailer counts beyond those met, or without one the
// Bundle's bytes from the fault on. `lost`: the members met but not saved.
std::string UnseenLine(const PayloadReport& r, int64_t lost, int64_t* unseen);

}  // namespace installer_file
