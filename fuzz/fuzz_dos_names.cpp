// The DOS name mapping on arbitrary text. A name that maps must stay inside
// the working directory (no absolute part, no `..`, no empty part), hold no
// character the open forbids, and consist of upper-case 8.3 parts; mapping
// its result again changes nothing; simple one-part names map as a plain
// model says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bundle/dos_errors.h"
#include "bundle/dos_names.h"
#include "fuzz/check.h"

namespace {

bool Forbidden(unsigned char c) {
  return c < 32 || std::string_view("\"+,:;<=>[]|*?/\\").find(static_cast<char>(c)) !=
                       std::string_view::npos;
}

void CheckPart(const std::string& part) {
  Check(!part.empty() && part != "." && part != "..");
  for (unsigned char c : part) Check(!Forbidden(c) && !(c >= 'a' && c <= 'z'));
  const size_t dot = part.find('.');
  if (dot == std::string::npos) {
    Check(part.size() <= 8);
  } else {
    Check(part.find('.', dot + 1) == std::string::npos);
    Check(dot >= 1 && dot <= 8);
    const size_t ext = part.size() - dot - 1;
    Check(ext >= 1 && ext <= 3);
  }
}

bool Plain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// One part of letters, digits, `_` and `-`, with at most one dot whose
// base has at most 8 characters; nullopt for anything else.
std::optional<std::string> Model(std::string_view name) {
  const size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  if (base.empty()) return std::nullopt;
  for (char c : base) if (!Plain(c)) return std::nullopt;
  for (char c : ext) if (!Plain(c)) return std::nullopt;
  for (char& c : base) c = Upper(c);
  for (char& c : ext) c = Upper(c);
  if (dot == std::string_view::npos) {
    if (base.size() <= 8) return base;
    ext = base.substr(8);
    base.resize(8);
  } else if (base.size() > 8) {
    return std::nullopt;
  }
  if (ext.size() > 3) ext.resize(3);
  return ext.empty() ? base : base + "." + ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const bundle::MappedName m = bundle::MapDosName(name);
  if (m.error != 0) {
    Check(m.parts.empty());
    Check(m.error == bundle::kBadFileNameOrNumber || m.error == bundle::kBadFileName ||
          m.error == bundle::kDeviceUnavailable);
    if (name.empty()) Check(m.error == bundle::kBadFileNameOrNumber);
  } else {
    Check(!m.parts.empty());
    std::string joined;
    for (const std::string& part : m.parts) {
      CheckPart(part);
      joined += (joined.empty() ? "" : "\\") + part;
    }
    const bundle::MappedName again = bundle::MapDosName(joined);
    Check(again.error == 0 && again.parts == m.parts);
  }
  if (const auto want = Model(name)) {
    Check(m.error == 0 && m.parts.size() == 1 && m.parts[0] == *want);
  }
  return 0;
}
