#include "ifc/scene/report.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "ifc/step/access.hpp"
#include "support/ascii.hpp"

namespace brelo::ifc {

namespace {

constexpr std::string_view kHandled[] = {
    "IFCMAPPEDITEM",
    "IFCPOLYLINE",
    "IFCTRIANGULATEDFACESET",
    "IFCTRIANGULATEDIRREGULARNETWORK",
    "IFCPOLYGONALFACESET",
    "IFCEXTRUDEDAREASOLID",
    "IFCSURFACECURVESWEPTAREASOLID",
    "IFCFIXEDREFERENCESWEPTAREASOLID",
    "IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID",
    "IFCREVOLVEDAREASOLID",
    "IFCEXTRUDEDAREASOLIDTAPERED",
    "IFCREVOLVEDAREASOLIDTAPERED",
    "IFCSWEPTDISKSOLID",
    "IFCSWEPTDISKSOLIDPOLYGONAL",
    "IFCFACETEDBREP",
    "IFCFACETEDBREPWITHVOIDS",
    "IFCMANIFOLDSOLIDBREP",
    "IFCADVANCEDBREP",
    "IFCADVANCEDBREPWITHVOIDS",
    "IFCFACEBASEDSURFACEMODEL",
    "IFCSHELLBASEDSURFACEMODEL",
    "IFCBOOLEANCLIPPINGRESULT",
    "IFCBOOLEANRESULT",
    "IFCBOUNDINGBOX",
    "IFCCSGSOLID",
    "IFCBLOCK",
    "IFCSPHERE",
    "IFCRIGHTCIRCULARCYLINDER",
    "IFCRIGHTCIRCULARCONE",
    "IFCRECTANGULARPYRAMID",
    "IFCRECTANGULARTRIMMEDSURFACE",
    "IFCGEOMETRICSET",
    "IFCGEOMETRICCURVESET",
};

// Handled in IFC4x3 files only: the IFC4x1 form of a sectioned solid (along an
// IfcAlignmentCurve, at IfcDistanceExpression positions) is not read.
constexpr std::string_view kHandledInIfc4x3[] = {
    "IFCSECTIONEDSOLIDHORIZONTAL",
};

constexpr std::size_t kMaxLines = 50;

bool is_handled(std::string_view name, SchemaVersion schema) {
  if (std::find(std::begin(kHandled), std::end(kHandled), name) != std::end(kHandled)) return true;
  return schema == SchemaVersion::Ifc4x3 &&
         std::find(std::begin(kHandledInIfc4x3), std::end(kHandledInIfc4x3), name) != std::end(kHandledInIfc4x3);
}

}  // namespace

std::span<const std::string_view> handled_item_types() { return kHandled; }

std::vector<std::string> unhandled_item_report(const EntityTable& table, SchemaVersion schema) {
  // Counted by interned type, so the walk compares no text per item.
  std::vector<std::size_t> counts(table.type_count(), 0);
  std::vector<signed char> handled(table.type_count(), -1);
  for (const std::uint32_t rep_id : table.ids_of("IFCSHAPEREPRESENTATION")) {
    const auto rep = table.find(rep_id);
    if (!rep) continue;
    const Args args(*rep);
    if (const auto id = args.opt_string(1); id && *id) {
      const std::string upper = support::ascii_uppered(**id);
      if (upper == "AXIS" || upper == "FOOTPRINT" || upper == "ANNOTATION") continue;
    }
    const auto items = args.opt_list_reference(3);
    if (!items || !*items) continue;
    for (const std::uint32_t item_id : **items) {
      const auto item = table.find(item_id);
      if (!item) continue;
      const TypeId type = item->type();
      if (handled[type] < 0) {
        handled[type] = is_handled(table.type_upper(type), schema) ? 1 : 0;
      }
      if (handled[type] == 0) ++counts[type];
    }
  }
  std::vector<std::pair<std::string_view, std::size_t>> pairs;
  for (std::size_t type = 0; type < counts.size(); ++type) {
    if (counts[type] > 0) pairs.emplace_back(table.type_upper(static_cast<TypeId>(type)), counts[type]);
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (pairs.size() > kMaxLines) pairs.resize(kMaxLines);
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  for (const auto& [name, count] : pairs) lines.push_back(std::string(name) + " (" + std::to_string(count) + "\u00d7)");
  return lines;
}

std::vector<std::string> left_out_report(
    const std::map<std::pair<std::string_view, std::string_view>, std::uint64_t>& left_out) {
  std::vector<std::pair<std::pair<std::string_view, std::string_view>, std::uint64_t>> pairs(left_out.begin(),
                                                                                            left_out.end());
  // The map holds them by type and reason already: a stable sort keeps that order among equals.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (pairs.size() > kMaxLines) pairs.resize(kMaxLines);
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  for (const auto& [key, count] : pairs) {
    lines.push_back(std::string(key.first) + " (" + std::to_string(count) + "\u00d7) left out: " +
                    std::string(key.second));
  }
  return lines;
}

}  // namespace brelo::ifc
