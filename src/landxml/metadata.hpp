#pragma once
// Readers of the metadata elements that points and parcels carry: Feature and
// IdentifiedFeature with their Property children, LocationAddress, Title and DataPointSymbol.
// The start form is read through its end tag; the self-closing form by a builder from the
// attributes alone.
#include <expected>
#include <string_view>
#include <vector>

#include "core/metadata.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// name, desc, code, source, then the body through the end tag whose local name is "Feature".
std::expected<core::Feature, ParseError> parse_feature(xml::Reader& reader, const xml::Event& start);
// The same record, the body ending at "IdentifiedFeature".
std::expected<core::Feature, ParseError> parse_identified_feature(xml::Reader& reader,
                                                                  const xml::Event& start);

// Appends a Property for every Property tag (start or self-closing) of the body until the end
// tag whose local name is `tag`. A Property's own content is read by the same loop, so a
// Property nested in a Property counts too; any other element is skipped whole.
std::expected<void, ParseError> read_properties_body(xml::Reader& reader, std::string_view tag,
                                                     std::vector<core::Property>& properties);

// The eight attributes; the body is skipped unread.
std::expected<core::LocationAddress, ParseError> parse_location_address(xml::Reader& reader,
                                                                        const xml::Event& start);

// Discards events through the end tag that closes an element of local name `tag`, counting
// nested elements of that local name whatever their prefix.
std::expected<void, ParseError> skip_to_end_by_tag(xml::Reader& reader, std::string_view tag);

std::expected<core::Feature, ParseError> empty_feature(const xml::Event& tag);
std::expected<core::Feature, ParseError> empty_identified_feature(const xml::Event& tag);
std::expected<core::LocationAddress, ParseError> empty_location_address(const xml::Event& tag);
std::expected<core::Title, ParseError> empty_title(const xml::Event& tag);

// Attributes only, whichever form the element has; the caller skips a start form's body.
std::expected<core::DataPointSymbol, ParseError> parse_data_point_symbol(const xml::Event& tag);

}  // namespace brelo::landxml
