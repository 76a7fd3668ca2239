#pragma once
// Reader of one Monuments element.
#include <expected>
#include <vector>

#include "core/point.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Entered after the Monuments start tag (whose attributes are not read); appends one Monument
// per Monument child, start or self-closing, through the end tag whose local name is
// Monuments. Positions are read in `format`, the root's point order.
std::expected<void, ParseError> parse_monuments(xml::Reader& reader, std::vector<core::Monument>& monuments,
                                                PointFormat format);

}  // namespace brelo::landxml
