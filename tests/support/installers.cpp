/*
 * Builds installer files in memory and turns a failed status into an exception, so callers get
 * complete bytes or none. Members go through WriteInstaller, whereas a finished Bundle is passed
 * to the Writer unchanged, which lets malformed ones through.
 */
#include "tests/support/installers.h"

#include <stdexcept>

#include "bundle/bundle_format.h"

namespace support {

std::string Entry(const std::string& name, const std::string& data) {
  if (const std::optional<std::string> header = bundle::FormatBundleHeader(name, static_cast<int64_t>(data.size()))) {
    return *header + data;
  }
  // Reached when the formatter refuses the name or size.
  std::string h(bundle::BundleHeaderSize, ' ');
  h.replace(0, name.size(), name);
  const std::string size = std::to_string(data.size());
  // The size is right-aligned to end at column 23: 1234 fills columns 20 to 23. It is written
  // after the name, so a long name cannot overwrite it.
  h.replace(24 - size.size(), size.size(), size);
  return h + data;
}

Bytes MakeInstaller(const std::vector<MemoryMember>& members, const InstallerOptions& options) {
  installer_file::MemorySink sink;
  installer_file::WriterOptions writing;
  writing.check = options.check;
  writing.encoder.level = options.level;
  const installer_file::Status s =
      installer_file::WriteInstaller(sink, installer_file::Stub{options.stub, "stub"}, members, writing);
  if (!s.ok()) throw std::runtime_error(s.line);
  return sink.bytes;
}

Bytes InstallerAround(const Bytes& bundle, const Bytes& stub) {
  installer_file::MemorySink sink;
  installer_file::WriterOptions writing;
  writing.check = false;
  installer_file::Writer w(sink, installer_file::Stub{stub, "stub"}, static_cast<int64_t>(bundle.size()), writing);
  // Begin, data, Finish: each step runs only if the one before succeeded, so the first failure is
  // the one thrown.
  installer_file::Status s = w.Begin();
  if (s.ok()) s = w.BundleData(bundle.data(), bundle.size());
  if (s.ok()) s = w.Finish();
  if (!s.ok()) throw std::runtime_error(s.line);
  return sink.bytes;
}

Bytes InstallerAround(const std::string& bundle, const Bytes& stub) {
  return InstallerAround(Bytes(bundle.begin(), bundle.end()), stub);
}

}  // namespace support
