/*
 * Checks is_printable, is_combining_mark and is_alphanumeric against a table of code points from
 * many general categories, each row giving all three expected answers. The failure message prints
 * the code point in hex. A second test checks that an operating system error number becomes the
 * system's message with the number appended.
 */
#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include "support/os_error.hpp"

using namespace brelo::support;

// Marks count as printable. Separators other than the plain space, format, private-use, unassigned
// and noncharacter code points do not. Alphanumeric covers every number category and marks with
// the Alphabetic property, but not the underscore.
TEST(Unicode, Classes) {
  const struct {
    char32_t cp;
    bool printable, mark, alnum;
  } cases[] = {
      {U' ', true, false, false},
      {U'~', true, false, false},
      {U'7', true, false, true},
      {U'_', true, false, false},
      {0x1F, false, false, false},
      {0x7F, false, false, false},
      {0xA0, false, false, false},     // Zs
      {0xAD, false, false, false},     // Cf
      {0xE9, true, false, true},       // é
      {0x0301, true, true, false},     // Mn
      {0x0345, true, true, true},      // Mn, Alphabetic
      {0x0903, true, true, true},      // Mc, Alphabetic
      {0x20DD, true, true, false},     // Me
      {0x0663, true, false, true},     // Nd
      {0x216B, true, false, true},     // Nl
      {0x00BD, true, false, true},     // No
      {0x4E2D, true, false, true},     // CJK, from a First/Last range
      {0x2028, false, false, false},   // Zl
      {0xE000, false, false, false},   // Co
      {0x0378, false, false, false},   // unassigned
      {0x10FFFF, false, false, false}, // noncharacter
      {0xFFFD, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_printable(c.cp), c.printable) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_combining_mark(c.cp), c.mark) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_alphanumeric(c.cp), c.alnum) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(OsError, SystemTextAndNumber) {
  // The expected texts are the usual messages for errors 2 and 13, each followed by "(os error
  // N)".
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}
