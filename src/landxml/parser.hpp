#pragma once
// The LandXML document loop: checks the root, hands each child of the root to the reader of
// its element and, after the last event, converts every length of the document to metres.
// A file and the same bytes in memory give the same document.
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/budget.hpp"
#include "core/document.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Consumes `reader` to the end of input. End of input with the root still open is accepted
// when every child element is complete. What the readers build from the numbers of the text
// (points, faces, the segments of an IrregularLine, a grid's lattice) is taken from `budget`
// before it is made; a document past it is refused with the budget's message at the byte
// where it passed. The first form sizes the budget for the input's length as far as the reader
// knows it (core::resolved_limits); a workspace shares one among its sources.
std::expected<core::LandXmlDocument, ParseError> parse_land_xml(xml::Reader& reader);
std::expected<core::LandXmlDocument, ParseError> parse_land_xml(xml::Reader& reader, core::ExpansionBudget& budget);

// Streams the file through the reader's 8 KiB buffer; a file that cannot be opened gives Io.
std::expected<core::LandXmlDocument, ParseError> parse_land_xml_file(const std::filesystem::path& path);

// Reads a source held in memory (an embedded workspace source).
std::expected<core::LandXmlDocument, ParseError> parse_land_xml_bytes(std::string_view bytes);

}  // namespace brelo::landxml
