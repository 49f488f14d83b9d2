/*
 * Matches member names against wildcards and plain names without regard to case. Selection brings
 * each pattern once into the form of a mapped name, then Selects tests a name against all of them
 * and marks those that hit. Missing reads these marks, so its answer holds only after the members
 * have gone through Selects.
 */
#include "installer_file/wildcard.h"

#include "installer_file/code_page.h"
#include "bundle/dos_names.h"

namespace installer_file {

// Keeps only the latest `*` to return to, so it needs no recursion. With "*.TXT" and "A.B.TXT" the
// first `.` matches, T fails against B, and the star grows until it holds "A.B".
bool WildMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  // As unsigned bytes, so that a range from an ASCII letter to a code
  // page's one ('[A-Ü]') holds what lies between.
  const auto up = [](char c) { return static_cast<unsigned char>(cp437::Upper(c)); };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    bool step = false;
    size_t next = p + 1;
    if (p < pattern.size() && pattern[p] == '[') {
      size_t q = p + 1;
      const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
      if (negate) ++q;
      bool hit = false;
      const size_t first = q;
      // A `]` right after the opening or the negation belongs to the set: "[]A]" takes `]` or A.
      while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
        if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
          hit |= up(name[n]) >= up(pattern[q]) && up(name[n]) <= up(pattern[q + 2]);
          q += 3;
        } else {
          hit |= up(name[n]) == up(pattern[q]);
          ++q;
        }
      }
      if (q < pattern.size()) {
        step = hit != negate;
        next = q + 1;
      } else {
        step = name[n] == '[';  // no closing bracket: a plain '['
      }
    } else if (p < pattern.size()) {
      step = pattern[p] == '?' || up(pattern[p]) == up(name[n]);
    }
    if (step) {
      p = next;
      ++n;
    } else if (star_p != std::string_view::npos) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Selection::Selection(const std::vector<std::string>& patterns) {
  for (const std::string& w : patterns) {
    Pattern p{w, {}, false};
    std::string bytes;
    // What does not convert from UTF-8 is taken as code-page bytes already.
    if (!cp437::FromUtf8(w, bytes)) bytes = w;
    const bool wild = bytes.find_first_of("*?[") != std::string::npos;
    if (wild) {
      for (char& c : bytes) c = c == '/' ? '\\' : c;
      p.match = bytes;
    } else if (const bundle::MappedName m = bundle::MapDosName(bytes); m.error == 0) {
      p.match = cp437::Upper(m.Path());
    } else {
      p.match = cp437::Upper(bytes);
    }
    p.wild = wild;
    wanted_.push_back(std::move(p));
  }
  found_.resize(wanted_.size());
}
bool Selection::Selects(const std::string& mapped) {
  if (wanted_.empty()) return true;
  bool any = false;
  for (size_t i = 0; i < wanted_.size(); ++i) {
    const Pattern& p = wanted_[i];
    // No early exit: with "*.TXT" and "A.TXT" both given, A.TXT must mark both, or Missing would
    // report the second.
    if (p.wild ? WildMatch(p.match, mapped) : p.match == cp437::Upper(mapped)) any = found_[i] = true;
  }
  return any;
}
std::optional<std::string> Selection::Missing() const {
  for (size_t i = 0; i < wanted_.size(); ++i) {
    if (!found_[i]) return wanted_[i].given;
  }
  return std::nullopt;
}


}  // namespace installer_file
