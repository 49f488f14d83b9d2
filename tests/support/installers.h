// Installer files for the tests and the benchmark, all made by the
// installer-file writer; a Bundle is hand-built only where a test needs a
// malformed one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "installer_file/writer.h"

namespace support {

using Bytes = std::vector<uint8_t>;
using installer_file::MemoryMember;

// A member's 30-byte header and its bytes, as the Bundle holds them, for
// a Bundle put together by hand. A name longer than the header's 12
// characters runs on over its other fields, as in a hostile Bundle.
std::string Entry(const std::string& name, const std::string& data);

struct InstallerOptions {
  Bytes stub;          // padded with zeros to the Payload; none: all zeros
  bool check = false;  // a check trailer after the stream
  int level = 6;
};

// An installer of `members`.
Bytes MakeInstaller(const std::vector<MemoryMember>& members, const InstallerOptions& options = {});
// An installer around a Bundle as it is (no check trailer).
Bytes InstallerAround(const Bytes& bundle, const Bytes& stub = {});
Bytes InstallerAround(const std::string& bundle, const Bytes& stub = {});

}  // namespace support
