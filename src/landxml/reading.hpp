#pragma once
// The conventions every LandXML element reader follows: attributes by local name, numbers,
// point texts in the document's point order, element text and skipping a subtree.
//
// A reader is entered just after its start tag and consumes through its end tag:
//   while (true) {
//     auto ev = BRELO_TRY(xml::next_event(reader));   // reader errors become ParseError::Xml
//     switch (ev.kind) {
//       case xml::EventKind::Start:
//         if (ev.local_name() == "P") { auto text = BRELO_TRY(read_text(reader, ev.name())); ... }
//         else BRELO_TRY(skip_to_end(reader, ev.name()));
//         break;
//       case xml::EventKind::End: if (ev.local_name() == "Pnts") return {}; break;
//       case xml::EventKind::Eof: return std::unexpected(ParseError::UnexpectedEof{"Pnts"});
//       default: break;
//     }
//   }
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/boxed.hpp"
#include "core/geometry.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"
#include "xml/text.hpp"

namespace brelo::landxml {

// The order of the numbers in a point text: by default northing, easting, elevation; in the
// xyz order the first two are exchanged (easting, northing, elevation).
struct PointFormat {
  enum Order : std::uint8_t { Default, Xyz };
  Order order = Default;

  constexpr PointFormat() = default;
  constexpr PointFormat(Order o) : order(o) {}  // NOLINT: `PointFormat f = PointFormat::Xyz;`

  // Trimmed and ASCII-lower-cased, exactly "xyz" gives Xyz; anything else the default.
  static PointFormat from_attr(std::string_view text);

  friend bool operator==(PointFormat, PointFormat) = default;
};

// The value of the first attribute of `tag` (a Start or Empty event) whose local name is
// `local_name`, references resolved; none when there is no such attribute. Finds it as a walk
// from the first attribute stopping at the match would (xml::find_attribute). Errors: Attr for
// a malformed or repeated attribute met on the way; Xml at byte 0 for a value that cannot be
// decoded.
std::expected<std::optional<std::string>, ParseError> attr_str(const xml::Event& tag,
                                                                std::string_view local_name);

// The attributes named `names` of `tag`, looked up in one walk of its attribute list, with the
// outcome of calling attr_str for each name in turn: `take(i, value)` is called in the order
// of `names` with the value of the first attribute whose local name is names[i] (a view,
// references resolved, valid during the call) or none, until one fails. A malformed or
// repeated attribute met on the way fails at the first name that was not found before it.
// `take` returns std::expected<void, ParseError>.
template <std::size_t N, class Take>
std::expected<void, ParseError> read_attrs(const xml::Event& tag, const std::array<std::string_view, N>& names,
                                           Take&& take);

// A decimal float after trimming Unicode white space (sign, digits with an optional point,
// optional exponent; or inf, infinity, nan in any case). Out-of-range magnitudes give an
// infinity or zero. InvalidNumber keeps `text` untrimmed.
std::expected<double, ParseError> parse_f64(std::string_view text);

// None for none and for an unsigned inf / infinity (any case); else parse_f64 of the trimmed
// text, whose failure names the trimmed text. A present but blank text is an error.
std::expected<std::optional<double>, ParseError> parse_f64_opt(const std::optional<std::string>& text);

// An optional `+` and decimal digits after trimming; no `-` ever. Errors name the text untrimmed.
std::expected<std::optional<std::uint32_t>, ParseError> parse_u32_opt(const std::optional<std::string>& text);
std::expected<std::optional<std::uint64_t>, ParseError> parse_usize_opt(const std::optional<std::string>& text);
// parse_u32_opt of a present text.
std::expected<std::uint32_t, ParseError> parse_u32(std::string_view text);

// Two or three numbers separated by Unicode white space. Real files write plan points as
// "northing easting", so two numbers give an elevation of 0. Any other count fails with
// ExpectedValues (expected 3) before a number is parsed.
std::expected<core::Point3, ParseError> parse_point3_with(std::string_view text, PointFormat format);

// parse_point3_with, or none for a text that is blank after trimming: writers leave a point
// element empty (or give only a pntRef) when they have no coordinates, and such an element
// counts as if it were not there instead of failing the document.
std::expected<std::optional<core::Point3>, ParseError> parse_point3_opt(std::string_view text, PointFormat format);

// The text of the element whose start tag (raw name `raw_name`) was just read: character data
// (decoded, line ends normalised, references resolved) and CDATA content, joined with nothing
// between them, through the first end tag named `raw_name`. `raw_name` may point into the
// reader's buffer. End of input gives UnexpectedEof naming `raw_name`.
std::expected<std::string, ParseError> read_text(xml::Reader& reader, std::string_view raw_name);
// read_text into `out`, which is cleared first, so that a loop over many small elements (the
// points and faces of a surface) reuses one buffer instead of allocating a text for each.
std::expected<void, ParseError> read_text_into(xml::Reader& reader, std::string_view raw_name, std::string& out);

// Discards events through the end tag that closes the element whose start tag (raw name
// `raw_name`) was just read, counting nested elements of the same raw name. `raw_name` may
// point into the reader's buffer. End of input gives UnexpectedEof naming `raw_name`.
std::expected<void, ParseError> skip_to_end(xml::Reader& reader, std::string_view raw_name);

// Takes what `count` records of `each` bytes will hold, and `work_each` steps for each that the
// reader makes rather than reads, from the budget of the read running on this thread
// (parse_land_xml's), before they are made. Past the budget the read fails, and parse_land_xml
// refuses the document with the budget's message; outside a read nothing is refused.
std::expected<void, ParseError> take_records(std::uint64_t count, std::uint64_t each, std::uint64_t work_each = 0);

// take_records for one record of `Record` that the document is about to keep, made per element
// whatever its numbers: its own size and `owned`, the bytes it keeps beside it (not its texts,
// which are no longer than the text they are copied from).
template <class Record>
std::expected<void, ParseError> take_record(std::uint64_t owned = 0) {
  return take_records(1, sizeof(Record) + owned);
}

// A record kept behind a pointer takes its size when its box is first filled; a later element
// of the same kind replaces it in place.
template <class T>
std::expected<void, ParseError> take_box(const core::Boxed<T>& box) {
  if (box) return {};
  return take_record<T>();
}

template <std::size_t N, class Take>
std::expected<void, ParseError> read_attrs(const xml::Event& tag, const std::array<std::string_view, N>& names,
                                           Take&& take) {
  std::array<std::optional<xml::Attribute>, N> found;
  std::optional<xml::Error> walk_error;
  std::size_t missing = N;
  auto attrs = tag.attributes();
  while (missing > 0) {
    auto attr = attrs.next();
    if (!attr) {
      walk_error = std::move(attr).error();
      break;
    }
    if (!*attr) break;
    const std::string_view local = (*attr)->local_name();
    for (std::size_t i = 0; i < N; ++i) {
      if (!found[i] && names[i] == local) {
        found[i] = **attr;
        --missing;
        break;
      }
    }
  }
  std::string scratch;
  for (std::size_t i = 0; i < N; ++i) {
    if (found[i]) {
      auto value = xml::decode_value_view(*found[i], scratch);
      if (!value) return std::unexpected(ParseError(std::move(value).error()));
      if (auto r = take(i, std::optional<std::string_view>(*value)); !r) return r;
    } else if (walk_error) {
      return std::unexpected(ParseError(std::move(*walk_error)));
    } else if (auto r = take(i, std::optional<std::string_view>()); !r) {
      return r;
    }
  }
  return {};
}

}  // namespace brelo::landxml
