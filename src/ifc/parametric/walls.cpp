#include "ifc/parametric/walls.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <tuple>

#include "core/polygon.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/parametric/tools.hpp"
#include "support/ascii.hpp"

namespace brelo::ifc {

namespace {

// The points of the first "Axis" shape representation's first polyline that decodes.
std::optional<std::vector<Vec3>> find_wall_axis(const BuildContext& bctx, const Entity& element) {
  const EntityTable& table = bctx.table;
  std::optional<std::vector<Vec3>> axis;
  visit_representation_items(
      table, element,
      [&](const Entity& rep) {
        if (!table.is(rep, "IfcShapeRepresentation")) return false;
        const auto identifier = Args(rep).opt_string(1);
        return identifier && *identifier && support::ascii_iequals(**identifier, "Axis");
      },
      [&](const Entity& item) {
        if (table.type_upper(item.type()) != "IFCPOLYLINE") return false;
        auto points = decode_polyline(bctx.ctx, item.id());
        if (!points) return false;
        axis = std::move(*points);
        return true;
      });
  return axis;
}

// The left normal of the segment p → q; a segment shorter than 1e-9 is taken as that long
// rather than dividing by zero.
Vec2 left_normal(Vec2 p, Vec2 q) {
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  const double len = std::max(std::sqrt(dx * dx + dy * dy), 1e-9);
  return {-dy / len, dx / len};
}

}  // namespace

std::vector<core::IfcGeometry> synth_parametric_wall(const BuildContext& bctx, const Entity& element,
                                                     const core::Matrix4& node_matrix) {
  const auto shape = Args(element).opt_reference(6).value_or(std::nullopt);
  if (!shape) return {};
  const WallLayerUsage usage =
      find_wall_layer_usage(bctx, element.id()).value_or(WallLayerUsage{in_file_units(bctx, 0.2), true, 0.0});
  // The axis and the height are the shape's: what differs between walls sharing it is their
  // layers, and their placement.
  const auto key = std::tuple{*shape, std::bit_cast<std::uint64_t>(usage.thickness),
                              std::bit_cast<std::uint64_t>(usage.offset), usage.positive};
  auto [known, added] = bctx.parametric_walls.try_emplace(key);
  if (added) {
    const auto axis = find_wall_axis(bctx, element);
    if (!axis || axis->size() < 2) return {};
    const double height = find_wall_height(bctx.table, element).value_or(in_file_units(bctx, 3.0));
    const std::vector<Vec2> polygon = axis_to_polygon(usage.thickness, usage.offset, *axis, usage.positive);
    if (polygon.size() < 3) return {};
    const std::uint64_t p = polygon.size();
    if (!take_mesh(bctx, 2 * p, 4 * p - 4)) return {};
    known->second = std::make_shared<const core::Mesh>(extrude_polygon_z(polygon, height));
  } else {
    // Each wall's copy is taken as the first one was: two points of the prism for each of
    // the polygon's.
    if (!known->second) return {};
    const std::uint64_t p = known->second->vertices.size() / 2;
    if (!take_mesh(bctx, 2 * p, 4 * p - 4)) return {};
  }
  return one_placed_mesh(*known->second, node_matrix);
}

namespace {

// sum_layer_set_thickness, once per layer set however many walls name it.
std::optional<double> shared_layer_set_thickness(const BuildContext& bctx, std::uint32_t layer_set) {
  const auto [it, added] = bctx.layer_set_thickness.try_emplace(layer_set);
  if (added) it->second = sum_layer_set_thickness(bctx.table, layer_set);
  return it->second;
}

}  // namespace

std::optional<WallLayerUsage> find_wall_layer_usage(const BuildContext& bctx, std::uint32_t element_id) {
  const EntityTable& table = bctx.table;
  for (const std::uint32_t relation : bctx.relations.material_relations[element_id]) {
    const auto material_ref = Args(*table.find(relation)).opt_reference(5);
    if (!material_ref || !*material_ref) continue;
    const auto material = table.find(**material_ref);
    if (!material) continue;
    if (table.is(*material, "IfcMaterialLayerSet")) {
      if (const auto thickness = shared_layer_set_thickness(bctx, material->id())) {
        return WallLayerUsage{*thickness, true, 0.0};
      }
      continue;
    }
    if (!table.is(*material, "IfcMaterialLayerSetUsage")) continue;
    const Args usage(*material);
    const auto layer_set = usage.opt_reference(0);
    if (!layer_set || !*layer_set) continue;
    const auto sense = enum_upper(*material, 2);
    const bool positive = !(sense && *sense == "NEGATIVE");
    const double offset = real_or_none(usage, 3).value_or(0.0);
    // A usage names the wall's layers outright: when they have no thickness the wall takes
    // the defaults rather than some other association's layers.
    const auto thickness = shared_layer_set_thickness(bctx, **layer_set);
    if (!thickness) return std::nullopt;
    return WallLayerUsage{*thickness, positive, offset};
  }
  return std::nullopt;
}

std::optional<double> sum_layer_set_thickness(const EntityTable& table, std::uint32_t layer_set) {
  const auto set = table.find(layer_set);
  if (!set || !table.is(*set, "IfcMaterialLayerSet")) return std::nullopt;
  const auto layers = Args(*set).opt_list_reference(0);
  if (!layers || !*layers) return std::nullopt;
  double sum = 0.0;
  for (const std::uint32_t id : **layers) {
    const auto layer = table.find(id);
    if (!layer || !table.is(*layer, "IfcMaterialLayer")) continue;
    if (const auto thickness = real_or_none(Args(*layer), 1)) sum += *thickness;
  }
  if (!(sum > 0.0)) return std::nullopt;
  return sum;
}

std::optional<double> find_wall_height(const EntityTable& table, const Entity& element) {
  std::optional<double> height;
  visit_representation_items(
      table, element, [](const Entity&) { return true; },
      [&](const Entity& item) {
        if (!table.is(item, "IfcExtrudedAreaSolid")) return false;
        const auto depth = real_or_none(Args(item), 3);
        if (!depth || !(*depth > 0.0)) return false;
        height = *depth;
        return true;
      });
  return height;
}

std::vector<Vec2> axis_to_polygon(double thickness, double offset, const std::vector<Vec3>& axis, bool positive) {
  std::vector<Vec2> points;
  points.reserve(axis.size());
  for (const Vec3& p : axis) {
    if (!points.empty() && std::abs(p.x - points.back().x) <= 1e-9 && std::abs(p.y - points.back().y) <= 1e-9) {
      continue;
    }
    points.push_back({p.x, p.y});
  }
  const std::size_t n = points.size();
  if (n < 2) return {};

  const double d_a = positive ? offset : offset - thickness;
  const double d_b = positive ? offset + thickness : offset;

  std::vector<Vec2> directions(n);
  std::vector<double> scales(n, 1.0);
  directions[0] = left_normal(points[0], points[1]);
  directions[n - 1] = left_normal(points[n - 2], points[n - 1]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Vec2 a = left_normal(points[i - 1], points[i]);
    const Vec2 b = left_normal(points[i], points[i + 1]);
    const Vec2 v = a + b;
    const double len = length(v);
    if (len < 1e-9) {
      // The axis doubles back: no mitre has a direction, the incoming side goes on.
      directions[i] = a;
      continue;
    }
    directions[i] = v * (1.0 / len);
    // The mitre grows with the inverse cosine of the half turn; capped so that an acute
    // turn does not throw the corner far away.
    scales[i] = 1.0 / std::max(dot(directions[i], a), 0.2);
  }

  std::vector<Vec2> polygon;
  polygon.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) polygon.push_back(points[i] + directions[i] * (scales[i] * d_a));
  for (std::size_t i = n; i-- > 0;) polygon.push_back(points[i] + directions[i] * (scales[i] * d_b));
  return polygon;
}

core::Mesh extrude_polygon_z(const std::vector<Vec2>& polygon, double height) {
  const auto n = static_cast<std::uint32_t>(polygon.size());
  core::Mesh mesh;
  mesh.vertices.reserve(2 * polygon.size());
  for (const Vec2& p : polygon) mesh.vertices.push_back({p.x, p.y, 0.0});
  for (const Vec2& p : polygon) mesh.vertices.push_back({p.x, p.y, height});

  const std::span<const core::Point3> bottom(mesh.vertices.data(), polygon.size());
  if (const auto caps = core::triangulate_with_holes(bottom, {})) {
    for (const core::Triangle& t : caps->triangles) {
      const auto [a, b, c] = t.indices;
      mesh.triangles.push_back({{a, c, b}});
      mesh.triangles.push_back({{a + n, b + n, c + n}});
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = i + 1 == n ? 0 : i + 1;
    mesh.triangles.push_back({{i, j, j + n}});
    mesh.triangles.push_back({{i, j + n, i + n}});
  }
  return mesh;
}

}  // namespace brelo::ifc
