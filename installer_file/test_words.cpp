/*
 * Puts the fields of a finished PayloadReport, and the pairs of members that share a file, into
 * lines of text, with singular and plural forms chosen by count.
 */
#include "installer_file/test_words.h"

#include "installer_file/code_page.h"

namespace installer_file {

// Gives one line when nothing after the fault is lost, otherwise three; the hint about --salvage
// appears only if at least one member is intact.
std::vector<std::string> FaultLines(const PayloadReport& r) {
  std::vector<std::string> lines{r.fault};
  if (!r.rest_lost) return lines;
  lines.push_back(r.IntactLine());
  lines.push_back(r.RestLine() + (r.intact > 0 ? "; veld extract --salvage writes the intact members" : ""));
  return lines;
}

std::string UnverifiedSignature(const PayloadReport& r) {
  return r.signature ? "signed by key ID " + trailer::KeyIdText(r.signature->key_id) + ", not verified" : "";
}

// `signature` is appended as it stands, so it must bring its own leading comma.
std::string SoundLine(const std::string& file, const PayloadReport& r, const std::string& signature) {
  return file + ": sound: " + std::to_string(r.entries) + (r.entries == 1 ? " member, " : " members, ") +
         std::to_string(r.member_bytes) + " bytes (Bundle " + std::to_string(r.decode.DecodedCount) + " bytes from a " +
         std::to_string(r.payload_size) + "-byte Payload), " +
         (r.checked ? "every member matches its check trailer" : "no check trailer") + signature;
}

std::string SameFileLine(const std::string& file, const bundle::BundleEntry& later, const std::string& first,
                         int64_t first_offset, const std::string& target) {
  return file + ": " + Where(later.offset, later.name) + " goes to the same file as " + Where(first_offset, first) +
         ", " + cp437::Shown(target) + "; the installer keeps only the last";
}

// Only the later members count: three that go to one file make 2 pairs.
std::string SameFileSummary(const std::string& file, int64_t pairs) {
  return file + ": " + std::to_string(pairs) + (pairs == 1 ? " member goes" : " members go") +
         " to the same file as an earlier one (veld extract refuses such an installer)";
}

}  // namespace installer_file
