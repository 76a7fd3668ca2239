#include "landxml/header.hpp"

#include <string_view>

#include "landxml/attrs.hpp"
#include "landxml/reading.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

core::LinearUnit linear_unit_from_attr(std::string_view text) {
  using core::LinearUnit;
  if (text == "foot") return LinearUnit::Foot;
  if (text == "USSurveyFoot" || text == "usSurveyFoot") return LinearUnit::UsSurveyFoot;
  if (text == "kilometer") return LinearUnit::Kilometer;
  if (text == "mile") return LinearUnit::Mile;
  if (text == "internationalFoot" || text == "InternationalFoot") return LinearUnit::InternationalFoot;
  if (text == "millimeter") return LinearUnit::Millimeter;
  if (text == "centimeter") return LinearUnit::Centimeter;
  if (text == "inch") return LinearUnit::Inch;
  // Any other text, misspellings included, has always been read as metres and files rely on it.
  return LinearUnit::Meter;
}

core::AngularUnit angular_unit_from_attr(std::string_view text) {
  using core::AngularUnit;
  if (text == "grads") return AngularUnit::Grads;
  if (text == "decimalDegrees" || text == "decimal degrees") return AngularUnit::DecimalDegrees;
  if (text == "degreesMinutesSeconds" || text == "degrees minutes seconds") {
    return AngularUnit::DegreesMinutesSeconds;
  }
  return AngularUnit::Radians;
}

std::expected<void, ParseError> parse_root_attrs(const xml::Event& tag, core::LandXmlDocument& document) {
  if (auto version = BRELO_TRY(attr_str(tag, "version"))) {
    document.version = core::land_xml_version_from_attr(*version);
  }
  core::DocumentMeta meta;
  meta.date = BRELO_TRY(attr_str(tag, "date"));
  meta.time = BRELO_TRY(attr_str(tag, "time"));
  meta.language = BRELO_TRY(attr_str(tag, "language"));
  meta.read_only = BRELO_TRY(attr_str(tag, "readOnly"));
  document.meta = std::move(meta);
  return {};
}

std::expected<void, ParseError> parse_units(xml::Reader& reader, core::Units& units) {
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
      case xml::EventKind::Empty: {
        // Nested elements of other names are walked through, not skipped: a Metric inside
        // them still counts.
        const auto local = ev.local_name();
        if (local == "Metric" || local == "Imperial") BRELO_TRY(fill_units_from_attrs(ev, units));
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "Units") return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"Units"});
      default:
        break;
    }
  }
}

std::expected<void, ParseError> fill_units_from_attrs(const xml::Event& tag, core::Units& units) {
  if (auto linear = BRELO_TRY(attr_str(tag, "linearUnit"))) {
    units.linear_unit = linear_unit_from_attr(*linear);
  }
  if (auto angular = BRELO_TRY(attr_str(tag, "angularUnit"))) {
    units.angular_unit = angular_unit_from_attr(*angular);
  }
  units.area_unit = BRELO_TRY(attr_str(tag, "areaUnit"));
  units.volume_unit = BRELO_TRY(attr_str(tag, "volumeUnit"));
  units.temperature_unit = BRELO_TRY(attr_str(tag, "temperatureUnit"));
  units.pressure_unit = BRELO_TRY(attr_str(tag, "pressureUnit"));
  return {};
}

std::expected<void, ParseError> parse_coord_system(const xml::Event& tag, core::CoordinateSystem& system) {
  system.name = BRELO_TRY(attr_str(tag, "name"));
  system.desc = BRELO_TRY(attr_str(tag, "desc"));
  system.epsg_code = BRELO_TRY(attr_u32(tag, "epsgCode"));
  system.datum = BRELO_TRY(attr_str(tag, "datum"));
  system.horizontal_datum = BRELO_TRY(attr_str(tag, "horizontalDatum"));
  system.vertical_datum = BRELO_TRY(attr_str(tag, "verticalDatum"));
  system.ellipsoid_name = BRELO_TRY(attr_str(tag, "ellipsoidName"));
  system.horizontal_coordinate_system_name = BRELO_TRY(attr_str(tag, "horizontalCoordinateSystemName"));
  system.ogc_wkt_code = BRELO_TRY(attr_str(tag, "ogcWktCode"));
  return {};
}

std::expected<void, ParseError> parse_project(const xml::Event& tag, core::Project& project) {
  project.name = BRELO_TRY(attr_str(tag, "name"));
  project.desc = BRELO_TRY(attr_str(tag, "desc"));
  return {};
}

std::expected<core::Application, ParseError> application_from_attrs(const xml::Event& tag) {
  core::Application app;
  app.name = BRELO_TRY(attr_str(tag, "name"));
  app.desc = BRELO_TRY(attr_str(tag, "desc"));
  app.manufacturer = BRELO_TRY(attr_str(tag, "manufacturer"));
  app.version = BRELO_TRY(attr_str(tag, "version"));
  app.manufacturer_url = BRELO_TRY(attr_str(tag, "manufacturerURL"));
  app.time_stamp = BRELO_TRY(attr_str(tag, "timeStamp"));
  return app;
}

std::expected<core::GradeModel, ParseError> grade_model_from(const xml::Event& tag) {
  core::GradeModel model;
  model.name = BRELO_TRY(attr_or_empty(tag, "name"));
  model.desc = BRELO_TRY(attr_str(tag, "desc"));
  model.existing_surface_ref = BRELO_TRY(attr_str(tag, "existingSurfaceRef"));
  model.proposed_surface_ref = BRELO_TRY(attr_str(tag, "proposedSurfaceRef"));
  model.cut_volume = BRELO_TRY(attr_f64(tag, "cutVolume"));
  model.fill_volume = BRELO_TRY(attr_f64(tag, "fillVolume"));
  return model;
}

}  // namespace brelo::landxml
