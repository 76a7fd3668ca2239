#pragma once
// Readers of a surface's SourceData: boundaries, breaklines, contours, watersheds and penalty
// definitions. Their point lists are PntList3D texts.
#include <expected>
#include <string_view>
#include <vector>

#include "core/surface.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Entered after the SourceData start tag (its attributes are not read).
std::expected<void, ParseError> parse_source_data(xml::Reader& reader, core::Surface& surface, PointFormat format);

std::expected<void, ParseError> parse_boundaries(xml::Reader& reader, std::vector<core::SurfaceBoundary>& boundaries,
                                                 PointFormat format);
std::expected<void, ParseError> parse_breaklines(xml::Reader& reader, std::vector<core::Breakline>& breaklines,
                                                 PointFormat format);
// A contour without any point is not recorded.
std::expected<void, ParseError> parse_contours(xml::Reader& reader, std::vector<core::Contour>& contours,
                                               PointFormat format);
std::expected<void, ParseError> parse_watersheds(xml::Reader& reader, std::vector<core::Watershed>& watersheds,
                                                 PointFormat format);
// A PenaltyDefinition's content is read by the same loop, so a nested one is one more record.
std::expected<void, ParseError> parse_penalty_definitions(xml::Reader& reader,
                                                          std::vector<core::PenaltyDefinition>& definitions);

// The points of every PntList3D child of the element whose start tag (raw name `raw_name`)
// was just read, through the end tag of that same raw name. Point lists nested deeper are
// not read.
std::expected<std::vector<core::Point3>, ParseError> read_pnt_list(xml::Reader& reader, std::string_view raw_name,
                                                                   PointFormat format);

// "island", "hide", "show", "void", "texture" exactly; anything else Outer.
core::BoundaryKind boundary_kind_from_attr(std::string_view text);

}  // namespace brelo::landxml
