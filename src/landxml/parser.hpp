#pragma once
// The LandXML document loop: checks the root, hands each child of the root to the reader of
// its element and, after the last event, converts every length of the document to metres.
// A file and the same bytes in memory give the same document.
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/document.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Consumes `reader` to the end of input. End of input with the root still open is accepted
// when every child element is complete.
std::expected<core::LandXmlDocument, ParseError> parse_land_xml(xml::Reader& reader);

// Streams the file through the reader's 8 KiB buffer; a file that cannot be opened gives Io.
std::expected<core::LandXmlDocument, ParseError> parse_land_xml_file(const std::filesystem::path& path);

// Reads a source held in memory (an embedded workspace source).
std::expected<core::LandXmlDocument, ParseError> parse_land_xml_bytes(std::string_view bytes);

}  // namespace brelo::landxml
