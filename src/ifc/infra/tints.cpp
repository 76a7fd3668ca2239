#include "ifc/infra/tints.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "support/ascii.hpp"
#include "support/white_space.hpp"

namespace brelo::ifc {

namespace {

using core::Rgba;
using support::ascii_iequals;

constexpr Rgba kFill = {0.5f, 0.65f, 0.4f, 0.55f};
constexpr Rgba kCut = {0.85f, 0.45f, 0.3f, 0.55f};
constexpr Rgba kAsphalt = {0.18f, 0.18f, 0.18f, 1.0f};
constexpr Rgba kKerb = {0.78f, 0.78f, 0.76f, 1.0f};
constexpr Rgba kCourse = {0.55f, 0.55f, 0.55f, 1.0f};

Rgba course_color(std::optional<std::string_view> type) {
  static constexpr std::pair<std::string_view, Rgba> kCourses[] = {
      {"ARMOUR", {0.5f, 0.52f, 0.55f, 1.0f}},   {"SUBBASE", {0.62f, 0.55f, 0.45f, 1.0f}},
      {"WEARING", kAsphalt},                     {"PAVEMENT", kAsphalt},
      {"SURFACECOURSE", kAsphalt},               {"BALLASTBED", {0.5f, 0.45f, 0.4f, 1.0f}},
      {"BASECOURSE", {0.55f, 0.48f, 0.4f, 1.0f}}, {"BINDERCOURSE", {0.3f, 0.3f, 0.28f, 1.0f}},
  };
  if (type) {
    for (const auto& [name, color] : kCourses) {
      if (ascii_iequals(*type, name)) return color;
    }
  }
  return kCourse;
}

// The enumeration at `i` of the node's entity; none when it cannot be read or is unset.
std::optional<std::string_view> enum_of(const Ctx& ctx, const core::IfcNode& node, std::size_t i) {
  const auto e = ctx.entity(node.entity_id);
  if (!e) return std::nullopt;
  const auto v = Args(*e).opt_enum(i);
  return v ? *v : std::nullopt;
}

void tint(core::IfcNode& node, const Rgba& color) {
  for (core::IfcGeometry& g : node.geometries) {
    if (auto* mesh = std::get_if<core::Mesh>(&g); mesh && !mesh->color) mesh->color = color;
    if (auto* instance = std::get_if<core::Instance>(&g); instance && !instance->color) instance->color = color;
  }
}

bool is_facility(std::string_view type) {
  return type == "IFCROAD" || type == "IFCBRIDGE" || type == "IFCRAILWAY" || type == "IFCMARINEFACILITY";
}

// The value the facility's PredefinedType shows; none when there is nothing to show.
std::optional<std::string> facility_type(const Ctx& ctx, const core::IfcNode& node) {
  const auto type = enum_of(ctx, node, 9);
  if (!type || ascii_iequals(*type, "NOTDEFINED")) return std::nullopt;
  if (!ascii_iequals(*type, "USERDEFINED")) return std::string(*type);
  const auto e = ctx.entity(node.entity_id);
  const auto object_type = Args(*e).opt_string(4);
  if (!object_type || !*object_type) return std::nullopt;
  const std::string_view trimmed = support::trim_ws(**object_type);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

void tint_earthworks(core::IfcNode& root) {
  core::walk_nodes(root, [](core::IfcNode& node) {
    if (node.entity_type == "IFCEARTHWORKSFILL") tint(node, kFill);
    else if (node.entity_type == "IFCEARTHWORKSCUT") tint(node, kCut);
  });
}

void tint_courses(core::IfcNode& root, const Ctx& ctx) {
  core::walk_nodes(root, [&](core::IfcNode& node) {
    if (node.entity_type == "IFCPAVEMENT") tint(node, kAsphalt);
    else if (node.entity_type == "IFCKERB") tint(node, kKerb);
    else if (node.entity_type == "IFCCOURSE") tint(node, course_color(enum_of(ctx, node, 8)));
  });
}

void surface_facility_type(core::IfcNode& root, const Ctx& ctx) {
  core::walk_nodes(root, [&](core::IfcNode& node) {
    if (!is_facility(node.entity_type)) return;
    for (const core::IfcProperty& p : node.properties) {
      if (p.property_set == "IFC4.3" && p.name == "Predefined Type") return;
    }
    if (auto value = facility_type(ctx, node)) {
      node.properties.push_back(core::IfcProperty{"IFC4.3", "Predefined Type", std::move(*value)});
    }
  });
}

}  // namespace brelo::ifc
