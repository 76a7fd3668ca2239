#pragma once
// Number lists in element text (PntList2D, PntList3D and their kin): the numbers are split at
// runs of Unicode white space and taken a fixed number at a time, in order.
//
// Element readers disagree on what a count that is not a whole number of groups means, so
// each caller names its policy:
//   BRELO_TRY(append_pairs(text, Leftover::reject("expected pairs of (offset z) in <PntList2D>"), surf.points));
//   BRELO_TRY(append_pairs(text, Leftover::drop(), band.points));
//   BRELO_TRY(append_points_3d(text, Leftover::expected_values(), format, chain.points));
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "support/white_space.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// One number of a list. Some exporters wrap long lines right after a sign ("91.193 -", then
// "70.029" on the next line); such a lone sign belongs to the number after the line break.
struct NumberToken {
  std::string_view sign;  // "+" or "-" carried over a line break; empty for most numbers
  std::string_view text;

  // Appends the number as one piece, sign first.
  void append_to(std::string& out) const;
};

// The numbers of a list, split at runs of Unicode white space, a token that is only "+" or
// "-" joined to the next one when the white space between them holds a line break. A lone
// sign anywhere else stays a token of its own (and fails where it is parsed).
class NumberTokens {
 public:
  explicit NumberTokens(std::string_view text) : split_(text) {}
  std::optional<NumberToken> next();
  static std::size_t count(std::string_view text);

 private:
  support::WsSplit split_;
};

// parse_f64 of the token; a joined token fails naming its sign and text together.
std::expected<double, ParseError> parse_number(const NumberToken& token);

// What a list does with the numbers left over after its last whole group.
struct Leftover {
  enum Kind : std::uint8_t {
    // The whole list fails, before any number is parsed, with InvalidNumber carrying the
    // text exactly as given and `reason`.
    Reject,
    // The leftover numbers are ignored without being parsed.
    Drop,
    // The whole list fails, before any number is parsed, with ExpectedValues: expected the
    // count of whole groups' numbers, found the count given.
    ExpectedValues,
  };
  Kind kind = Drop;
  // Reject only; must outlive the call (callers pass literals).
  std::string_view reason;

  static constexpr Leftover reject(std::string_view reason) { return {Reject, reason}; }
  static constexpr Leftover drop() { return {Drop, {}}; }
  static constexpr Leftover expected_values() { return {ExpectedValues, {}}; }
};

// Appends the numbers of `text`, two at a time and in the order written, to `out`. A number
// that does not parse fails with InvalidNumber naming it; pairs before it stay appended.
std::expected<void, ParseError> append_pairs(std::string_view text, Leftover leftover,
                                             std::vector<core::Pair>& out);

// Appends one point per two numbers of `text`, read as the point text "a b 0" with
// `parse_point3_with` in `format`: plan vertices at elevation 0.
//
// Every list takes what its points will hold from the read's budget before a number is parsed
// (take_records); `more_each` is taken for each point as well, by a caller that makes each
// point into a larger record.
std::expected<void, ParseError> append_points_2d(std::string_view text, Leftover leftover,
                                                 PointFormat format,
                                                 std::vector<core::Point3>& out,
                                                 std::uint64_t more_each = 0);

// Appends one point per three numbers of `text`, read with `parse_point3_with` in `format`.
std::expected<void, ParseError> append_points_3d(std::string_view text, Leftover leftover,
                                                 PointFormat format,
                                                 std::vector<core::Point3>& out,
                                                 std::uint64_t more_each = 0);

// The PntList2D children of the element whose local name is `container` (entered just after
// its start tag, consumed through its end tag), each appended with append_pairs; every other
// child is skipped. End of input gives UnexpectedEof naming `container`.
std::expected<void, ParseError> read_pair_lists(xml::Reader& reader, std::string_view container, Leftover leftover,
                                                std::vector<core::Pair>& out);

}  // namespace brelo::landxml
