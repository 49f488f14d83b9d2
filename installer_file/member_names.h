// The names files go into an installer under: why a name cannot be one,
// and unique 8.3 names to offer instead. The verdict is always the
// installer's own name rules (bundle/dos_names.h); this only puts the
// fault into words and picks replacements.
#pragma once
#include <map>
#include <set>
#include <string>

namespace installer_file {

// Why `name` cannot be a member name ("the extension is longer than 3
// characters", ...), or "" when it can; `member` then gets the name the
// member is stored under (upper case). A blank inside a name is refused
// unless `deliberate` (the user gave the name as NAME=FILE).
std::string MemberNameFault(const std::string& name, std::string* member = nullptr, bool deliberate = false);

// What a deliberate name costs, for a warning, or "": a blank inside it
// is a name the installer writes but no one can type at a DOS prompt; a
// '~' may be another file's 8.3 alias on Windows.
std::string MemberNameWarning(const std::string& member);

// `text` as one shell word: as it stands when that is safe, else in
// single quotes.
std::string ShellQuoted(const std::string& text);

// Hands out 8.3 names that collide neither with each other nor with the
// names taken before (nor with the installer's own files).
class NamePicker {
 public:
  // A member name already in use (as MemberNameFault gave it).
  void Take(const std::string& member) { taken_.insert(member); }
  bool Taken(const std::string& member) const;
  // A free 8.3 name close to `name` (its last part, when it has folder
  // parts), now taken: its own letters (the code page's accented ones
  // too), digits and safe marks ('~' not among them), cut to 8.3, and
  // when that is in use a _N tail on the name part (never ~N, the form of
  // Windows' own 8.3 aliases). `name` is as given (UTF-8, or
  // code-page bytes); the suggestion is code-page bytes.
  std::string Suggest(const std::string& name);

 private:
  std::set<std::string> taken_;
  std::map<std::string, int> next_tail_;  // plain suggestion -> first _N tail to try
};

}  // namespace installer_file
