#include "tools/member_names.h"

#include <cstdio>
#include <string_view>

#include "bundle/bundle_walk.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "tools/code_page.h"

namespace tools {
namespace {

using platform::UpperAscii;

bool Separator(char c) { return c == '/' || c == '\\'; }

// A character the rules refuse anywhere in a name, asked of the rules.
bool Refused(char c) { return platform::MapDosName(std::string("A") + c).error != 0; }

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

// The fault in words, for a name the verdict already refused.
std::string Explain(const std::string& name, const platform::MappedName& mapped) {
  if (name.empty()) return "the name is empty";
  for (const char c : name) {
    if (Separator(c)) return "a folder part ('" + std::string(1, c) + "'): members go into the installer's own folder";
  }
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 127) return "the control character DEL (127)";
    if (u < 32) return "the control character " + Hex(u);
  }
  for (const char c : name) {
    if (c != '.' && Refused(c)) return "the character '" + std::string(1, c) + "' is not allowed in DOS names";
  }
  if (name.front() == ' ' || name.back() == ' ') return "a blank at its start or end";
  const size_t dot = name.find('.');
  if (dot == 0) return "no name before the dot";
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return "a second dot";
  const size_t stem = dot == std::string::npos ? name.size() : dot;
  std::string as;
  if (mapped.error == 0 && mapped.parts.size() == 1) {
    as = " (the installer would write it as " + cp437::Shown(mapped.parts[0]) + ")";
  }
  if (stem > 8) return "the name part is longer than 8 characters" + as;
  if (dot != std::string::npos && name.size() - dot - 1 > 3) return "the extension is longer than 3 characters" + as;
  if (dot == name.size() - 1) return "a dot with no extension after it" + as;
  if (mapped.error == 0 && mapped.parts.size() == 1 && bundle::IsInstallerFileName(mapped.parts[0])) {
    return "the installer's own file name (it has that file open while it extracts)";
  }
  if (mapped.error != 0) return std::string("not a DOS name (") + platform::ErrorMessage(mapped.error) + ")";
  return "not an 8.3 name" + as;
}

}  // namespace

std::string MemberNameFault(const std::string& given, std::string* member) {
  // Names are stored in code page 437: a UTF-8 name is converted; bytes
  // that are not UTF-8 are taken as code-page bytes already.
  std::string name, bad;
  if (!cp437::FromUtf8(given, name, &bad)) {
    if (bad.size() > 1) {
      return "the character '" + bad + "' does not exist in DOS code page 437, the installer's character set";
    }
    name = given;
  }
  const platform::MappedName mapped = platform::MapDosName(name);
  // Beyond the rules: DEL and blanks at the ends are legal DOS names no
  // one can type, and the installer cannot write over its own files.
  const bool ok = mapped.error == 0 && mapped.parts.size() == 1 && mapped.parts[0] == UpperAscii(name) &&
                  name.find('\x7F') == std::string::npos && name.front() != ' ' && name.back() != ' ' &&
                  !bundle::IsInstallerFileName(mapped.parts[0]);
  if (!ok) return Explain(name, mapped);
  if (member) *member = mapped.parts[0];
  return "";
}

bool NamePicker::Taken(const std::string& member) const {
  return taken_.count(member) != 0 || bundle::IsInstallerFileName(member);
}

std::string NamePicker::Suggest(const std::string& name) {
  std::string last = name;
  while (!last.empty() && Separator(last.back())) last.pop_back();
  for (size_t i = last.size(); i-- > 0;) {
    if (Separator(last[i])) {
      last = last.substr(i + 1);
      break;
    }
  }
  const size_t dot = last.rfind('.');
  const bool split = dot != std::string::npos && dot != 0;
  auto clean = [](std::string_view s, size_t width) {
    std::string out;
    for (const char c : s) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
      if (ok && out.size() < width) out += UpperAscii(c);
    }
    return out;
  };
  std::string stem = clean(split ? std::string_view(last).substr(0, dot) : last, 8);
  const std::string ext = split ? clean(std::string_view(last).substr(dot + 1), 3) : "";
  if (stem.empty()) stem = "FILE";
  auto with = [&](const std::string& s) { return ext.empty() ? s : s + "." + ext; };
  const std::string plain = with(stem);
  std::string pick = plain;
  // Taken names only grow, so the search for a free tail resumes where
  // the last one for this name ended.
  int& n = next_tail_[plain];
  while (Taken(pick)) {
    std::string tail(1, '~');
    tail += std::to_string(++n);
    pick = with(stem.substr(0, 8 - tail.size()) + tail);
  }
  taken_.insert(pick);
  return pick;
}

}  // namespace tools
