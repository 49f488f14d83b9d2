// What veld test says of an installer, in the words every reader of it
// shows (the veld command, the web page): made from one pass's report.
// Names are as cp437::Shown gives them; the reader escapes what its
// screen cannot show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle_walk.h"
#include "installer_file/payload.h"

namespace installer_file {

// The first fault, one line each, without the "veld: FILE: " in front:
// the fault, and when it lies in the stream, what is intact before it and
// that the rest is lost.
std::vector<std::string> FaultLines(const PayloadReport& r);

// A signature found but not checked against a key ("" for none).
std::string UnverifiedSignature(const PayloadReport& r);

// "FILE: sound: 8 members, ..." for a sound installer; `signature` is
// what follows about a signature (", good signature by ...", or "").
std::string SoundLine(const std::string& file, const PayloadReport& r, const std::string& signature);

// A member the installer writes to the same file as an earlier one, and
// the summary of them, without the "veld: " in front.
std::string SameFileLine(const std::string& file, const bundle::BundleEntry& later, const std::string& first,
                         int64_t first_offset, const std::string& target);
std::string SameFileSummary(const std::string& file, int64_t pairs);

}  // namespace installer_file
