// Which members a command takes: shell-style wildcards and plain names
// over mapped member names (their 8.3 parts joined by '\'), without
// regard to case.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer_file {

// `*` any run of characters (`\` included), `?` one, `[...]` one of a set
// (`[!...]` or `[^...]` none of it, `a-z` a range); the code page's
// accented letters match without regard to case too.
bool WildMatch(std::string_view pattern, std::string_view name);

// Which members to take: all, or those a pattern matches. A pattern
// without wildcards is mapped as a DOS name first, so "readme12.txt" and
// "sub/one.txt" name what they say; one with them is matched against the
// mapped name, folder parts joined by `\`. Patterns are UTF-8 or the
// members' code-page bytes.
class Selection {
 public:
  explicit Selection(const std::vector<std::string>& patterns);
  // Whether a member of this mapped name is wanted; it counts as found.
  bool Selects(const std::string& mapped);
  // A pattern that matched no member, if any.
  std::optional<std::string> Missing() const;

 private:
  struct Pattern {
    std::string given;
    std::string match;
    bool wild;
  };
  std::vector<Pattern> wanted_;
  std::vector<bool> found_;
};

}  // namespace installer_file
