#include "landxml/parser.hpp"

#include <cfenv>
#include <optional>
#include <string>

#include "core/units.hpp"
#include "landxml/alignments.hpp"
#include "landxml/cgpoints.hpp"
#include "landxml/feature_dict.hpp"
#include "landxml/header.hpp"
#include "landxml/monuments.hpp"
#include "landxml/parcels.hpp"
#include "landxml/pipes.hpp"
#include "landxml/plan_features.hpp"
#include "landxml/roadways.hpp"
#include "landxml/reading.hpp"
#include "landxml/signature.hpp"
#include "landxml/surfaces.hpp"
#include "landxml/survey.hpp"
#include "landxml/tables.hpp"
#include "landxml/top_level_extras.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"

namespace brelo::landxml {

namespace {

// ---------------------------------------------------------------------------------------
// Readers of alignments, roadways, pipe networks, parcels and survey.
//
// This is the one place where those readers plug into the document loop. Each is entered
// just after its container's start tag and consumes through that container's end tag:
//   Alignments            parse_alignments(reader, document.alignments, format)
//   Roadways              parse_roadways(reader, document.roadways)
//   Survey                document.survey = parse_survey(reader, format)
//   Parcels               parse_parcels(reader, document.parcels, format)
//   PipeNetworks          parse_pipe_networks(reader, document.pipe_networks, format)
//   PressurePipeNetworks  parse_pressure_pipe_networks(reader, document.pressure_pipe_networks, format)
// Gives true when `tag` was one of them.
// ---------------------------------------------------------------------------------------
std::expected<bool, ParseError> read_later_container(xml::Reader& reader, const xml::Event& tag,
                                                     core::LandXmlDocument& document, PointFormat format) {
  const auto local = tag.local_name();
  if (local == "Alignments") {
    BRELO_TRY(parse_alignments(reader, document.alignments, format));
    return true;
  }
  if (local == "Roadways") {
    BRELO_TRY(parse_roadways(reader, document.roadways));
    return true;
  }
  if (local == "Survey") {
    // The last Survey element wins; nothing of an earlier one remains.
    document.survey = BRELO_TRY(parse_survey(reader, format));
    return true;
  }
  if (local == "Parcels") {
    BRELO_TRY(parse_parcels(reader, document.parcels, format));
    return true;
  }
  if (local == "PipeNetworks") {
    BRELO_TRY(parse_pipe_networks(reader, document.pipe_networks, format));
    return true;
  }
  if (local == "PressurePipeNetworks") {
    BRELO_TRY(parse_pressure_pipe_networks(reader, document.pressure_pipe_networks, format));
    return true;
  }
  return false;
}

// A start tag among the root's children.
std::expected<void, ParseError> dispatch_start(xml::Reader& reader, const xml::Event& tag,
                                               core::LandXmlDocument& document, PointFormat format) {
  const auto local = tag.local_name();
  if (local == "Units") return parse_units(reader, document.units);
  if (local == "CoordinateSystem") {
    BRELO_TRY(parse_coord_system(tag, document.coordinate_system));
    return skip_to_end(reader, tag.name());
  }
  if (local == "Project") {
    BRELO_TRY(parse_project(tag, document.project));
    return skip_to_end(reader, tag.name());
  }
  if (local == "Application") {
    document.application = BRELO_TRY(application_from_attrs(tag));
    return skip_to_end(reader, tag.name());
  }
  if (local == "GradeModel") {
    BRELO_TRY(append_record(document.grade_models, [&] { return grade_model_from(tag); }));
    return skip_to_end(reader, tag.name());
  }
  if (local == "CgPoints") {
    const auto group = BRELO_TRY(attr_str(tag, "name"));
    const auto own = BRELO_TRY(attr_str(tag, "pntFormat"));
    return parse_cgpoints(reader, document.cg_points, group, own ? PointFormat::from_attr(*own) : format);
  }
  if (local == "Surfaces") return parse_surfaces(reader, document.surfaces, format);
  if (local == "Monuments") return parse_monuments(reader, document.monuments, format);
  if (local == "PlanFeatures") return parse_plan_features(reader, document.plan_features, format);
  if (local == "FeatureDictionary") {
    document.feature_dictionary = BRELO_TRY(parse_feature_dictionary(reader, tag));
    return {};
  }
  if (local == "Volumes") return parse_volumes(reader, document.volumes);
  if (local == "Channels") return parse_channels(reader, document.channels, format);
  if (local == "Amendments") return parse_amendments(reader, document.amendments);
  if (local == "Signature") {
    document.signature = BRELO_TRY(capture_signature(reader, tag));
    return {};
  }
  if (local == "SymbolTable") return parse_symbol_table(reader, document.symbols);
  if (local == "MaterialTable") return parse_material_table(reader, document.materials);
  if (local == "TextureImageTable") return parse_texture_image_table(reader, document.texture_images);
  if (BRELO_TRY(read_later_container(reader, tag, document, format))) return {};
  return skip_to_end(reader, tag.name());
}

// A self-closing tag among the root's children.
std::expected<void, ParseError> dispatch_empty(const xml::Event& tag, core::LandXmlDocument& document) {
  const auto local = tag.local_name();
  if (local == "Project") return parse_project(tag, document.project);
  if (local == "CgPoints") {
    if (auto name = BRELO_TRY(attr_str(tag, "name"))) {
      BRELO_TRY(take_record<std::string>());
      document.empty_cg_point_groups.push_back(std::move(*name));
    }
    return {};
  }
  if (local == "GradeModel") return append_record(document.grade_models, [&] { return grade_model_from(tag); });
  if (local == "Application") {
    document.application = BRELO_TRY(application_from_attrs(tag));
    return {};
  }
  if (local == "CoordinateSystem") return parse_coord_system(tag, document.coordinate_system);
  return {};
}

// The document loop itself, drawing from the budget of the read running on this thread.
std::expected<core::LandXmlDocument, ParseError> read_document(xml::Reader& reader);

}  // namespace

std::expected<core::LandXmlDocument, ParseError> parse_land_xml(xml::Reader& reader) {
  core::ExpansionBudget budget(core::resolved_limits({}, reader.position() + reader.remaining_hint()));
  return parse_land_xml(reader, budget);
}

std::expected<core::LandXmlDocument, ParseError> parse_land_xml(xml::Reader& reader, core::ExpansionBudget& budget) {
  const core::BudgetScope scope(budget);
  auto document = read_document(reader);
  // A document past its budget is refused with the budget's words, wherever the reader was,
  // even where a reader let the failed take go by.
  if (budget.passed()) return std::unexpected(ParseError::Xml{reader.position(), budget.message()});
  return document;
}

namespace {

std::expected<core::LandXmlDocument, ParseError> read_document(xml::Reader& reader) {
  core::LandXmlDocument document;
  bool root_seen = false;
  PointFormat format;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "LandXML") {
          // A second LandXML start tag re-reads the root's attributes; its children are
          // dispatched like those of the first.
          BRELO_TRY(parse_root_attrs(ev, document));
          if (auto own = BRELO_TRY(attr_str(ev, "pntFormat"))) format = PointFormat::from_attr(*own);
          root_seen = true;
        } else if (!root_seen) {
          return std::unexpected(ParseError::UnexpectedRoot{support::lossy_utf8(ev.local_name())});
        } else {
          BRELO_TRY(dispatch_start(reader, ev, document, format));
        }
        break;
      case xml::EventKind::Empty:
        if (ev.local_name() == "LandXML") {
          BRELO_TRY(parse_root_attrs(ev, document));
          root_seen = true;
        } else if (root_seen) {
          BRELO_TRY(dispatch_empty(ev, document));
        }
        break;
      case xml::EventKind::Eof: {
        if (!root_seen) return std::unexpected(ParseError::UnexpectedRoot{"none"});
        // Kilometres and miles grow when turned into metres: a length near the top of the range
        // of numbers would become infinite there and spoil every box and total. Only a finite
        // product that overflows raises the flag; values the file itself gave as infinite do not.
        std::feclearexcept(FE_OVERFLOW);
        core::scale_linear_in_place(document, core::metres_per_unit(document.units.linear_unit));
        if (std::fetestexcept(FE_OVERFLOW)) {
          const std::string unit(core::unit_name(document.units.linear_unit));
          return std::unexpected(ParseError::Attr{"a length in " + unit + " is beyond the range of numbers in metres"});
        }
        return document;
      }
      default:
        // End tags (the root's own among them) do not end the loop: elements after the
        // root's end tag are still read.
        break;
    }
  }
}

}  // namespace

std::expected<core::LandXmlDocument, ParseError> parse_land_xml_file(const std::filesystem::path& path) {
  auto reader = xml::Reader::open_file(path.string());
  if (!reader) return std::unexpected(ParseError::Io{std::move(reader.error())});
  return parse_land_xml(*reader);
}

std::expected<core::LandXmlDocument, ParseError> parse_land_xml_bytes(std::string_view bytes) {
  auto reader = xml::Reader::from_memory(bytes);
  return parse_land_xml(reader);
}

}  // namespace brelo::landxml
