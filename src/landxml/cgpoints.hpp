#pragma once
// Reader of one CgPoints group: its CgPoint children become CgPoint records appended to the
// document's single point list, each carrying the group's name.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/point.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Entered after the group's start tag; consumes through the end tag whose local name is
// CgPoints. `format` is the group's own pntFormat when it has one, else the root's.
// Nested groups are read too, each with its own name and pntFormat (else the enclosing
// group's); other elements are skipped whole.
std::expected<void, ParseError> parse_cgpoints(xml::Reader& reader, std::vector<core::CgPoint>& points,
                                               const std::optional<std::string>& group_name,
                                               PointFormat format);

// A self-closing CgPoint: id, name, code, desc and m; the point at the origin, no features,
// no symbol, no group.
std::expected<core::CgPoint, ParseError> empty_cg_point_from_attrs(const xml::Event& tag);

}  // namespace brelo::landxml
