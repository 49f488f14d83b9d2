/*
 * Runs a table of byte strings through posix::Printable and compares the results: control bytes
 * become a question mark, raw C1 and its two-byte UTF-8 form alike, while letters, high bytes and
 * a lone C2 stay.
 */
#include "platform/posix/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shown {
  std::string text;
  std::string printable;
};

TEST(Printable, MasksC0AndC1ControlsInBothForms) {
  const Shown cases[] = {
      {"", ""},
      {"PLAIN.TXT  ~", "PLAIN.TXT  ~"},
      {"\x1b[2J", "?[2J"},
      {std::string("\0\x1f\x7f", 3), "???"},
      {"\x80\x9b\x9f", "???"},
      {"\xC2\x80\xC2\x9b" "2J\xC2\x9f", "??2J?"},  // one '?' per UTF-8 control
      {"\xA0\xFF", "\xA0\xFF"},
      {"\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},  // letters stay
      {"\xC2\xC2\x85", "\xC2?"},
      {"END\xC2", "END\xC2"},
  };
  for (const Shown& c : cases) EXPECT_EQ(posix::Printable(c.text), c.printable) << c.text;
}

}  // namespace
