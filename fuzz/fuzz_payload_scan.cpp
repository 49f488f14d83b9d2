// The payload scan behind veld list, test and extract, on arbitrary bytes
// after the program part. It must answer every input with a verdict (never
// a read failure from memory), the same one on a second pass, and keep a
// sound report consistent with itself. The input's bytes, packed by the
// writer as one member, must also scan sound and give them back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle_header.h"
#include "bundle/bundle_walk.h"
#include "fuzz/check.h"
#include "installer_file/payload.h"
#include "installer_file/writer.h"

namespace {

using installer_file::Code;

struct Gather : bundle::BundleVisitor {
  int64_t entries = 0;
  std::vector<uint8_t> data;  // of every member
  void OnEntry(const bundle::BundleEntry&) override { ++entries; }
  void OnMemberData(const bundle::BundleEntry&, const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
  void OnMemberEnd(const bundle::BundleEntry&) override {}
  void OnProblem(const bundle::BundleProblem&) override {}
};

struct Outcome {
  installer_file::Status status;
  installer_file::PayloadReport report;
  int64_t entries;
};

Outcome Scan(const std::vector<uint8_t>& file) {
  installer_file::MemorySource source(file, "fuzz.exe");
  Gather g;
  Outcome o;
  o.status = installer_file::ScanPayload(source, &g, o.report);
  o.entries = g.entries;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(static_cast<size_t>(bundle::PayloadOffset), 0);
  file.insert(file.end(), data, data + size);
  const Outcome a = Scan(file);
  Check(a.status.ok() || a.status.code == Code::kNotInstaller);
  Check(a.status.ok() == a.status.line.empty());
  if (a.status.ok()) {
    const installer_file::PayloadReport& r = a.report;
    Check(r.payload_size == static_cast<int64_t>(size));
    Check(r.intact <= r.entries);
    Check(a.entries <= r.entries);
    if (r.sound()) Check(!r.rest_lost && r.intact == r.entries);
    if (r.checked) Check(r.trailer_members >= 0 && r.trailer_bytes > 0 && r.trailer_start > bundle::PayloadOffset);
    const Outcome b = Scan(file);
    Check(b.status.ok() && b.report.fault == r.fault && b.report.entries == r.entries && b.entries == a.entries);
  }

  // The writer's installer of these bytes reads back whole.
  if (size == 0) return 0;
  installer_file::MemorySink sink;
  installer_file::WriterOptions options;
  options.encoder.level = 1 + static_cast<int>(data[0] % 9);
  const std::vector<installer_file::MemoryMember> members = {{"FUZZ.BIN", std::vector<uint8_t>(data, data + size)}};
  Check(installer_file::WriteInstaller(sink, installer_file::Stub{{}, "stub"}, members, options).ok());
  installer_file::MemorySource source(sink.bytes);
  Gather g;
  installer_file::PayloadReport r;
  Check(installer_file::ScanPayload(source, &g, r).ok());
  Check(r.sound() && r.checked && r.entries == 1 && g.data == members[0].bytes);
  return 0;
}
