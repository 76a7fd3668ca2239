#include "ifc/scene/instancing.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ifc/context/placement.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/geometry/mapped_items.hpp"
#include "support/memory.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

// Mesh data that maps nested in other maps may add to their prototypes, all maps together.
// Each level of nesting can double what the level below holds (a map of two mapped items of
// the next, forty levels deep, would need 2^40 copies): past this, nested items are left out.
constexpr std::size_t kNestedByteBudget = std::size_t{64} << 20;
constexpr std::string_view kNestedTooLarge = "maps nested in maps past 64 MiB of mesh";

struct Group {
  std::optional<core::Rgba> color;
  std::vector<core::Point3> vertices;
  std::vector<core::Triangle> triangles;
};

// The groups of one map in the order their colours first appear, found by colour through a
// hash map: a map of n items in n colours would otherwise search n groups per item.
struct Groups {
  std::vector<Group> list;
  std::unordered_map<std::uint64_t, std::size_t, support::KeyedHash> by_color;
};

// Colours that share a key share a group; no colour is a key of its own.
std::uint64_t group_key(const std::optional<core::Rgba>& color) {
  if (!color) return std::uint64_t{1} << 32;
  const auto k = color_key(*color);
  return std::uint64_t{k[0]} | std::uint64_t{k[1]} << 8 | std::uint64_t{k[2]} << 16 | std::uint64_t{k[3]} << 24;
}

// The group of items coloured `color`, made when there is none yet.
Group& group_for(Groups& groups, const std::optional<core::Rgba>& color) {
  const auto [it, added] = groups.by_color.try_emplace(group_key(color), groups.list.size());
  if (added) groups.list.push_back(Group{color, {}, {}});
  return groups.list[it->second];
}

// `mesh` placed by `m` with x and y exchanged, added to the group; a triangle that indexes
// outside the mesh is left out. The group's first mesh is placed where it lies and taken over:
// a prototype of millions of vertices is not copied.
void append_placed(Group& group, LocalMesh&& mesh, const core::Matrix4& m) {
  const std::size_t n = mesh.vertices.size();
  const auto outside = [n](const core::Triangle& t) {
    return t.indices[0] >= n || t.indices[1] >= n || t.indices[2] >= n;
  };
  if (group.vertices.empty() && group.triangles.empty()) {
    for (core::Point3& q : mesh.vertices) {
      const core::Point3 p = core::transform_point(m, q);
      q = core::Point3{p.y, p.x, p.z};
    }
    std::erase_if(mesh.triangles, outside);
    group.vertices = std::move(mesh.vertices);
    group.triangles = std::move(mesh.triangles);
    return;
  }
  const std::size_t base = group.vertices.size();
  support::reserve_bulk_more(group.vertices, n);
  support::reserve_bulk_more(group.triangles, mesh.triangles.size());
  for (const core::Point3& q : mesh.vertices) {
    const core::Point3 p = core::transform_point(m, q);
    group.vertices.push_back(core::Point3{p.y, p.x, p.z});
  }
  for (const core::Triangle& t : mesh.triangles) {
    if (outside(t)) continue;
    group.triangles.push_back(core::Triangle{{static_cast<std::uint32_t>(t.indices[0] + base),
                                              static_cast<std::uint32_t>(t.indices[1] + base),
                                              static_cast<std::uint32_t>(t.indices[2] + base)}});
  }
}

// The items of a map's representation that may draw something, walked once however many
// maps name the representation; none when the map names no shape representation.
std::optional<WalkRange> map_items(BuildContext& bctx, const Entity& map) {
  const auto rep_id = Args(map).require_reference(1);
  if (!rep_id) return std::nullopt;
  const auto rep = bctx.table.find(*rep_id);
  if (!rep || !bctx.table.is(*rep, "IFCSHAPEREPRESENTATION")) return std::nullopt;
  return walk_representation(bctx, *rep_id).items;
}

// The representation maps of one document, each built once, the maps that one holds through
// mapped items before it.
class MapBuilder {
 public:
  explicit MapBuilder(BuildContext& bctx) : bctx_(bctx) {}

  // Builds `map_id` and, first, every map it holds that is not built yet. The walk keeps its
  // own stack: nesting as deep as a file likes costs no call depth.
  void build(std::uint32_t map_id) {
    std::vector<std::pair<std::uint32_t, bool>> stack{{map_id, false}};
    while (!stack.empty()) {
      const auto [id, opened] = stack.back();
      if (done_.contains(id)) {
        stack.pop_back();
        continue;
      }
      if (!opened) {
        stack.back().second = true;
        open_.insert(id);
        for (const std::uint32_t held : held_maps(id)) {
          // A map already open is on the walk's own path: holding it would never end.
          if (!done_.contains(held) && !open_.contains(held)) stack.emplace_back(held, false);
        }
        continue;
      }
      stack.pop_back();
      open_.erase(id);
      done_.insert(id);
      build_one(id);
    }
  }

 private:
  // The maps that the mapped items of `map_id` name, last first so that the stack builds them
  // in item order.
  std::vector<std::uint32_t> held_maps(std::uint32_t map_id) const {
    std::vector<std::uint32_t> held;
    const auto map = bctx_.table.find(map_id);
    if (!map) return held;
    const auto items = map_items(bctx_, *map);
    if (!items) return held;
    for (std::uint32_t k = 0; k < items->count; ++k) {
      const WalkedItem walked = bctx_.walks.items[items->first + k];
      if (walked.draw != ItemDraw::MappedItem) continue;
      const auto item = bctx_.table.find(walked.id);
      if (!item) continue;
      const auto held_id = Args(*item).require_reference(0);
      if (!held_id) continue;
      const auto held_map = bctx_.table.find(*held_id);
      if (held_map && bctx_.table.is(*held_map, "IFCREPRESENTATIONMAP")) held.push_back(*held_id);
    }
    std::reverse(held.begin(), held.end());
    return held;
  }

  void build_one(std::uint32_t map_id) {
    const auto map = bctx_.table.find(map_id);
    if (!map || !bctx_.table.is(*map, "IFCREPRESENTATIONMAP")) return;
    auto groups = map_groups(*map);
    if (!groups) return;
    std::vector<std::size_t> indices;
    for (Group& g : groups->list) {
      if (g.triangles.empty()) continue;
      const std::size_t index = bctx_.prototypes.size();
      if (g.color) bctx_.prototype_colors.emplace(index, *g.color);
      indices.push_back(index);
      bctx_.prototypes.push_back(core::MeshPrototype{std::move(g.vertices), std::move(g.triangles)});
    }
    bctx_.map_prototypes[map_id] = std::move(indices);
  }

  // The items of one map, grouped by colour, or none when the map is passed over.
  std::optional<Groups> map_groups(const Entity& map) {
    const auto origin_id = Args(map).require_reference(0);
    if (!origin_id) return std::nullopt;
    const auto origin = decode_axis2_placement_3d(bctx_.ctx, *origin_id);
    if (!origin) return std::nullopt;
    const core::Matrix4 m = placement_to_matrix(*origin);
    const auto items = map_items(bctx_, map);
    if (!items) return std::nullopt;
    Groups groups;
    LeftOutCounts left_out_items;
    for (std::uint32_t k = 0; k < items->count; ++k) {
      const WalkedItem walked = bctx_.walks.items[items->first + k];
      const std::uint32_t item_id = walked.id;
      // Polylines and curve sets give a map no mesh.
      if (walked.draw == ItemDraw::Polyline || walked.draw == ItemDraw::CurveSet) continue;
      const auto item = bctx_.table.find(item_id);
      if (!item) continue;
      if (walked.draw == ItemDraw::MappedItem) {
        append_held_map(groups, m, *item, left_out_items);
        continue;
      }
      std::string_view left_out;
      auto mesh = tessellate_representation_item(bctx_, *item, &left_out);
      if (!mesh || !mesh->triangles.empty()) note_left_out(left_out_items, left_out);
      if (!mesh || mesh->triangles.empty()) continue;
      // A prototype is taken once, however many instances place it; placing the item in the
      // map is a pass over its mesh.
      const std::uint64_t items = mesh->vertices.size() + mesh->triangles.size();
      if (!bctx_.ctx.take_bytes(core::mesh_bytes(mesh->vertices.size(), mesh->triangles.size())) ||
          !bctx_.ctx.take_work(core::times(items, core::kWorkPerMeshItem))) {
        return std::nullopt;
      }
      std::optional<core::Rgba> color;
      if (const auto it = bctx_.item_colors.find(item_id); it != bctx_.item_colors.end()) color = it->second;
      append_placed(group_for(groups, color), std::move(*mesh), m);
    }
    if (!left_out_items.empty()) bctx_.map_left_out[map.id()] = std::move(left_out_items);
    return groups;
  }

  // The prototypes of the map a mapped item names, copied into the groups of the map that
  // holds the item: placed by the item's operator, then by the holding map's origin. A
  // prototype keeps its own colour, else takes the mapped item's. A map that holds itself,
  // unbuilt or unreadable, adds nothing; past the budget, neither does the item.
  // What a bound left out of the held map, or the held map itself when the nesting budget
  // turns it away, is counted in `left_out` (the holding map's).
  void append_held_map(Groups& groups, const core::Matrix4& origin, const Entity& item, LeftOutCounts& left_out) {
    const Args args(item);
    const auto source = args.require_reference(0);
    const auto target = args.require_reference(1);
    if (!source || !target) return;
    if (const auto lost = bctx_.map_left_out.find(*source); lost != bctx_.map_left_out.end()) {
      for (const auto& [reason, count] : lost->second) note_left_out(left_out, reason, count);
    }
    const auto entry = bctx_.map_prototypes.find(*source);
    if (entry == bctx_.map_prototypes.end()) return;
    std::size_t bytes = 0;
    for (const std::size_t index : entry->second) {
      const core::MeshPrototype& p = bctx_.prototypes[index];
      bytes += p.vertices.size() * sizeof(core::Point3) + p.triangles.size() * sizeof(core::Triangle);
    }
    if (bytes > budget_) {
      note_left_out(left_out, kNestedTooLarge);
      return;
    }
    budget_ -= bytes;
    std::uint64_t vertices = 0, triangles = 0;
    for (const std::size_t index : entry->second) {
      vertices += bctx_.prototypes[index].vertices.size();
      triangles += bctx_.prototypes[index].triangles.size();
    }
    if (!bctx_.ctx.take_bytes(core::mesh_bytes(vertices, triangles)) ||
        !bctx_.ctx.take_work(core::times(vertices + triangles, core::kWorkPerMeshItem))) {
      return;
    }
    std::optional<core::Rgba> item_color;
    if (const auto it = bctx_.item_colors.find(item.id()); it != bctx_.item_colors.end()) item_color = it->second;
    const core::Matrix4 m = core::mat_mul(origin, operator_matrix(bctx_, *target));
    // A mirroring operator turns the copied faces inside out unless their winding turns too.
    const bool mirrored = core::determinant3(m) < 0.0;
    for (const std::size_t index : entry->second) {
      std::optional<core::Rgba> color = item_color;
      if (const auto it = bctx_.prototype_colors.find(index); it != bctx_.prototype_colors.end()) color = it->second;
      Group& group = group_for(groups, color);
      const core::MeshPrototype& p = bctx_.prototypes[index];
      const auto base = static_cast<std::uint32_t>(group.vertices.size());
      support::reserve_bulk_more(group.vertices, p.vertices.size());
      support::reserve_bulk_more(group.triangles, p.triangles.size());
      // Prototype vertices are stored with x and y exchanged; so are the group's.
      for (const core::Point3& v : p.vertices) {
        const core::Point3 q = core::transform_point(m, core::Point3{v.y, v.x, v.z});
        group.vertices.push_back(core::Point3{q.y, q.x, q.z});
      }
      for (const core::Triangle& t : p.triangles) {
        const std::uint32_t b = t.indices[mirrored ? 2 : 1], c = t.indices[mirrored ? 1 : 2];
        group.triangles.push_back(core::Triangle{{t.indices[0] + base, b + base, c + base}});
      }
    }
  }

  BuildContext& bctx_;
  std::unordered_set<std::uint32_t, support::KeyedHash> done_;
  std::unordered_set<std::uint32_t, support::KeyedHash> open_;
  std::size_t budget_ = kNestedByteBudget;
};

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
  MapBuilder builder(bctx);
  for (const std::uint32_t map_id : bctx.table.ids_of("IFCREPRESENTATIONMAP")) {
    if (bctx.ctx.budget_passed()) return;
    builder.build(map_id);
  }
}

}  // namespace brelo::ifc
