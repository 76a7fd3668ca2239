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
#include <string_view>
#include <vector>

#include "core/geometry.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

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
std::expected<void, ParseError> append_points_2d(std::string_view text, Leftover leftover,
                                                 PointFormat format,
                                                 std::vector<core::Point3>& out);

// Appends one point per three numbers of `text`, read with `parse_point3_with` in `format`.
std::expected<void, ParseError> append_points_3d(std::string_view text, Leftover leftover,
                                                 PointFormat format,
                                                 std::vector<core::Point3>& out);

// The PntList2D children of the element whose local name is `container` (entered just after
// its start tag, consumed through its end tag), each appended with append_pairs; every other
// child is skipped. End of input gives UnexpectedEof naming `container`.
std::expected<void, ParseError> read_pair_lists(xml::Reader& reader, std::string_view container, Leftover leftover,
                                                std::vector<core::Pair>& out);

}  // namespace brelo::landxml
