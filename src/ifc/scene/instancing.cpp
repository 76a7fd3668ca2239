#include "ifc/scene/instancing.hpp"

#include <algorithm>
#include <utility>

#include "ifc/decode/operators.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/scene/placement.hpp"

namespace brelo::ifc {

namespace {

struct Group {
  std::optional<core::Rgba> color;
  std::vector<core::Point3> vertices;
  std::vector<core::Triangle> triangles;
};

bool same_color(const std::optional<core::Rgba>& a, const std::optional<core::Rgba>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || color_key(*a) == color_key(*b);
}

// The items of one map, grouped by colour, or none when the map is passed over.
std::optional<std::vector<Group>> map_groups(BuildContext& bctx, const Entity& map) {
  const Args args(map);
  const auto origin_id = args.require_reference(0);
  if (!origin_id) return std::nullopt;
  const auto origin = decode_axis2_placement_3d(bctx.ctx, *origin_id);
  if (!origin) return std::nullopt;
  const core::Matrix4 m = placement_to_matrix(*origin);
  const auto rep_id = args.require_reference(1);
  if (!rep_id) return std::nullopt;
  const auto rep = bctx.table.find(*rep_id);
  if (!rep || !bctx.table.is(*rep, "IFCSHAPEREPRESENTATION")) return std::nullopt;
  const auto items = Args(*rep).opt_list_reference(3);
  if (!items || !*items) return std::nullopt;

  std::vector<Group> groups;
  for (const std::uint32_t item_id : **items) {
    const auto item = bctx.table.find(item_id);
    if (!item) continue;
    auto mesh = tessellate_representation_item(bctx, *item);
    if (!mesh || mesh->triangles.empty()) continue;
    std::optional<core::Rgba> color;
    if (const auto it = bctx.item_colors.find(item_id); it != bctx.item_colors.end()) color = it->second;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return same_color(g.color, color); });
    if (group == groups.end()) {
      groups.push_back(Group{color, {}, {}});
      group = groups.end() - 1;
    }
    const std::size_t base = group->vertices.size();
    const std::size_t n = mesh->vertices.size();
    for (const core::Point3& q : mesh->vertices) {
      const core::Point3 p = core::transform_point(m, q);
      group->vertices.push_back(core::Point3{p.y, p.x, p.z});
    }
    // A prototype never indexes outside its own vertices.
    for (const core::Triangle& t : mesh->triangles) {
      if (t.indices[0] >= n || t.indices[1] >= n || t.indices[2] >= n) continue;
      group->triangles.push_back(core::Triangle{{static_cast<std::uint32_t>(t.indices[0] + base),
                                                 static_cast<std::uint32_t>(t.indices[1] + base),
                                                 static_cast<std::uint32_t>(t.indices[2] + base)}});
    }
  }
  return groups;
}

}  // namespace

std::array<std::uint8_t, 4> color_key(const core::Rgba& color) {
  std::array<std::uint8_t, 4> key{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float c = color[i];
    if (c > 1.0f) key[i] = 255;
    else if (c > 0.0f) key[i] = static_cast<std::uint8_t>(c * 255.0f);
    else key[i] = 0;  // also a channel that is not a number
  }
  return key;
}

void build_representation_maps(BuildContext& bctx) {
  for (const std::uint32_t map_id : bctx.table.ids_of("IFCREPRESENTATIONMAP")) {
    const auto map = bctx.table.find(map_id);
    if (!map) continue;
    auto groups = map_groups(bctx, *map);
    if (!groups) continue;
    std::vector<std::size_t> indices;
    for (Group& g : *groups) {
      if (g.triangles.empty()) continue;
      const std::size_t index = bctx.prototypes.size();
      if (g.color) bctx.prototype_colors.emplace(index, *g.color);
      indices.push_back(index);
      bctx.prototypes.push_back(core::MeshPrototype{std::move(g.vertices), std::move(g.triangles)});
    }
    bctx.map_prototypes[map_id] = std::move(indices);
  }
}

void instance_mapped_item(const BuildContext& bctx, const Entity& item, const core::Matrix4& node_matrix,
                          const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out) {
  const Args args(item);
  const auto source = args.require_reference(0);
  if (!source) return;
  const auto target = args.require_reference(1);
  if (!target) return;
  const auto entry = bctx.map_prototypes.find(*source);
  if (entry == bctx.map_prototypes.end()) return;
  core::Matrix4 op = core::kIdentity4;
  if (const auto t = decode_cartesian_transformation_operator_3d(bctx.ctx, *target)) {
    const Vec3 a1 = t->axis1 * t->scale;
    const Vec3 a2 = t->axis2 * t->scale2;
    const Vec3 a3 = t->axis3 * t->scale3;
    const Vec3 o = t->local_origin;
    // The operator in the exchanged frame of the prototype vertices: rows 0 and 1 exchanged,
    // then columns 0 and 1.
    op = {a2.y, a1.y, a3.y, o.y, a2.x, a1.x, a3.x, o.x, a2.z, a1.z, a3.z, o.z, 0, 0, 0, 1};
  }
  const core::Matrix4 transform = core::mat_mul(node_matrix, op);
  for (const std::size_t index : entry->second) {
    core::Instance instance;
    instance.prototype = index;
    instance.transform = transform;
    if (const auto c = bctx.prototype_colors.find(index); c != bctx.prototype_colors.end()) instance.color = c->second;
    else instance.color = fallback;
    out.emplace_back(std::move(instance));
  }
}

}  // namespace brelo::ifc
