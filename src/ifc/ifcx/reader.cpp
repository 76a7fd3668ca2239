/*
 * Turns IFCX text into an IfcDocument in stages: the text is size-checked, parsed as JSON and
 * required to hold a `data` array, then composed into a path map whose roots are built into a
 * scene tree, with composition and building drawing on one ExpansionBudget. Any failure, from JSON
 * syntax to a refused budget, comes back as ParseError::Ifcx carrying that stage's message. Units
 * are fixed to meters and radians at the end.
 */
#include "ifc/ifcx/reader.hpp"

#include "ifc/ifcx/composition.hpp"
#include "ifc/ifcx/scene.hpp"
#include "support/ascii.hpp"
#include "support/json_document.hpp"

namespace brelo::ifc {

namespace {

parse::ParseError ifcx_error(std::string message) { return parse::ParseError::Ifcx{std::move(message)}; }

}  // namespace

std::expected<core::IfcDocument, parse::ParseError> parse_ifcx(std::string_view text) {
  // The limits are resolved from the text's length, so a longer file may expand further; the
  // second form does all the work.
  core::ExpansionBudget budget(core::resolved_limits({}, text.size()));
  return parse_ifcx(text, budget);
}

std::expected<core::IfcDocument, parse::ParseError> parse_ifcx(std::string_view text, core::ExpansionBudget& budget) {
  namespace json = support::json;
  const core::BudgetScope scope(budget);
  // Checked before parsing: the parsed tree takes several times the text's size.
  if (text.size() > kMaxIfcxBytes)
    return std::unexpected(ifcx_error("IFCX text is " + std::to_string(text.size()) + " bytes, over the " +
                                      std::to_string(kMaxIfcxBytes) + "-byte limit"));
  auto parsed = json::parse_document(text);
  if (!parsed) return std::unexpected(ifcx_error("invalid JSON: " + parsed.error().text()));
  const json::Document& doc = *parsed;
  const json::Value root = doc.root();
  const auto data = root.find("data");
  if (!data || !data->is_array())
    return std::unexpected(ifcx_error("not an IFCX file \xE2\x80\x94 missing or non-array `data` member"));

  core::IfcDocument out;
  out.schema = "IFCX";
  // The schema stays "IFCX" unless the header holds a string ifcxVersion, which replaces it
  // uppercased.
  if (const auto header = root.find("header"); header && header->is_object()) {
    if (const auto version = header->find("ifcxVersion"); version && version->is_string()) {
      out.schema = support::ascii_uppered(version->str());
    }
  }

  const auto map = ifcx::compose(doc, *data, budget);
  if (!map) return std::unexpected(ifcx_error(map.error()));
  // A map with no nodes is refused here, before roots are sought or anything is built.
  if (map->nodes.empty()) return std::unexpected(ifcx_error("no addressable nodes in `data`"));
  const std::vector<std::uint32_t> roots = ifcx::find_roots(*map);
  auto nodes = ifcx::build_scene(*map, roots, budget);
  if (!nodes) return std::unexpected(ifcx_error(std::move(nodes).error()));
  out.roots = std::move(*nodes);
  // A transform that scales or moves a point beyond the range of numbers leaves that geometry out.
  out.unhandled_item_types = core::leave_out_non_finite(out);
  // Set whatever the file holds; the coordinates are not converted.
  out.units.linear_unit = core::LinearUnit::Meter;
  out.units.angular_unit = core::AngularUnit::Radians;
  return out;
}

}  // namespace brelo::ifc
