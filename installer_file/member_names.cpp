#include "installer_file/member_names.h"

#include <cstdio>
#include <string_view>

#include "bundle/bundle_walk.h"
#include "bundle/device_names.h"
#include "installer_file/code_page.h"
#include "bundle/dos_errors.h"
#include "bundle/dos_names.h"

namespace installer_file {
namespace {

using bundle::UpperAscii;

bool Separator(char c) { return c == '/' || c == '\\'; }

// A character the rules refuse anywhere in a name, asked of the rules.
bool Refused(char c) { return bundle::MapDosName(std::string("A") + c).error != 0; }

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

// A blank, or the code page's no-break space (0xFF) that looks like one,
// at either end: a name no one can type, or tell from the shorter one.
bool BlankAtEnd(const std::string& name) {
  const auto blank = [](char c) { return c == ' ' || c == '\xFF'; };
  return !name.empty() && (blank(name.front()) || blank(name.back()));
}

// The fault in words, for a name the verdict already refused.
std::string Explain(const std::string& name, const bundle::MappedName& mapped) {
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
  if (BlankAtEnd(name)) return "a no-break space (0xFF in code page 437) at its start or end: it looks like a blank";
  if (name.find(' ') != std::string::npos) {
    return "a blank inside it: the installer writes it, but no one can type it at a DOS prompt";
  }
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
  if (mapped.error == 0 && mapped.parts.size() == 1 && bundle::IsDeviceName(mapped.parts[0])) {
    return "the name of a DOS device (the installer would write into the device, not a file)";
  }
  if (mapped.error != 0) return std::string("not a DOS name (") + bundle::ErrorMessage(mapped.error) + ")";
  return "not an 8.3 name" + as;
}

}  // namespace

std::string MemberNameFault(const std::string& given, std::string* member, bool deliberate) {
  // Names are stored in code page 437: a UTF-8 name is converted; bytes
  // that are not UTF-8 are taken as code-page bytes already.
  std::string name, bad;
  if (!cp437::FromUtf8(given, name, &bad)) {
    if (bad.size() > 1) {
      return "the character '" + bad + "' does not exist in DOS code page 437, the installer's character set";
    }
    name = given;
  }
  const bundle::MappedName mapped = bundle::MapDosName(name);
  // Beyond the rules: DEL and blanks at the ends are legal DOS names no
  // one can type, and the installer cannot write over its own files.
  const bool ok = mapped.error == 0 && mapped.parts.size() == 1 && mapped.parts[0] == UpperAscii(name) &&
                  name.find('\x7F') == std::string::npos && !BlankAtEnd(name) &&
                  (deliberate || name.find(' ') == std::string::npos) &&
                  !bundle::IsInstallerFileName(mapped.parts[0]) && !bundle::IsDeviceName(mapped.parts[0]);
  if (!ok) return Explain(name, mapped);
  if (member) *member = mapped.parts[0];
  return "";
}

std::string MemberNameWarning(const std::string& member) {
  if (member.find('~') != std::string::npos) {
    return "member name \"" + cp437::ToUtf8(member) +
           "\" holds a '~': on Windows it may be the 8.3 alias of a longer name, and the installer then writes "
           "into that file";
  }
  if (member.find(' ') == std::string::npos) return "";
  return "member name \"" + cp437::ToUtf8(member) +
         "\" holds a blank: the installer writes it, but no one can type it at a DOS prompt";
}

std::string ShellQuoted(const std::string& text) {
  bool plain = !text.empty();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // A tilde is expanded only at a word's start or after '=' or ':'.
    const bool tilde = c == '~' && i > 0 && text[i - 1] != '=' && text[i - 1] != ':';
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || u >= 0x80 ||
                      tilde || std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return text;
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool NamePicker::Taken(const std::string& member) const {
  return taken_.count(member) != 0 || bundle::IsInstallerFileName(member) || bundle::IsDeviceName(member);
}

// UTF-8 text as code-page bytes, each character the code page lacks left
// out; a byte that is not UTF-8 is taken as a code-page byte already.
std::string CodePageLetters(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string piece = text.substr(i, n);
    std::string bytes;
    if (cp437::FromUtf8(piece, bytes)) {
      out += bytes;
    } else if (n == 1 || piece.size() < n) {
      out += piece;
    }
    i += piece.size();
  }
  return out;
}

std::string NamePicker::Suggest(const std::string& given) {
  const std::string name = CodePageLetters(given);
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
  // The code page's letters (0x80 to 0xA5: Ç to Ñ, less the currency
  // signs) are name characters as ASCII letters are.
  auto clean = [](std::string_view s, size_t width) {
    std::string out;
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      const bool letter = (u >= 0x80 && u <= 0x9A) || (u >= 0xA0 && u <= 0xA5);
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || letter ||
                      std::string_view("!#$%&'()-@^_`{}").find(c) != std::string_view::npos;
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
  // the last one for this name ended. The tail is '_' and a number, and
  // no '~' is kept: an 8.3 name with '~' may be the alias Windows gives a
  // longer name, which the installer would then write into.
  int& n = next_tail_[plain];
  while (Taken(pick)) {
    std::string tail(1, '_');
    tail += std::to_string(++n);
    pick = with(stem.substr(0, 8 - tail.size()) + tail);
  }
  taken_.insert(pick);
  return pick;
}

}  // namespace installer_file
