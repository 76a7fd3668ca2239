#include "ifc/scene/tree.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ifc/geometry/representation.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> string_at(const Args& args, std::size_t i) {
  const auto v = args.opt_string(i);
  if (!v || !*v) return std::nullopt;
  return std::string(**v);
}

// The node of one object, without its children; none when the object does not exist, or
// when the file is being refused for what it expands to (so the walk ends at once).
std::optional<core::IfcNode> make_node(BuildContext& bctx, std::uint32_t id) {
  const auto entity = bctx.table.find(id);
  if (!entity) return std::nullopt;
  if (!bctx.ctx.take_bytes(core::kNodeBytes)) return std::nullopt;
  const Args args(*entity);
  core::IfcNode node;
  node.entity_id = id;
  node.global_id = string_at(args, 0);
  node.name = string_at(args, 2);
  node.description = string_at(args, 3);
  core::Matrix4 placement = core::kIdentity4;
  if (const auto p = args.opt_reference(5); p && *p) placement = bctx.placements.resolve_product_placement(**p);
  node.geometries = resolve_geometry_for_entity(bctx, *entity, node_matrix(placement));
  // Each object becomes one node at most, so it takes its rows once.
  node.properties = bctx.element_properties.take_rows(id);
  node.entity_type = std::string(bctx.table.type_upper(entity->type()));
  return node;
}

}  // namespace

SpatialIndex build_spatial_index(const EntityTable& table) {
  struct Kind {
    std::string_view type;
    std::size_t parent;
    std::size_t children;
  };
  static constexpr Kind kKinds[] = {
      {"IFCRELNESTS", 4, 5},
      {"IFCRELAGGREGATES", 4, 5},
      {"IFCRELCONTAINEDINSPATIALSTRUCTURE", 5, 4},
      {"IFCRELREFERENCEDINSPATIALSTRUCTURE", 5, 4},
  };
  std::vector<std::pair<std::uint32_t, const Kind*>> rels;
  for (const Kind& k : kKinds) {
    for (const std::uint32_t id : table.ids_of(k.type)) rels.emplace_back(id, &k);
  }
  std::sort(rels.begin(), rels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  SpatialIndex index;
  std::unordered_set<std::uint64_t, support::KeyedHash> pairs;
  for (const auto& [id, kind] : rels) {
    const Args args(*table.find(id));
    const auto parent = args.require_reference(kind->parent);
    if (!parent) continue;
    const auto children = args.opt_list_reference(kind->children);
    if (!children || !*children) continue;
    for (const std::uint32_t child : **children) {
      if (!pairs.insert((static_cast<std::uint64_t>(*parent) << 32) | child).second) continue;
      index.parent_of.emplace(child, *parent);
      index.children_of.add(*parent, child);
    }
  }
  index.children_of.finish();
  return index;
}

std::vector<std::uint32_t> spatial_roots(const EntityTable& table, const SpatialIndex& index) {
  // Only objects of the index can be members, so those are the ones looked at.
  std::vector<std::uint32_t> roots;
  for (const std::uint32_t id : index.children_of.keys()) {
    if (index.parent_of.contains(id)) continue;
    const auto e = table.find(id);
    if (!e) continue;
    const std::string_view type = table.type_upper(e->type());
    if (starts_with(type, "IFCREL") || starts_with(type, "IFCPROPERTY")) continue;
    // The project heads the model whatever its GlobalId says; other objects must look like
    // rooted objects to head a tree of their own.
    if (type != "IFCPROJECT") {
      const ValueList args = e->args();
      if (args.empty()) continue;
      const Value guid = args[0].unwrapped();
      if (guid.kind() != ValueKind::String || guid.text().size() != 22) continue;
    }
    roots.push_back(id);
  }
  return roots;
}

namespace {

// Builds nodes depth first, each object once however many relationships name it.
class TreeBuilder {
 public:
  TreeBuilder(BuildContext& bctx, const SpatialIndex& index) : bctx_(bctx), index_(index) {}

  // The node of `id` with its subtree; none when it was asked for before or does not exist.
  std::optional<core::IfcNode> build(std::uint32_t id) {
    enter(id);
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next < top.children.size()) {
        enter(top.children[top.next++]);
        continue;
      }
      core::IfcNode done = std::move(top.node);
      stack_.pop_back();
      if (stack_.empty()) return done;
      stack_.back().node.children.push_back(std::move(done));
    }
    return std::nullopt;
  }

  bool visited(std::uint32_t id) const { return visited_.contains(id); }

 private:
  // One frame per node under construction: the node, its children's ids and the next one.
  struct Frame {
    core::IfcNode node;
    std::span<const std::uint32_t> children;
    std::size_t next = 0;
  };

  // Visits `id` once; pushes its frame when it exists.
  void enter(std::uint32_t id) {
    // Every link is followed once, but there may be many links to one object.
    if (!bctx_.ctx.take_work(core::kWorkPerWalkStep)) return;
    if (!visited_.insert(id).second) return;
    auto node = make_node(bctx_, id);
    if (!node) return;
    stack_.push_back(Frame{std::move(*node), index_.children_of[id], 0});
  }

  BuildContext& bctx_;
  const SpatialIndex& index_;
  std::unordered_set<std::uint32_t, support::KeyedHash> visited_;
  std::vector<Frame> stack_;
};

// Products that are never shown on their own account: spatial elements are the structure
// itself, and openings and voiding features exist to be cut from their hosts.
constexpr std::string_view kNeverUnplaced[] = {
    "IFCSITE",           "IFCBUILDING",          "IFCBUILDINGSTOREY",         "IFCSPACE",
    "IFCSPATIALZONE",    "IFCFACILITY",          "IFCEXTERNALSPATIALELEMENT", "IFCBRIDGE",
    "IFCRAILWAY",        "IFCROAD",              "IFCMARINEFACILITY",         "IFCFACILITYPART",
    "IFCBRIDGEPART",     "IFCRAILWAYPART",       "IFCROADPART",               "IFCMARINEPART",
    "IFCFACILITYPARTCOMMON", "IFCOPENINGELEMENT", "IFCOPENINGSTANDARDCASE",   "IFCVOIDINGFEATURE",
};

// The products with a shape that the tree has no node for, ascending: an ObjectPlacement
// (position 5) that is a reference or unset and a Representation (position 6) naming a
// product shape. Type objects hold a list of maps at 6, so they never qualify. One walk of
// the table, type by type.
std::vector<std::uint32_t> unplaced_products(const BuildContext& bctx, const TreeBuilder& tree) {
  const EntityTable& table = bctx.table;
  std::vector<std::uint32_t> out;
  std::vector<bool> is_shape(table.type_count(), false);
  bool any_shape = false;
  for (const std::string_view type : kProductShapeTypes) {
    if (const TypeId t = table.type_id(type); t != kNoType) is_shape[t] = any_shape = true;
  }
  if (!any_shape) return out;
  std::vector<bool> skip(table.type_count(), false);
  for (const std::string_view type : kNeverUnplaced) {
    if (const TypeId t = table.type_id(type); t != kNoType) skip[t] = true;
  }
  for (TypeId t = 0; t < table.type_count(); ++t) {
    if (skip[t]) continue;
    for (const std::uint32_t id : table.ids_of(t)) {
      const ValueList args = table.find(id)->args();
      if (args.size() < 7 || args[6].kind() != ValueKind::Reference) continue;
      const ValueKind placement = args[5].kind();
      if (placement != ValueKind::Reference && placement != ValueKind::Null) continue;
      const auto shape = table.find(args[6].reference());
      if (shape && is_shape[shape->type()] && !tree.visited(id)) out.push_back(id);
    }
  }
  if (out.empty()) return out;
  std::sort(out.begin(), out.end());
  // Whatever voids an element is cut from it, whatever its type.
  const auto voids = bctx.relations.openings.values();
  std::vector<std::uint32_t> cutters(voids.begin(), voids.end());
  std::sort(cutters.begin(), cutters.end());
  std::erase_if(out, [&](std::uint32_t id) { return std::binary_search(cutters.begin(), cutters.end(), id); });
  return out;
}

bool by_id(const core::IfcNode& a, const core::IfcNode& b) { return a.entity_id < b.entity_id; }

}  // namespace

std::vector<core::IfcNode> build_tree(BuildContext& bctx, const SpatialIndex& index) {
  TreeBuilder tree(bctx, index);
  std::vector<core::IfcNode> roots;
  for (const std::uint32_t root : spatial_roots(bctx.table, index)) {
    if (bctx.ctx.budget_passed()) return roots;
    if (auto node = tree.build(root)) roots.push_back(std::move(*node));
  }
  if (bctx.ctx.budget_passed()) return roots;

  // Writers leave elements out of the structure (contained in nothing, or only filling an
  // opening, or only assigned to a group or system); they are still part of the model.
  const std::vector<std::uint32_t> unplaced = unplaced_products(bctx, tree);
  if (unplaced.empty()) return roots;
  std::vector<core::IfcNode> adopted;
  // A product whose parent is left out too comes with its parent's subtree, so products with
  // a parent wait until the others are built.
  for (const bool with_parent : {false, true}) {
    for (const std::uint32_t id : unplaced) {
      if (bctx.ctx.budget_passed()) return roots;
      if (index.parent_of.contains(id) != with_parent) continue;
      if (auto node = tree.build(id)) adopted.push_back(std::move(*node));
    }
  }
  std::stable_sort(adopted.begin(), adopted.end(), by_id);

  // They go under the project: the first project heading a tree, else the first project the
  // tree has not met (a project with nothing in it), built now.
  const auto is_project = [](const core::IfcNode& n) { return n.entity_type == "IFCPROJECT"; };
  auto project = std::find_if(roots.begin(), roots.end(), is_project);
  if (project == roots.end()) {
    for (const std::uint32_t id : bctx.table.ids_of("IFCPROJECT")) {
      if (tree.visited(id)) continue;
      if (auto node = tree.build(id)) {
        project = roots.insert(std::upper_bound(roots.begin(), roots.end(), *node, by_id), std::move(*node));
      }
      break;
    }
  }
  if (project != roots.end()) {
    for (core::IfcNode& node : adopted) project->children.push_back(std::move(node));
    return roots;
  }
  // Without a project each is a root of its own, among the others in ascending order.
  const auto middle = static_cast<std::ptrdiff_t>(roots.size());
  for (core::IfcNode& node : adopted) roots.push_back(std::move(node));
  std::inplace_merge(roots.begin(), roots.begin() + middle, roots.end(), by_id);
  return roots;
}

}  // namespace brelo::ifc
