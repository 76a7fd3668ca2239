#pragma once
// Reader of a LandXML Survey element: the header with its purpose, persons, equipment,
// instrument setups with their backsights and observation groups with their reduced
// observations.
//
// Survey values are stored exactly as written: angles in the document's angular unit,
// distances, heights and points in its linear unit. The document's conversion to metres and
// its bounds leave them alone.
#include <expected>

#include "core/observation.hpp"
#include "core/survey.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// Entered after a Survey start tag (whose attributes are not read); consumes through the end
// tag whose local name is Survey. `format` is the root's point order.
std::expected<core::Survey, ParseError> parse_survey(xml::Reader& reader, PointFormat format);

// The thirteen attribute fields of a SurveyHeader tag; `purpose` absent.
std::expected<core::SurveyHeader, ParseError> survey_header_attrs(const xml::Event& tag);
std::expected<core::Person, ParseError> person_from(const xml::Event& tag);
std::expected<core::Equipment, ParseError> equipment_from(const xml::Event& tag);

// Entered after the start tag `tag` of the element; each consumes through the first end tag
// of its element's local name.
std::expected<core::InstrumentSetup, ParseError> parse_instrument_setup(xml::Reader& reader,
                                                                        const xml::Event& tag,
                                                                        PointFormat format);
std::expected<core::Backsight, ParseError> parse_backsight(xml::Reader& reader, const xml::Event& tag,
                                                           PointFormat format);
// A ReducedObservation's content is read by the group's own loop: an observation nested in
// another one is one more observation of the group.
std::expected<core::ObservationGroup, ParseError> parse_observation_group(xml::Reader& reader,
                                                                          const xml::Event& tag);

}  // namespace brelo::landxml
