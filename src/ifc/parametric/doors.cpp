#include "ifc/parametric/doors.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "ifc/parametric/tools.hpp"
#include "ifc/parametric/windows.hpp"

namespace brelo::ifc {

namespace {

constexpr core::Rgba kFrame = {0.42f, 0.27f, 0.16f, 1.0f};
constexpr core::Rgba kLeaf = {0.58f, 0.38f, 0.24f, 1.0f};

enum class Leaves { Single, Double, Revolving };

Leaves classify_operation(std::string_view op) {
  if (op.starts_with("SINGLE_") || op == "ROLLINGUP") return Leaves::Single;
  if (op.starts_with("DOUBLE_DOOR_") || op.starts_with("DOUBLE_SWING_")) return Leaves::Double;
  if (op.starts_with("REVOLVING")) return Leaves::Revolving;
  return Leaves::Single;
}

// The operation of the door's first type relationship with a readable RelatingType, whatever
// that type is: its OperationType, else its ConstructionType (a door style's positions 8
// and 9), upper-cased.
std::string door_operation(const BuildContext& bctx, std::uint32_t element_id) {
  const EntityTable& table = bctx.table;
  for (const std::uint32_t relation : bctx.relations.type_relations[element_id]) {
    const auto type_ref = Args(*table.find(relation)).opt_reference(5);
    if (!type_ref || !*type_ref) continue;
    const auto type = table.find(**type_ref);
    if (!type) return {};
    if (auto op = enum_upper(*type, 8)) return *op;
    return enum_upper(*type, 9).value_or("");
  }
  return {};
}

}  // namespace

std::vector<core::IfcGeometry> synth_parametric_door(const BuildContext& bctx, const Entity& element,
                                                     const core::Matrix4& node_matrix) {
  const auto opening = find_lined_opening(bctx, element, {"IFCDOORTYPE", "IFCDOORSTYLE"}, "IFCDOORLININGPROPERTIES");
  if (!opening) return {};
  const double w = opening->width;
  const double h = opening->height;
  const double t = opening->lining_thickness;
  const Args lining(opening->lining);
  const double depth = real_or_none(lining, 4).value_or(in_file_units(bctx, 0.08));
  const double threshold_depth = real_or_none(lining, 6).value_or(depth);
  const double threshold = real_or_none(lining, 7).value_or(0.0);
  const double transom = real_or_none(lining, 8).value_or(0.0);
  const auto transom_offset = real_or_none(lining, 9);
  const double o = real_or_none(lining, 10).value_or(0.0);

  const Leaves leaves = classify_operation(door_operation(bctx, element.id()));
  if (t >= w - t || threshold >= h - t) return {};

  const bool offset_within = transom_offset && *transom_offset > 0.0 && h > *transom_offset;
  const std::uint64_t boxes = 3 + (threshold > 0.0 ? 1 : 0) + (offset_within && transom > 0.0 ? 1 : 0) +
                              (leaves == Leaves::Single ? 1 : 2);
  if (!take_mesh(bctx, 8 * boxes, kBoxTriangles.size() * boxes)) return {};
  std::vector<core::IfcGeometry> out;
  out.push_back(emit_box(node_matrix, kFrame, 0, w, o, o + depth, h - t, h));
  out.push_back(emit_box(node_matrix, kFrame, 0, t, o, o + depth, 0, h - t));
  out.push_back(emit_box(node_matrix, kFrame, w - t, w, o, o + depth, 0, h - t));
  if (threshold > 0.0) {
    // Centred in the lining's depth.
    const double c = (depth - threshold_depth) * 0.5 + o;
    out.push_back(emit_box(node_matrix, kFrame, 0, w, c, c + threshold_depth, 0, threshold));
  }
  if (offset_within && transom > 0.0) {
    out.push_back(emit_box(node_matrix, kFrame, t, w - t, o, o + depth,
                           std::fmax(threshold, *transom_offset - transom / 2),
                           std::fmin(h - t, *transom_offset + transom / 2)));
  }

  const double leaf = std::fmax(std::fmin(depth * 0.5, in_file_units(bctx, 0.04)), in_file_units(bctx, 0.02));
  const double y_c = depth * 0.5 + o;
  const double y_a = y_c - leaf / 2;
  const double y_b = y_c + leaf / 2;
  // The leaves stop under the transom's line even when the transom has no thickness.
  const double top = offset_within ? std::fmax(threshold, *transom_offset - transom / 2) : h - t;
  switch (leaves) {
    case Leaves::Single:
      out.push_back(emit_box(node_matrix, kLeaf, t, w - t, y_a, y_b, threshold, top));
      break;
    case Leaves::Double:
      out.push_back(emit_box(node_matrix, kLeaf, t, w / 2, y_a, y_b, threshold, top));
      out.push_back(emit_box(node_matrix, kLeaf, w / 2, w - t, y_a, y_b, threshold, top));
      break;
    case Leaves::Revolving: {
      const double k = (w - 2 * t) / 2;
      const double x_c = w / 2;
      out.push_back(emit_box(node_matrix, kLeaf, x_c - k, x_c + k, y_a, y_b, threshold, top));
      out.push_back(emit_box(node_matrix, kLeaf, x_c - leaf / 2, x_c + leaf / 2, y_c - k, y_c + k, threshold, top));
      break;
    }
  }
  return out;
}

}  // namespace brelo::ifc
