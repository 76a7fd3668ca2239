#include "ifc/ifcx/scene.hpp"

#include <algorithm>
#include <optional>

#include "ifc/ifcx/inheritance.hpp"
#include "ifc/ifcx/mesh.hpp"
#include "support/ascii.hpp"

namespace brelo::ifc::ifcx {

namespace {

// Row-vector transforms as the IFCX data writes them: translation in elements 12, 13, 14.
using Matrix = core::Matrix4;

std::string scene_budget_message(std::uint64_t budget) {
  return "scene expands to more than " + std::to_string(budget) + " nodes";
}

// The attributes the builder reads, found in one pass over the node's attributes.
struct Known {
  std::optional<json::Value> xformop, ifc_class, mesh, curves, diffuse, opacity;
  std::vector<const Attribute*> properties;
};

constexpr std::string_view kPropMark = "::prop::";

Known read_known(const ComposedMap& map, std::span<const Attribute> attributes) {
  Known k;
  for (const Attribute& a : attributes) {
    const std::string_view key = a.key;
    if (key.find(kPropMark) != std::string_view::npos) k.properties.push_back(&a);
    if (key.size() < 12) continue;
    if (key == "usd::xformop") k.xformop = map.value(a.value);
    else if (key == "bsi::ifc::class") k.ifc_class = map.value(a.value);
    else if (key == "usd::usdgeom::mesh") k.mesh = map.value(a.value);
    else if (key == "usd::usdgeom::basiscurves") k.curves = map.value(a.value);
    else if (key == "bsi::ifc::presentation::diffuseColor") k.diffuse = map.value(a.value);
    else if (key == "bsi::ifc::presentation::opacity") k.opacity = map.value(a.value);
  }
  return k;
}

std::optional<json::Value> member(std::optional<json::Value> object, std::string_view key) {
  if (!object || !object->is_object()) return std::nullopt;
  return object->find(key);
}

// The local transform: exactly 4 rows of exactly 4 numbers, else the identity.
Matrix local_transform(std::optional<json::Value> xformop) {
  const auto rows = member(xformop, "transform");
  if (!rows || !rows->is_array() || rows->size() != 4) return core::kIdentity4;
  Matrix m{};
  std::size_t k = 0;
  for (const json::Value row : rows->elements()) {
    if (!row.is_array() || row.size() != 4) return core::kIdentity4;
    for (const json::Value v : row.elements()) {
      const auto f = v.to_f64();
      if (!f) return core::kIdentity4;
      m[k++] = *f;
    }
  }
  return m;
}

core::Point3 apply(const Matrix& w, double x, double y, double z) {
  return core::Point3{x * w[0] + y * w[4] + z * w[8] + w[12], x * w[1] + y * w[5] + z * w[9] + w[13],
                      x * w[2] + y * w[6] + z * w[10] + w[14]};
}

// Every element an array whose first three elements are numbers, each placed by `w`; none as
// soon as one element is not.
std::optional<std::vector<core::Point3>> read_points(json::Value points, const Matrix& w) {
  std::vector<core::Point3> out;
  out.reserve(points.size());
  for (const json::Value p : points.elements()) {
    if (!p.is_array() || p.size() < 3) return std::nullopt;
    double xyz[3];
    auto it = p.elements().begin();
    for (double& c : xyz) {
      const auto f = (*it).to_f64();
      if (!f) return std::nullopt;
      c = *f;
      ++it;
    }
    out.push_back(apply(w, xyz[0], xyz[1], xyz[2]));
  }
  return out;
}

std::optional<core::Rgba> read_color(std::optional<json::Value> diffuse, std::optional<json::Value> opacity) {
  if (!diffuse || !diffuse->is_array() || diffuse->size() < 3) return std::nullopt;
  core::Rgba c{};
  auto it = diffuse->elements().begin();
  for (std::size_t k = 0; k < 3; ++k, ++it) {
    const auto f = (*it).to_f64();
    if (!f) return std::nullopt;
    c[k] = static_cast<float>(*f);
  }
  const auto alpha = opacity ? opacity->to_f64() : std::nullopt;
  c[3] = alpha ? static_cast<float>(*alpha) : 1.0f;
  return c;
}

std::optional<core::Mesh> read_mesh(std::optional<json::Value> mesh, const Matrix& w,
                                    const std::optional<core::Rgba>& color) {
  const auto points = member(mesh, "points");
  const auto indices = member(mesh, "faceVertexIndices");
  if (!points || !indices || !points->is_array() || !indices->is_array()) return std::nullopt;
  auto vertices = read_points(*points, w);
  if (!vertices) return std::nullopt;
  const std::vector<std::uint32_t> slots = read_indices(*indices);
  const auto counts = member(mesh, "faceVertexCounts");
  std::vector<core::Triangle> triangles =
      counts && counts->is_array() ? triangulate_polygons(slots, read_counts(*counts), vertices->size())
                                   : triangle_soup(slots, vertices->size());
  if (triangles.empty()) return std::nullopt;
  return core::Mesh{color, std::move(*vertices), std::move(triangles)};
}

std::optional<core::Polyline> read_curve(std::optional<json::Value> curves, const Matrix& w) {
  const auto points = member(curves, "points");
  if (!points || !points->is_array() || points->size() == 0) return std::nullopt;
  auto placed = read_points(*points, w);
  if (!placed || placed->size() < 2) return std::nullopt;
  return core::Polyline{std::move(*placed)};
}

std::vector<core::IfcProperty> read_properties(const ComposedMap& map, std::span<const Attribute* const> attributes) {
  std::vector<core::IfcProperty> out;
  out.reserve(attributes.size());
  for (const Attribute* a : attributes) {
    const std::string_view key = a->key;
    const std::size_t at = key.find(kPropMark);
    const json::Value v = map.value(a->value);
    std::string text;
    if (v.is_string()) text = v.str();
    else if (!v.is_null()) json::append_compact(text, v);
    out.push_back(core::IfcProperty{std::string(key.substr(0, at)), std::string(key.substr(at + kPropMark.size())),
                                    std::move(text)});
  }
  std::sort(out.begin(), out.end(), [](const core::IfcProperty& a, const core::IfcProperty& b) {
    if (a.property_set != b.property_set) return a.property_set < b.property_set;
    return a.name < b.name;
  });
  return out;
}

struct Frame {
  core::IfcNode node;
  std::span<const ChildRef> children;
  std::size_t next = 0;
  Matrix world{};
  std::uint32_t composed = kNoNode;
  bool descends = false;  // false when the path is already among its ancestors
};

class Builder {
 public:
  Builder(const ComposedMap& map, Resolver& resolver)
      : map_(map), resolver_(resolver), on_path_(map.nodes.size(), 0), subtree_(map.nodes.size(), 0) {}

  // Nodes the roots expand to, stopping once past kMaxSceneNodes.
  std::expected<std::uint64_t, std::string> count(std::span<const std::uint32_t> roots);
  std::expected<std::vector<core::IfcNode>, std::string> build(std::span<const std::uint32_t> roots);

 private:
  std::expected<Frame, std::string> make(std::uint32_t composed, std::string_view path,
                                         std::optional<std::string_view> name, const Matrix& parent);

  const ComposedMap& map_;
  Resolver& resolver_;
  std::vector<std::uint32_t> on_path_;  // per composed node: 1 while it is an ancestor
  std::vector<std::uint64_t> subtree_;  // per composed node: its subtree's size, 0 until known
  std::uint32_t counter_ = 1;
};

std::expected<std::uint64_t, std::string> Builder::count(std::span<const std::uint32_t> roots) {
  // Every visit stands for at least one node of the finished tree, so the walk ends after at
  // most the budget's worth of visits. Subtrees that never met a repeated ancestor have the same
  // size wherever they hang, and are counted once.
  struct Walk {
    std::uint32_t node;
    std::span<const ChildRef> children;
    std::size_t next;
    std::uint64_t start;
    bool tainted;
  };
  std::vector<Walk> stack;
  std::uint64_t total = 0;
  // Adds one visit of `node`; pushes it when its subtree must be walked.
  auto visit = [&](std::uint32_t node) -> std::expected<void, std::string> {
    if (node == kNoNode) {
      ++total;
    } else if (on_path_[node] != 0) {
      ++total;
      stack.back().tainted = true;
    } else if (subtree_[node] != 0) {
      total += subtree_[node];
    } else {
      ++total;
      auto e = resolver_.resolve_effective(node);
      if (!e) return std::unexpected(std::move(e).error());
      on_path_[node] = 1;
      stack.push_back(Walk{node, e->children, 0, total - 1, false});
    }
    if (total > kMaxSceneNodes) return std::unexpected(scene_budget_message(kMaxSceneNodes));
    return {};
  };
  for (const std::uint32_t root : roots) {
    if (auto r = visit(root); !r) return std::unexpected(std::move(r).error());
    while (!stack.empty()) {
      Walk& w = stack.back();
      if (w.next < w.children.size()) {
        if (auto r = visit(w.children[w.next++].target); !r) return std::unexpected(std::move(r).error());
        continue;
      }
      const Walk done = w;
      stack.pop_back();
      on_path_[done.node] = 0;
      if (!done.tainted) subtree_[done.node] = total - done.start;
      else if (!stack.empty()) stack.back().tainted = true;
    }
  }
  return total;
}

std::expected<Frame, std::string> Builder::make(std::uint32_t composed, std::string_view path,
                                                std::optional<std::string_view> name, const Matrix& parent) {
  Frame f;
  f.composed = composed;
  core::IfcNode& n = f.node;
  n.entity_id = counter_++;
  n.global_id = std::string(path);
  if (name) n.name = std::string(*name);
  auto resolved = resolver_.resolve_effective(composed);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  const Effective e = *resolved;
  const Known known = read_known(map_, e.attributes);

  f.world = core::mat_mul(local_transform(known.xformop), parent);
  const auto code = member(known.ifc_class, "code");
  if (code && code->is_string()) n.entity_type = support::ascii_uppered(code->str());
  else if (name) n.entity_type = std::string(*name);
  else n.entity_type = "IFCX";

  const auto color = read_color(known.diffuse, known.opacity);
  if (auto mesh = read_mesh(known.mesh, f.world, color)) n.geometries.emplace_back(std::move(*mesh));
  if (auto curve = read_curve(known.curves, f.world)) n.geometries.emplace_back(std::move(*curve));
  n.properties = read_properties(map_, known.properties);

  f.descends = composed != kNoNode && on_path_[composed] == 0;
  if (f.descends) {
    f.children = e.children;
    on_path_[composed] = 1;
  }
  return f;
}

std::expected<std::vector<core::IfcNode>, std::string> Builder::build(std::span<const std::uint32_t> roots) {
  std::vector<core::IfcNode> out;
  out.reserve(roots.size());
  std::vector<Frame> stack;
  for (const std::uint32_t root : roots) {
    auto first = make(root, map_.path(root), std::nullopt, core::kIdentity4);
    if (!first) return std::unexpected(std::move(first).error());
    stack.push_back(std::move(*first));
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.children.size()) {
        const ChildRef c = top.children[top.next++];
        const Matrix world = top.world;
        auto child = make(c.target, c.path, c.name, world);
        if (!child) return std::unexpected(std::move(child).error());
        stack.push_back(std::move(*child));
        continue;
      }
      Frame done = std::move(top);
      stack.pop_back();
      if (done.descends) on_path_[done.composed] = 0;
      if (stack.empty()) out.push_back(std::move(done.node));
      else stack.back().node.children.push_back(std::move(done.node));
    }
  }
  return out;
}

}  // namespace

std::uint64_t scene_budget(const ComposedMap& map) {
  const std::uint64_t entries = map.nodes.size() + map.refs.size();
  return std::clamp(entries * kMaxNodesPerEntry, kMinSceneBudget, kMaxSceneNodes);
}

std::expected<std::vector<core::IfcNode>, std::string> build_scene(const ComposedMap& map,
                                                                   std::span<const std::uint32_t> roots) {
  Resolver resolver(map);
  Builder builder(map, resolver);
  // Counted in full before anything is built, so an expanding file is refused at the cost of
  // its own size, not of the tree it names.
  const auto nodes = builder.count(roots);
  if (!nodes) return std::unexpected(nodes.error());
  if (const std::uint64_t budget = scene_budget(map); *nodes > budget)
    return std::unexpected(scene_budget_message(budget));
  return builder.build(roots);
}

}  // namespace brelo::ifc::ifcx
