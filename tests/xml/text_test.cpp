/*
 * Tests decoding of text runs, CDATA sections and attribute values into UTF-8. append_text and
 * append_cdata add to a caller's string from an Event's raw bytes and encoding, and decode_value
 * returns a new string for an Attribute. The helpers build bare events and turn each result into
 * either the decoded text or "error <kind number>: message", so each case is compared as a single
 * string.
 */
#include "xml/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace brelo::xml {
namespace {

// Only kind, raw and encoding are set; the decoders under test read just these fields.
Event event(EventKind kind, std::string_view raw, Encoding enc = Encoding::Utf8) {
  Event ev;
  ev.kind = kind;
  ev.raw = raw;
  ev.encoding = enc;
  return ev;
}

std::string text_or_error(std::string_view raw, Encoding enc = Encoding::Utf8) {
  // The output starts with "[" so that each case shows append_text appends to existing content
  // instead of replacing it.
  std::string out = "[";
  auto r = append_text(out, event(EventKind::Text, raw, enc));
  // On failure only the error is returned, as its kind's integer and message, and any partial
  // output is dropped.
  if (!r) return "error " + std::to_string(static_cast<int>(r.error().kind)) + ": " + r.error().message;
  return out;
}

constexpr int kEscape = static_cast<int>(ErrorKind::Escape);
constexpr int kEncoding = static_cast<int>(ErrorKind::Encoding);

TEST(Text, DecodesRuns) {
  struct Case {
    std::string raw;
    std::string expected;  // appended after "["
  };
  // In text, unknown entities such as &unknown; and &; are silently dropped. CR LF, a lone CR, CR
  // NEL, NEL and U+2028 each become LF, so "a\r\r\nb" gives two. &#4294967296; is 2^32 and
  // overflows. 0xD800 (55296) is a surrogate, and 0x110000 (1114112) is past the last code point.
  const std::vector<Case> cases = {
      {"plain 1.5 2", "[plain 1.5 2"},
      {"a &amp; b", "[a & b"},
      {"&lt;&gt;&apos;&quot;", "[<>'\""},
      {"&#38;&#x41;&#x6a;", "[&Aj"},
      {"x&unknown;y&;z", "[xyz"},
      {"&#233;&#x20AC;", "[\xC3\xA9\xE2\x82\xAC"},
      // Line ends are normalised first; a reference to CR stays a CR.
      {"a\r\nb\rc\r\xC2\x85" "d\xC2\x85" "e\xE2\x80\xA8" "f", "[a\nb\nc\nd\ne\nf"},
      {"a\r\r\nb", "[a\n\nb"},
      {"a&#13;&#xD;b", "[a\r\rb"},
      {"caf\xC3\xA9", "[caf\xC3\xA9"},
      // Character references that cannot stand.
      {"&#0;", "error " + std::to_string(kEscape) + ": invalid character reference: 0x0 character is not permitted in XML"},
      {"&#+5;", "error " + std::to_string(kEscape) + ": invalid character reference: unexpected number sign"},
      {"&#x-5;", "error " + std::to_string(kEscape) + ": invalid character reference: unexpected number sign"},
      {"&#;", "error " + std::to_string(kEscape) + ": invalid character reference: cannot parse integer from empty string"},
      {"&#1a;", "error " + std::to_string(kEscape) + ": invalid character reference: invalid digit found in string"},
      {"&#4294967296;", "error " + std::to_string(kEscape) + ": invalid character reference: number too large to fit in target type"},
      {"&#xD800;", "error " + std::to_string(kEscape) + ": invalid character reference: `55296` is not a valid codepoint"},
      {"&#x110000;", "error " + std::to_string(kEscape) + ": invalid character reference: `1114112` is not a valid codepoint"},
      {"ok \xFF", "error " + std::to_string(kEncoding) + ": cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
      {"ok \xC3", "error " + std::to_string(kEncoding) + ": cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_or_error(c.raw), c.expected) << c.raw;
}

TEST(Text, HexReferenceNeedsLowerCaseX) {
  // `&#X41;` is read as decimal digits "X41".
  EXPECT_EQ(text_or_error("&#X41;"),
            "error " + std::to_string(kEscape) + ": invalid character reference: invalid digit found in string");
}

TEST(Text, Latin1RunsAreWidenedByteByByte) {
  // In Latin-1, each byte above 0x7F becomes two UTF-8 bytes: 0xE9 becomes C3 A9 and 0xFF becomes
  // C3 BF. References decode the same way as in UTF-8.
  EXPECT_EQ(text_or_error("\xE9t\xE9 \xFF", Encoding::Latin1), "[\xC3\xA9t\xC3\xA9 \xC3\xBF");
  // Byte 0x85 is NEL: a line end like CR LF.
  EXPECT_EQ(text_or_error("a\r\x85" "b\x85" "c &amp; &#233;", Encoding::Latin1), "[a\nb\nc & \xC3\xA9");
}

TEST(Text, CData) {
  std::string out;
  // CDATA is copied verbatim: neither entities nor CR LF are touched.
  ASSERT_TRUE(append_cdata(out, event(EventKind::CData, " 1 &amp;\r\n2 ")));
  EXPECT_EQ(out, " 1 &amp;\r\n2 ");
  auto bad = append_cdata(out, event(EventKind::CData, "a\xE2\x82"));
  ASSERT_FALSE(bad);
  // Bad UTF-8 in CDATA has kind Utf8 and position 0, while text reports Encoding. Index 1 is where
  // the cut sequence E2 82 starts.
  EXPECT_EQ(bad.error(), (Error{ErrorKind::Utf8, 0, "incomplete utf-8 byte sequence from index 1"}));
  std::string latin;
  ASSERT_TRUE(append_cdata(latin, event(EventKind::CData, "\xE9", Encoding::Latin1)));
  EXPECT_EQ(latin, "\xC3\xA9");
}

std::string value_or_error(std::string_view raw, Encoding enc = Encoding::Utf8) {
  // A value is decoded with only its raw bytes and encoding; the key and position play no part.
  Attribute a{"k", raw, 0, enc};
  auto r = decode_value(a);
  if (!r) return "error " + std::to_string(static_cast<int>(r.error().kind)) + ": " + r.error().message;
  return *r;
}

TEST(Text, AttributeValues) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  const std::string esc = "error " + std::to_string(kEscape) + ": ";
  // Values keep their white space and line ends. An unknown entity is an error here, with a byte
  // range running from `&` to just past `;`: "x&foo;y" gives 1..6. A trailing `&` gives a one-byte
  // range, 14..15. A name over 64 bytes is cut and followed by its length. Every failure here,
  // even bad UTF-8, has kind Escape.
  const std::vector<Case> cases = {
      {"", ""},
      {"  a\r\n\tb ", "  a\r\n\tb "},  // nothing is normalised in a value
      {"A&amp;B", "A&B"},
      {"&#60;&#x3E;&quot;", "<>\""},
      {"a&b", esc + "Error while escaping character at range 1..3: Cannot find ';' after '&'"},
      {"ok &amp; then &", esc + "Error while escaping character at range 14..15: Cannot find ';' after '&'"},
      {"x&foo;y", esc + "at 1..6: unrecognized entity `foo`"},
      {"&;", esc + "at 0..2: unrecognized entity ``"},
      {"&" + std::string(100, 'e') + ";",
       esc + "at 0..102: unrecognized entity `" + std::string(64, 'e') + "\xE2\x80\xA6` (100 bytes)"},
      {"&#xZ;", esc + "invalid character reference: invalid digit found in string"},
      {"\xC3\xA9\xFF", esc + "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_or_error(c.raw), c.expected) << c.raw;
  // Latin-1 values are widened byte by byte, the same way as text.
  EXPECT_EQ(value_or_error("caf\xE9 &amp; \xFF", Encoding::Latin1), "caf\xC3\xA9 & \xC3\xBF");
}

}  // namespace
}  // namespace brelo::xml
