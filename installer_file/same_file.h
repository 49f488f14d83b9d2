// Members that the installer writes to one file: names that differ as
// given but not once mapped to 8.3 parts and read without regard to case
// (ABCDEFGHIJK and ABCDEFGH.IJK, a.txt and .\A.TXT). The installer keeps
// the last of them. Found in memory that stays bounded whatever the
// member count: past a fixed number of names, further passes over the
// Payload each take a share of the names by their hash.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "bundle/bundle_walk.h"
#include "installer_file/source.h"

namespace installer_file {

class SameFileCheck : public bundle::BundleVisitor {
 public:
  // `pair` is told of each member that names the same file as an earlier
  // one, with that earlier one (the first of its name).
  using Pair = std::function<void(const bundle::BundleEntry& later, const std::string& first_name,
                                  int64_t first_offset, const std::string& file)>;
  // `inner` (may be null) hears of every entry as well.
  SameFileCheck(bundle::BundleVisitor* inner, Pair pair);
  ~SameFileCheck() override;

  void OnEntry(const bundle::BundleEntry& e) override;
  void OnMemberData(const bundle::BundleEntry& e, const uint8_t* data, size_t size) override;
  void OnMemberEnd(const bundle::BundleEntry& e) override;
  void OnProblem(const bundle::BundleProblem& p) override;

  // After the pass this visitor took part in: the passes still needed,
  // each a further scan of `source`; `pairs` gets the number of pairs found.
  Status Finish(const Source& source, int64_t& pairs);

  // The most names held at once.
  static constexpr size_t kMostHeld = size_t{1} << 17;

 private:
  struct Table;
  bundle::BundleVisitor* inner_;
  Pair pair_;
  Table* table_;
  int64_t pairs_ = 0;
};

}  // namespace installer_file
