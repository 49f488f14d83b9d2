// Which members a pattern takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer_file/wildcard.h"

namespace installer_file {
namespace {

TEST(WildMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A '*' also crosses a backslash, and both '!' and '^' negate a set. A ']' right after '['
  // belongs to the set, and a '[' that is never closed stands for itself. BANANA has three As, so
  // a fourth "A*" finds nothing. The range from A (0x41) to 0x9A takes in 0x90.
  const Case cases[] = {
      {"*", "ANY.TXT", true},
      {"*", "", true},
      {"*.TXT", "README.TXT", true},
      {"*.txt", "README.TXT", true},
      {"*.TXT", "README.DOC", false},
      {"R?ADME.*", "README.TXT", true},
      {"R?ADME.*", "RDME.TXT", false},
      {"*\\*", "SUB\\A.TXT", true},
      {"*", "SUB\\A.TXT", true},
      {"SUB\\*.C", "SUB\\MAIN.C", true},
      {"[ab]*", "BETA", true},
      {"[ab]*", "GAMMA", false},
      {"[!ab]*", "GAMMA", true},
      {"[^ab]*", "ALPHA", false},
      {"[a-c]X", "BX", true},
      {"[a-c]X", "DX", false},
      {"[]]", "]", true},
      {"[", "[", true},
      {"A[", "A[", true},
      {"caf\x82", "CAF\x90", true},     // é against É
      {"[A-\x9A]", "\x90", true},       // a range up to Ü holds É
      {"*A*A*A*", "BANANA", true},
      {"*A*A*A*A*", "BANANA", false},
      {"?", "", false},
      {"", "", true},
      {"", "A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildMatch(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
  }
}

TEST(Selection, PlainNamesAreMappedAndUnmatchedOnesTold) {
  // An empty list selects every member and so can't have an unmatched pattern.
  Selection all({});
  EXPECT_TRUE(all.Selects("ANY.TXT"));
  EXPECT_EQ(all.Missing(), std::nullopt);

  Selection some({"readme12.txt", "sub/one.txt", "*.C", "nothing.here"});
  EXPECT_TRUE(some.Selects("README12.TXT"));
  // The given name's slash and lower case are mapped to the stored form first.
  EXPECT_TRUE(some.Selects("SUB\\ONE.TXT"));
  EXPECT_TRUE(some.Selects("SUB\\MAIN.C"));
  EXPECT_FALSE(some.Selects("OTHER.TXT"));
  // Depends on the Selects calls above, which mark the patterns that matched. The name comes back
  // as it was given, not mapped.
  EXPECT_EQ(some.Missing(), "nothing.here");
}

}  // namespace
}  // namespace installer_file
