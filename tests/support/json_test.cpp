// Faults of the JSON text itself: message and position, through the document tree and
// through the typed reader (which share the scanner).
#include <gtest/gtest.h>

#include <fast_float/fast_float.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "support/json_document.hpp"
#include "support/json_reader.hpp"

namespace brelo::support::json {
namespace {

// Reduces a parse to one string, the error text with its position or "ok " and the compact text,
// so each case checks outcome and value at once.
std::string document_outcome(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return doc.error().text();
  return "ok " + compact_text(doc->root());
}

TEST(JsonSyntax, MessagesAndPositions) {
  const struct {
    std::string input;
    std::string outcome;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {" {} ", "ok {}"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[}", "expected value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[tru e]", "expected ident at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e400]", "number out of range at line 1 column 9"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"1e-400", "ok 0.0"},
      {"-1e-99999999999", "ok -0.0"},
      {"0e99999999999", "ok 0.0"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"[\"\xc3\", 1]", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xc3", "EOF while parsing a string at line 1 column 2"},
      {"\"\\uD83D\\uDE00 \\u00e9\\/\"", "ok \"\xF0\x9F\x98\x80 \xC3\xA9/\""},
      {"[-0, 18446744073709551615, -9223372036854775808, 18446744073709551616]",
       "ok [-0.0,18446744073709551615,-9223372036854775808,1.8446744073709552e19]"},
  };
  // The input is streamed after a failure so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(document_outcome(c.input), c.outcome) << c.input;
}

TEST(JsonSyntax, RealFileWithMissingComma) {
  // A GeoJSON file from another tool that lacks the comma after a member.
  const std::string text = "{\n    \"type\": \"MultiPoint\"\n    \"coordinates\": [[\"foo\", \"bar\"]]\n}\n";
  EXPECT_EQ(document_outcome(text), "expected `,` or `}` at line 3 column 5");
}

TEST(JsonSyntax, NestingLimit) {
  // 128 nested arrays parse; the 129th opening bracket, at column 129, passes the limit.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_document(ok).has_value());
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(document_outcome(deep), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  // Each `{"a":` is five bytes, so the 129th brace is at column 128 * 5 + 1 = 641.
  EXPECT_EQ(document_outcome(objects), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonSyntax, HostileNestingFailsWithoutRecursing) {
  // A million open brackets: without the limit and the explicit stacks this would exhaust
  // the call stack.
  const std::string deep(1'000'000, '[');
  // The parse stops at the 129th bracket instead of descending a million levels.
  EXPECT_EQ(document_outcome(deep), "recursion limit exceeded at line 1 column 129");
  // The typed reader must pass over the value of a member its shape does not name, through the
  // same limit.
  const std::string text = "{\"skipped\": " + deep;
  Reader r(text);
  const Field fields[] = {{"x"}};
  // The shape has the single field x, so the skipped member never reaches the callback.
  const StructShape shape{"struct S", "struct S with 1 elements", fields};
  auto ok = r.read_struct(shape, [&](std::size_t) -> Result<void> {
    if (auto v = r.read_f64(); !v) return std::unexpected(v.error());
    return {};
  });
  ASSERT_FALSE(ok);
  // The 12-byte prefix plus the outer object as one level: the 128th bracket, at column 12 + 128 =
  // 140, is the 129th level.
  EXPECT_EQ(ok.error().text(), "recursion limit exceeded at line 1 column 140");
}

TEST(JsonNumbers, FloatsAreCorrectlyRounded) {
  // Decimal texts of many shapes (the digit runs around eight and nineteen digits and the
  // exponents around 22 and the double range are where the shortcuts stop) against the
  // reference conversion.
  std::uint64_t state = 12345;
  // A 64-bit linear congruential generator with a fixed seed, so every run tests the same texts;
  // the high bits are taken for the value.
  auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int k = 0; k < 100000; ++k) {
    std::string text;
    if (next(2)) text += '-';
    // Either a lone 0 or up to 21 digits with a nonzero lead, so every integer part is valid JSON.
    const std::uint64_t int_digits = next(22);
    if (int_digits == 0) text += '0';
    for (std::uint64_t d = 0; d < int_digits; ++d) text += static_cast<char>('0' + (d == 0 ? 1 + next(9) : next(10)));
    const std::uint64_t frac_digits = next(28);
    // A text with more than 19 integer digits always gets a fraction, of at least one digit.
    if (frac_digits > 0 || int_digits > 19) {
      text += '.';
      for (std::uint64_t d = 0; d < std::max<std::uint64_t>(frac_digits, 1); ++d) text += static_cast<char>('0' + next(10));
    }
    if (next(3) == 0) {
      text += next(2) ? 'e' : 'E';
      // 0 gives no exponent sign, 1 a minus and 2 a plus.
      const std::uint64_t sign = next(3);
      if (sign == 1) text += '-';
      if (sign == 2) text += '+';
      // Exponents are mostly under 30, but one time in four up to 329, reaching past the double
      // range.
      text += std::to_string(next(4) == 0 ? next(330) : next(30));
    }
    double expected = 0.0;
    fast_float::from_chars(text.data(), text.data() + text.size(), expected);
    auto doc = parse_document(text);
    // A text whose reference value is infinite must be rejected as out of range.
    if (std::isinf(expected)) {
      ASSERT_FALSE(doc) << text;
      continue;
    }
    ASSERT_TRUE(doc) << text << ": " << doc.error().text();
    // Bits are compared so that a sign of zero or a one-bit rounding difference is caught; the
    // source text must come back unchanged.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*doc->root().to_f64()), std::bit_cast<std::uint64_t>(expected)) << text;
    ASSERT_EQ(doc->root().number_text(), text);
  }
}

// The shortcut for everyday numbers takes exactly what the general reading would read as a
// number without exponent of at most 19 digits, to the same bits and the same next byte, and
// leaves everything else (faults included) untouched for it: alone, at the end of the input,
// and inside a longer text, where it reads many bytes at once.
TEST(JsonNumbers, PlainFormAgreesWithGeneralReading) {
  // Shared with the lambdas below, set before each check.
  std::size_t at = 0;  // where the number starts
  auto scanner_at = [&](std::string_view text) {
    Scanner sc(text);
    // Bytes before the number are eaten one at a time so the scanner starts exactly at it.
    for (std::size_t k = 0; k < at; ++k) sc.eat();
    return sc;
  };
  // The general reading: the minus is eaten by hand and `parse_number` is told whether none was
  // seen. It returns the index after the number, or nullopt on a fault.
  auto general = [&](std::string_view text, double& value) -> std::optional<std::size_t> {
    Scanner sc = scanner_at(text);
    const bool negative = sc.peek() == '-';
    if (negative) sc.eat();
    auto n = sc.parse_number(!negative);
    if (!n) return std::nullopt;
    value = n->as_f64();
    return sc.index();
  };
  // The plain reader must either take the number, ending where the general reading ends with the
  // same bits, or refuse and leave the index at the start.
  auto check = [&](const std::string& text, bool plain) {
    Scanner sc = scanner_at(text);
    double fast = 0.0;
    const bool taken = sc.parse_plain_f64(fast);
    ASSERT_EQ(taken, plain) << text;
    if (!taken) {
      ASSERT_EQ(sc.index(), at) << text;
      return;
    }
    double expected = 0.0;
    const auto next = general(text, expected);
    ASSERT_TRUE(next) << text;
    ASSERT_EQ(sc.index(), *next) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(expected)) << text;
  };
  // Digits on both sides of the point count toward the 19: 0.000000000000000001 has 19 and is
  // taken, one more zero makes 20 and is refused.
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"0", true},
      {"-0", true},
      {"-0.0", true},
      {"7", true},
      {"10.390815646058105", true},
      {"-47.8919644363972,", true},
      {"12.345678]", true},
      {"1234567890123456789", true},
      {"12345678901234567890", false},
      {"0.000000000000000001", true},
      {"0.0000000000000000001", false},
      {"9007199254740993", true},
      {"9007199254740993.5", true},
      {"1e5", false},
      {"1.5E-3", false},
      {"01", false},
      {"00", false},
      {"1.", false},
      {"1.,", false},
      {"-", false},
      {"-x", false},
      {"+1", false},
      {".5", false},
      {"", false},
      {" 1", false},
      {"x", false},
  };
  const std::string lead(24, '[');
  // Forty 9s after the comma give the multi-byte reads more input beyond the number that must not
  // be eaten.
  const std::string tail = "," + std::string(40, '9');
  for (const auto& c : cases) {
    at = 0;
    check(c.text, c.plain);
    at = lead.size();
    // Each case runs alone at offset 0 and again embedded between the brackets and the tail.
    check(lead + c.text + tail, c.plain);
  }

  // Random digit runs of every length around the eight-byte steps, with and without a byte
  // after them, so that words are read both whole and up to the end of the input.
  std::uint64_t state = 777;
  auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int k = 0; k < 200000; ++k) {
    std::string text;
    if (next(2)) text += '-';
    // 1 to 21 integer digits with a nonzero lead unless single, and no fraction one time in three.
    const std::uint64_t int_digits = 1 + next(21);
    for (std::uint64_t d = 0; d < int_digits; ++d)
      text += static_cast<char>('0' + (d == 0 && int_digits > 1 ? 1 + next(9) : next(10)));
    const std::uint64_t frac_digits = next(3) == 0 ? 0 : 1 + next(21);
    if (frac_digits > 0) {
      text += '.';
      for (std::uint64_t d = 0; d < frac_digits; ++d) text += static_cast<char>('0' + next(10));
    }
    // For example 12 integer and 8 fraction digits make 20, which must be refused.
    const bool plain = int_digits + frac_digits <= 19;
    // Only e3 turns the text into a number with an exponent that the plain reader must refuse; the
    // other endings just stop the number.
    static constexpr std::string_view kAfter[] = {"", ",", "]", ",1.5]", " ", "e3", "x"};
    const std::string_view after = kAfter[next(std::size(kAfter))];
    at = 0;
    check(text + std::string(after), plain && after != "e3");
    // Offsets 0 to 29 put the number at every position relative to eight-byte words.
    at = next(30);
    check(std::string(at, '[') + text + std::string(after) + tail, plain && after != "e3");
  }
}

// Strings are scanned many bytes at a time: whatever ends a plain run (the closing quote, an
// escape, a control character, a byte that is not ASCII) is found at every offset.
TEST(JsonSyntax, StringsEndWhereTheirRunEnds) {
  for (std::size_t k = 0; k < 40; ++k) {
    const std::string run(k, 'a');
    const std::string tail(20, ' ');
    // `parsed` gives the decoded string and the index after the closing quote, or the error text;
    // the first `eat` passes the opening quote.
    auto parsed = [&](const std::string& text) {
      Scanner sc(text);
      sc.eat();
      std::string buffer;
      const auto s = sc.parse_str(buffer);
      return s ? std::string(s->view(text, buffer)) + "@" + std::to_string(sc.index()) : s.error().text();
    };
    // `skipped` runs `ignore_str` on the same text and reports only where it ends, or its error.
    auto skipped = [&](const std::string& text) {
      Scanner sc(text);
      sc.eat();
      const auto s = sc.ignore_str();
      return s ? "@" + std::to_string(sc.index()) : s.error().text();
    };
    const std::string col = std::to_string(k + 2);
    // The closing quote of a run of k letters is at index k + 1, so the index after it is k + 2.
    EXPECT_EQ(parsed("\"" + run + "\"" + tail), run + "@" + std::to_string(k + 2));
    EXPECT_EQ(skipped("\"" + run + "\"" + tail), "@" + std::to_string(k + 2));
    // The two-byte escape decodes to one newline and moves the end two bytes further, to k + 4.
    EXPECT_EQ(parsed("\"" + run + "\\n\"" + tail), run + "\n@" + std::to_string(k + 4));
    EXPECT_EQ(parsed("\"" + run + "\t\"" + tail),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + col);
    // `ignore_str` reports the control byte at column k + 1, one earlier than `parse_str` reports
    // the tab.
    EXPECT_EQ(skipped("\"" + run + "\x01\"" + tail),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(k + 1));
    EXPECT_EQ(parsed("\"" + run + "\xC3\xA9\"" + tail), run + "\xC3\xA9@" + std::to_string(k + 4));
    // `parse_str` rejects 0xFF at column k + 3.
    EXPECT_EQ(parsed("\"" + run + "\xFF\"" + tail), "invalid unicode code point at line 1 column " + std::to_string(k + 3));
    // `ignore_str` accepts 0xFF and ends after the closing quote at k + 3.
    EXPECT_EQ(skipped("\"" + run + "\xFF\"" + tail), "@" + std::to_string(k + 3));
  }
}

TEST(JsonSyntax, ErrorWithoutPosition) {
  EXPECT_EQ((Error{"missing field `x`", 0, 0}.text()), "missing field `x`");
  EXPECT_EQ((Error{"trailing comma", 2, 0}.text()), "trailing comma at line 2 column 0");
}

}  // namespace
}  // namespace brelo::support::json
