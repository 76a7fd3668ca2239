#pragma once
// Readers of LandXML roadways: the Roadways container, each Roadway's attributes, cant
// bands, surfaces and chainage reference, and the number lists of its bands and
// cross-section templates.
//
// Every reader is entered just after the start tag of its element and consumes through that
// element's end tag. Roadways hold no point texts, so no point order applies.
#include <expected>
#include <vector>

#include "core/roadway.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Appends one Roadway per Roadway child of a Roadways element, each when its end tag has
// been read.
std::expected<void, ParseError> parse_roadways(xml::Reader& reader,
                                               std::vector<core::Roadway>& out);

// Attribute-only records; they read no events.
std::expected<core::CantBand, ParseError> cant_band_from(const xml::Event& tag);
std::expected<core::ChainageReference, ParseError> chainage_reference_from(const xml::Event& tag);

// A RoadwayBand whose start tag `tag` was just read. An unpaired last number of a PntList2D
// is ignored.
std::expected<core::RoadwayBand, ParseError> parse_roadway_band(xml::Reader& reader,
                                                                const xml::Event& tag);

// A CrossSectTmplt whose start tag `tag` was just read, with its DesignCrossSectSurf
// children. An odd count of numbers in a PntList2D fails the read.
std::expected<core::CrossSectionTemplate, ParseError> parse_cross_sect_tmplt(
    xml::Reader& reader, const xml::Event& tag);

}  // namespace brelo::landxml
