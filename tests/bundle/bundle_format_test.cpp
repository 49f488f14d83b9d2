/*
 * Checks the text header in front of a bundle member in both directions. A table drives the reader
 * of the size field through blanks, signs, exponents, radix prefixes, rounding and overflow.
 * Separate tests cover cutting the name out of a header and laying out a new one. The last test
 * joins the two: it formats a header, then reads name and size back from their fixed positions.
 */
#include "bundle/bundle_format.h"

#include <gtest/gtest.h>

#include "tests/support/case_names.h"

#include <climits>
#include <string>

namespace {

// value counts only when overflow is false; in the overflow rows it is never compared.
struct SizeCase {
  const char* field;
  bool overflow;
  int32_t value;
};

class SizeFieldTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeFieldTest, ReadsAsNumber) {
  const SizeCase& c = GetParam();
  const bundle::SizeField f = bundle::ReadSizeField(c.field);
  EXPECT_EQ(f.overflow, c.overflow) << '"' << c.field << '"';
  if (!c.overflow) {
    EXPECT_EQ(f.value, c.value) << c.field;
  }
}

// Halves round to the even neighbour: 25E-1 is 2.5 and gives 2, while 3.5 gives 4. Rounding comes
// before the range check, so 2147483647.4 still fits but 2147483647.5 becomes 2147483648 and
// overflows. Reading stops at the first character that does not fit: &18 is octal, ends at the 8
// and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeFieldTest,
    ::testing::Values(
        SizeCase{"       123  ", false, 123},
        SizeCase{"      12 3  ", false, 123},
        SizeCase{"        12A ", false, 12},
        SizeCase{"         -5 ", false, -5},
        SizeCase{"            ", false, 0},
        SizeCase{"", false, 0},
        SizeCase{"        1.5 ", false, 2},
        SizeCase{"        2.5 ", false, 2},
        SizeCase{"        3.5 ", false, 4},
        SizeCase{"       -2.5 ", false, -2},
        SizeCase{"       2.51 ", false, 3},
        SizeCase{"       0.5  ", false, 0},
        SizeCase{"       0.05 ", false, 0},
        SizeCase{"        1E2 ", false, 100},
        SizeCase{"        1e2 ", false, 100},
        SizeCase{"        1D2 ", false, 100},
        SizeCase{"     25E-1  ", false, 2},
        SizeCase{"     1 E +2 ", false, 100},
        SizeCase{"       &H10 ", false, 16},
        SizeCase{"&h1f", false, 31},
        SizeCase{"&O17", false, 15},
        SizeCase{"&17", false, 15},
        SizeCase{"&18", false, 1},
        SizeCase{"&H 10", false, 0},    // no blanks skipped in the & form
        SizeCase{"\t\n 42", false, 42},
        SizeCase{"4\r\n2", false, 42},
        SizeCase{"+ 7", false, 7},
        SizeCase{"1.2.3", false, 1},    // a second point stops
        SizeCase{"--5", false, 0},
        SizeCase{"abc", false, 0},
        SizeCase{"0000000000012", false, 12},
        SizeCase{"2147483647", false, INT32_MAX},
        SizeCase{"-2147483648", false, INT32_MIN},
        SizeCase{"2147483647.4", false, INT32_MAX},
        SizeCase{"2147483647.5", true, 0},
        SizeCase{"2147483648", true, 0},
        SizeCase{"-2147483649", true, 0},
        SizeCase{" 99999999999", true, 0},
        SizeCase{"1E10", true, 0},
        SizeCase{"1E99999999999999", true, 0},
        SizeCase{"0E99999999999999", false, 0},
        SizeCase{"1E-99999999999", false, 0},
        SizeCase{"&H80000000", true, 0},
        SizeCase{"&H7FFFFFFF", false, INT32_MAX}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return support::CaseName(info.index, info.param.field); });

// The name is the first twelve characters with the blanks at both ends cut; tabs and inner blanks
// stay. Text shorter than the field is taken as it is.
TEST(MemberNameOf, TrimsOnlyBlanks) {
  EXPECT_EQ(bundle::MemberNameOf("README12.TXT        123      "), "README12.TXT");
  EXPECT_EQ(bundle::MemberNameOf("  A.B               1        "), "A.B");
  EXPECT_EQ(bundle::MemberNameOf("\tA B\t             1        "), "\tA B\t");
  EXPECT_EQ(bundle::MemberNameOf("            "), "");
  EXPECT_EQ(bundle::MemberNameOf("AB"), "AB");
}

TEST(FormatBundleHeader, LaysOutTheFields) {
  // The name starts at the left, the number ends in column 24 and six blanks follow, 30 characters
  // in all.
  EXPECT_EQ(*bundle::FormatBundleHeader("README.TXT", 300175),
            "README.TXT        300175      ");
  EXPECT_EQ(*bundle::FormatBundleHeader("ABCDEFGH.IJK", 0),
            "ABCDEFGH.IJK           0      ");
  EXPECT_EQ(*bundle::FormatBundleHeader("X", INT32_MAX),
            "X             2147483647      ");
  // Refused: an empty name, one of thirteen characters, a negative size and one past INT32_MAX.
  // The int64_t keeps that last sum from overflowing an int.
  for (const auto& bad : {bundle::FormatBundleHeader("", 1),
                          bundle::FormatBundleHeader("ABCDEFGHI.JKL", 1),
                          bundle::FormatBundleHeader("A", -1),
                          bundle::FormatBundleHeader("A", int64_t{INT32_MAX} + 1)}) {
    EXPECT_FALSE(bad.has_value());
  }
}

TEST(FormatBundleHeader, ReadsBack) {
  for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{23}, int64_t{10000}, int64_t{INT32_MAX}}) {
    const std::string h = *bundle::FormatBundleHeader("NAME.EXT", size);
    // Stops the test on a wrong length, since the substr below relies on fixed positions.
    ASSERT_EQ(h.size(), size_t{bundle::BundleHeaderSize});
    EXPECT_EQ(bundle::MemberNameOf(h), "NAME.EXT");
    const bundle::SizeField f =
        bundle::ReadSizeField(std::string_view(h).substr(bundle::kSizeField, bundle::kSizeWidth));
    EXPECT_FALSE(f.overflow);
    EXPECT_EQ(f.value, size);
  }
}

}  // namespace
