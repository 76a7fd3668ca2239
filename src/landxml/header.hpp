#pragma once
// Readers of the document header: the root's attributes, units, coordinate system, project,
// application and grade models. All but parse_units read only the attributes of one tag;
// texts are stored as written (references resolved, nothing trimmed).
#include <expected>

#include "core/document.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// version (only when present), then date, time, language and readOnly, the last four
// replaced together once all lookups have succeeded.
std::expected<void, ParseError> parse_root_attrs(const xml::Event& tag, core::LandXmlDocument& document);

// Entered after the start tag of Units; applies every Metric or Imperial tag met before the
// end tag whose local name is Units, in document order. The attributes of Units are not read.
std::expected<void, ParseError> parse_units(xml::Reader& reader, core::Units& units);

// linearUnit and angularUnit change the units only when present; the four unit texts are
// replaced (absent gives absent).
std::expected<void, ParseError> fill_units_from_attrs(const xml::Event& tag, core::Units& units);

// Replaces all nine fields.
std::expected<void, ParseError> parse_coord_system(const xml::Event& tag, core::CoordinateSystem& system);

// Replaces name and desc.
std::expected<void, ParseError> parse_project(const xml::Event& tag, core::Project& project);

std::expected<core::Application, ParseError> application_from_attrs(const xml::Event& tag);

std::expected<core::GradeModel, ParseError> grade_model_from(const xml::Event& tag);

// The unit a linearUnit / angularUnit text names (exact, case-sensitive, untrimmed);
// anything unknown is Meter / Radians.
core::LinearUnit linear_unit_from_attr(std::string_view text);
core::AngularUnit angular_unit_from_attr(std::string_view text);

}  // namespace brelo::landxml
