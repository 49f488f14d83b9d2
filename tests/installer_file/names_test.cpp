// Member names: why a name cannot be one, the name it is stored under,
// the free 8.3 names offered instead, and the code page they are in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer_file/code_page.h"
#include "installer_file/member_names.h"

namespace installer_file {
namespace {

TEST(MemberNames, FaultsAndStoredNames) {
  struct Case {
    const char* given;
    const char* stored;  // "" when refused
    const char* fault;   // the start of the fault, "" when accepted
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", ""},
      {"A", "A", ""},
      {"12345678.123", "12345678.123", ""},
      {"caf\xC3\xA9.txt", "CAF\x82.TXT", ""},  // é in UTF-8 to its code-page byte; only ASCII is upper-cased
      {"", "", "the name is empty"},
      {"sub/a.txt", "", "a folder part ('/')"},
      {"a\tb", "", "the control character 0x09"},
      {"a\x7F", "", "the control character DEL (127)"},
      {"a*b", "", "the character '*' is not allowed in DOS names"},
      {" a", "", "a blank at its start or end"},
      {"a b", "", "a blank inside it"},
      {".profile", "", "no name before the dot"},
      {"a.b.c", "", "a second dot"},
      {"longername.txt", "", "the name part is longer than 8 characters"},
      {"a.text", "", "the extension is longer than 3 characters"},
      {"a.", "", "a dot with no extension after it"},
      {"veld.tmp", "", "the installer's own file name"},
      {"con", "", "the name of a DOS device"},
      {"\xE2\x82\xAC.txt", "", "the character '\xE2\x82\xAC' does not exist in DOS code page 437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string stored;
    const std::string fault = MemberNameFault(c.given, &stored);
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(stored, c.stored);
    } else {
      EXPECT_EQ(fault.substr(0, std::string(c.fault).size()), c.fault) << fault;
    }
  }
  // A blank inside a name the user gave deliberately is allowed, with a warning.
  std::string stored;
  EXPECT_EQ(MemberNameFault("a b.txt", &stored, true), "");
  EXPECT_EQ(stored, "A B.TXT");
  EXPECT_NE(MemberNameWarning(stored).find("holds a blank"), std::string::npos);
  EXPECT_NE(MemberNameWarning("A~1.TXT").find("holds a '~'"), std::string::npos);
  EXPECT_EQ(MemberNameWarning("PLAIN.TXT"), "");
}

TEST(MemberNames, SuggestionsAreFreeAndNeverCollide) {
  NamePicker picker;
  picker.Take("README.TXT");
  struct Case {
    const char* given;
    const char* suggested;
  };
  const Case cases[] = {
      {"readme.txt", "README_1.TXT"},
      {"readme.txt", "README_2.TXT"},
      {"a very long name.text", "AVERYLON.TEX"},
      {"dir/sub/file name.c", "FILENAME.C"},
      {"~tilde~.txt", "TILDE.TXT"},
      {"caf\xC3\xA9 au lait.txt", "CAF\x82" "AULA.TXT"},
      {"***", "FILE"},
      {"con", "CON_1"},
      {"veld.tmp", "VELD_1.TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string pick = picker.Suggest(c.given);
    EXPECT_EQ(pick, c.suggested);
    EXPECT_TRUE(picker.Taken(pick));
    EXPECT_EQ(MemberNameFault(pick), "") << pick;
  }
}

TEST(CodePage, RoundTripsAndRefusals) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    const std::string byte(1, static_cast<char>(b));
    std::string back;
    ASSERT_TRUE(cp437::FromUtf8(cp437::ToUtf8(byte), back)) << b;
    EXPECT_EQ(back, byte) << b;
  }
  std::string bytes, bad;
  EXPECT_FALSE(cp437::FromUtf8("a\xE2\x82\xAC", bytes, &bad));
  EXPECT_EQ(bad, "\xE2\x82\xAC");
  EXPECT_FALSE(cp437::FromUtf8("\xC3", bytes, &bad));  // cut short
  EXPECT_EQ(cp437::Upper("caf\x82"), "CAF\x90");        // é to É
  EXPECT_EQ(cp437::ToUtf8("\x90"), "\xC3\x89");
}

}  // namespace
}  // namespace installer_file
