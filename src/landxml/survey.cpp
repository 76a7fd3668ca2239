/*
 * Reads one Survey element into core::Survey. parse_survey walks its children, hands each known
 * one to a builder, and skips the rest whole with skip_to_end. Person, Equipment, BacksightCircle,
 * ReducedObservation and the SurveyHeader's fields are built from their tag's attributes alone.
 * InstrumentSetup, Backsight and ObservationGroup loop over their own children up to their end
 * tag. Every step goes through BRELO_TRY, so the first failing attribute, point text or early end
 * of input ends the whole Survey with that error.
 */
#include "landxml/survey.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "landxml/attrs.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

namespace {

using xml::EventKind;

// Replaces `slot` with the point of the element whose start tag `tag` was just read, unless
// its text is blank: field books often give only a pntRef and leave the element empty.
std::expected<void, ParseError> read_point_into(xml::Reader& reader, const xml::Event& tag, PointFormat format,
                                                std::optional<core::Point3>& slot) {
  const std::string text = BRELO_TRY(read_text(reader, tag.name()));
  // No value from parse_point3_opt leaves `slot` as it was, so of two InstrumentPoint elements in
  // one setup the later non-blank one wins.
  if (auto point = BRELO_TRY(parse_point3_opt(text, format))) slot = *point;
  return {};
}

// Both readings may be absent and then stay empty; only a value that attr_f64 rejects fails.
std::expected<core::BacksightCircle, ParseError> backsight_circle_from(const xml::Event& tag) {
  core::BacksightCircle circle;
  circle.horizontal_circle = BRELO_TRY(attr_f64(tag, "horizontalCircle"));
  circle.vertical_circle = BRELO_TRY(attr_f64(tag, "verticalCircle"));
  return circle;
}

// The observation comes from the start tag's attributes alone; nothing of the element's content is
// read here.
std::expected<core::ReducedObservation, ParseError> reduced_observation_from(const xml::Event& tag) {
  core::ReducedObservation observation;
  observation.name = BRELO_TRY(attr_str(tag, "name"));
  observation.desc = BRELO_TRY(attr_str(tag, "desc"));
  observation.target_setup_id = BRELO_TRY(attr_str(tag, "targetSetupID"));
  observation.target_point_ref = BRELO_TRY(attr_str(tag, "targetPointRef"));
  observation.azimuth = BRELO_TRY(attr_f64(tag, "azimuth"));
  observation.horiz_distance = BRELO_TRY(attr_f64(tag, "horizDistance"));
  observation.zenith_angle = BRELO_TRY(attr_f64(tag, "zenithAngle"));
  observation.slope_distance = BRELO_TRY(attr_f64(tag, "slopeDistance"));
  observation.target_height = BRELO_TRY(attr_f64(tag, "targetHeight"));
  return observation;
}

// The body of a SurveyHeader written with a start tag: only its PurposeOfSurvey children count.
std::expected<void, ParseError> parse_survey_header_body(xml::Reader& reader, core::SurveyHeader& header) {
  return read_items(reader, "SurveyHeader", "PurposeOfSurvey",
                    [&](const xml::Event& tag) -> std::expected<void, ParseError> {
                      const std::string text = BRELO_TRY(read_text(reader, tag.name()));
                      // A blank purpose does not erase an earlier one of the same header.
                      const std::string_view trimmed = support::trim_ws(text);
                      if (!trimmed.empty()) header.purpose = std::string(trimmed);
                      return {};
                    });
}

}  // namespace

// Loops until the Survey end tag. Start tags and self-closing tags are handled apart, since only a
// start tag has content that must be read or skipped.
std::expected<core::Survey, ParseError> parse_survey(xml::Reader& reader, PointFormat format) {
  core::Survey survey;
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "SurveyHeader") {
          // The header's attributes are read before its body. Any later SurveyHeader replaces the
          // whole earlier one, its purpose included.
          core::SurveyHeader header = BRELO_TRY(survey_header_attrs(ev));
          BRELO_TRY(parse_survey_header_body(reader, header));
          survey.header = std::move(header);
        } else if (local == "Person") {
          // Person and Equipment carry only attributes. Once the record is appended, their content
          // is skipped so the next event read belongs to this level again.
          BRELO_TRY(append_record(survey.persons, [&] { return person_from(ev); }));
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else if (local == "Equipment") {
          BRELO_TRY(append_record(survey.equipment, [&] { return equipment_from(ev); }));
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else if (local == "InstrumentSetup") {
          // InstrumentSetup and ObservationGroup are read through their own end tags, so no skip
          // follows them.
          BRELO_TRY(append_record(survey.instrument_setups, [&] { return parse_instrument_setup(reader, ev, format); }));
        } else if (local == "ObservationGroup") {
          BRELO_TRY(append_record(survey.observation_groups, [&] { return parse_observation_group(reader, ev); }));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      // Only the three attribute-only kinds have a self-closing form here. A self-closing
      // InstrumentSetup, ObservationGroup or any other element adds nothing.
      case EventKind::Empty: {
        const std::string_view local = ev.local_name();
        if (local == "SurveyHeader") {
          survey.header = BRELO_TRY(survey_header_attrs(ev));
        } else if (local == "Person") {
          BRELO_TRY(append_record(survey.persons, [&] { return person_from(ev); }));
        } else if (local == "Equipment") {
          BRELO_TRY(append_record(survey.equipment, [&] { return equipment_from(ev); }));
        }
        break;
      }
      case EventKind::End:
        // Only the Survey end tag stops the loop; end tags of nested elements left unconsumed pass
        // by.
        if (ev.local_name() == "Survey") return survey;
        break;
      case EventKind::Eof:
        return unexpected_eof("Survey");
      default:
        break;
    }
  }
}

// Used by both the self-closing and the start-tag form of SurveyHeader. Each field is one
// attribute, and an absent attribute leaves it empty.
std::expected<core::SurveyHeader, ParseError> survey_header_attrs(const xml::Event& tag) {
  core::SurveyHeader header;
  header.name = BRELO_TRY(attr_str(tag, "name"));
  header.desc = BRELO_TRY(attr_str(tag, "desc"));
  header.job_number = BRELO_TRY(attr_str(tag, "jobNumber"));
  header.surveyor_firm = BRELO_TRY(attr_str(tag, "surveyorFirm"));
  header.surveyor_reference = BRELO_TRY(attr_str(tag, "surveyorReference"));
  header.survey_format = BRELO_TRY(attr_str(tag, "surveyFormat"));
  header.survey_tool = BRELO_TRY(attr_str(tag, "surveyTool"));
  header.crew_chief = BRELO_TRY(attr_str(tag, "crewChief"));
  header.survey_class = BRELO_TRY(attr_str(tag, "class"));
  header.precision = BRELO_TRY(attr_str(tag, "precision"));
  header.county = BRELO_TRY(attr_str(tag, "county"));
  header.country = BRELO_TRY(attr_str(tag, "country"));
  header.state = BRELO_TRY(attr_str(tag, "state"));
  return header;
}

std::expected<core::Person, ParseError> person_from(const xml::Event& tag) {
  core::Person person;
  person.id = BRELO_TRY(attr_str(tag, "id"));
  person.name = BRELO_TRY(attr_str(tag, "name"));
  person.desc = BRELO_TRY(attr_str(tag, "desc"));
  person.role = BRELO_TRY(attr_str(tag, "role"));
  person.company = BRELO_TRY(attr_str(tag, "company"));
  return person;
}

std::expected<core::Equipment, ParseError> equipment_from(const xml::Event& tag) {
  core::Equipment equipment;
  equipment.name = BRELO_TRY(attr_str(tag, "name"));
  equipment.desc = BRELO_TRY(attr_str(tag, "desc"));
  equipment.equipment_type = BRELO_TRY(attr_str(tag, "equipmentType"));
  equipment.manufacturer = BRELO_TRY(attr_str(tag, "manufacturer"));
  equipment.model = BRELO_TRY(attr_str(tag, "model"));
  equipment.serial_number = BRELO_TRY(attr_str(tag, "serialNumber"));
  return equipment;
}

// Attributes come first from the start tag; then children are read until the InstrumentSetup end
// tag.
std::expected<core::InstrumentSetup, ParseError> parse_instrument_setup(xml::Reader& reader, const xml::Event& tag,
                                                                        PointFormat format) {
  core::InstrumentSetup setup;
  setup.id = BRELO_TRY(attr_str(tag, "id"));
  setup.station_name = BRELO_TRY(attr_str(tag, "stationName"));
  setup.orientation_azimuth = BRELO_TRY(attr_f64(tag, "orientationAzimuth"));
  setup.instrument_height = BRELO_TRY(attr_f64(tag, "instrumentHeight"));
  setup.instrument_point_ref = BRELO_TRY(attr_str(tag, "instrumentPointRef"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "Backsight") {
          // Each Backsight is appended in document order; parse_backsight reads up to its own end
          // tag.
          BRELO_TRY(append_record(setup.backsights, [&] { return parse_backsight(reader, ev, format); }));
        } else if (local == "InstrumentPoint") {
          BRELO_TRY(read_point_into(reader, ev, format, setup.instrument_point));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::End:
        if (ev.local_name() == "InstrumentSetup") return setup;
        break;
      case EventKind::Eof:
        return unexpected_eof("InstrumentSetup");
      // A self-closing child, Backsight or InstrumentPoint included, lands here and adds nothing
      // to the setup.
      default:
        break;
    }
  }
}

std::expected<core::Backsight, ParseError> parse_backsight(xml::Reader& reader, const xml::Event& tag,
                                                           PointFormat format) {
  core::Backsight backsight;
  backsight.setup_id = BRELO_TRY(attr_str(tag, "setupID"));
  backsight.backsight_point_ref = BRELO_TRY(attr_str(tag, "backsightPointRef"));
  backsight.orientation_azimuth = BRELO_TRY(attr_f64(tag, "orientationAzimuth"));
  backsight.orientation_correction = BRELO_TRY(attr_f64(tag, "orientationCorrection"));
  while (true) {
    const xml::Event ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case EventKind::Start: {
        const std::string_view local = ev.local_name();
        if (local == "BacksightCircle") {
          // Each circle replaces the earlier one whole, readings it lacks included.
          backsight.circle = BRELO_TRY(backsight_circle_from(ev));
          // The circle's readings are all attributes. Its content is skipped so that the loop
          // continues at the Backsight level.
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else if (local == "BacksightPoint") {
          BRELO_TRY(read_point_into(reader, ev, format, backsight.backsight_point));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case EventKind::Empty:
        // The self-closing circle replaces the earlier one the same way; any other self-closing
        // child is ignored.
        if (ev.local_name() == "BacksightCircle") backsight.circle = BRELO_TRY(backsight_circle_from(ev));
        break;
      case EventKind::End:
        // Nested end tags, such as those of a BacksightPoint already read through, do not match
        // and the loop goes on.
        if (ev.local_name() == "Backsight") return backsight;
        break;
      case EventKind::Eof:
        return unexpected_eof("Backsight");
      default:
        break;
    }
  }
}

std::expected<core::ObservationGroup, ParseError> parse_observation_group(xml::Reader& reader,
                                                                          const xml::Event& tag) {
  core::ObservationGroup group;
  group.id = BRELO_TRY(attr_str(tag, "id"));
  group.setup_id = BRELO_TRY(attr_str(tag, "setupID"));
  group.desc = BRELO_TRY(attr_str(tag, "desc"));
  // The group's own attributes are read first. Then each ReducedObservation child becomes one
  // entry of reduced_observations, built by reduced_observation_from.
  BRELO_TRY(read_tag_records(reader, "ObservationGroup", "ReducedObservation", group.reduced_observations,
                             reduced_observation_from));
  return group;
}

}  // namespace brelo::landxml
