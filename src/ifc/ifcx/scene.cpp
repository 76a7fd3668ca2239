#include "ifc/ifcx/scene.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "ifc/ifcx/inheritance.hpp"
#include "ifc/ifcx/mesh.hpp"
#include "support/ascii.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc::ifcx {

namespace {

// Row-vector transforms as the IFCX data writes them: translation in elements 12, 13, 14.
using Matrix = core::Matrix4;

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

// What read_mesh and read_curve may copy into a node: a mesh's points and the triangles its
// faces can give, a curve's points. A point or an index that turns out unusable only makes
// the mesh smaller or leaves it out, so the figures are read from the sizes alone and no mesh
// is read twice.
std::uint64_t mesh_size(std::optional<json::Value> mesh) {
  const auto points = member(mesh, "points");
  const auto indices = member(mesh, "faceVertexIndices");
  if (!points || !indices || !points->is_array() || !indices->is_array()) return 0;
  const auto faces = member(mesh, "faceVertexCounts");
  const std::uint64_t triangles = faces && faces->is_array() ? polygon_triangle_bound(indices->size(), *faces)
                                                             : indices->size() / 3;
  return points->size() == 0 || triangles == 0 ? 0 : core::mesh_bytes(points->size(), triangles);
}

std::uint64_t curve_size(std::optional<json::Value> curves) {
  const auto points = member(curves, "points");
  if (!points || !points->is_array() || points->size() < 2) return 0;
  return core::times(points->size(), core::kPointBytes);
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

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
  Builder(const ComposedMap& map, Resolver& resolver, core::ExpansionBudget& budget)
      : map_(map),
        resolver_(resolver),
        budget_(budget),
        on_path_(map.nodes.size(), 0),
        own_(map.nodes.size(), 0),
        typed_(map.nodes.size(), 0),
        subtree_(map.nodes.size(), 0) {}

  // Bytes the roots expand to, stopping as soon as they pass `room`.
  std::expected<std::uint64_t, std::string> count(std::span<const std::uint32_t> roots, std::uint64_t room);
  std::expected<std::vector<core::IfcNode>, std::string> build(std::span<const std::uint32_t> roots);

 private:
  // What one node holds, less the texts that depend on the name its parent gives it.
  std::expected<std::uint64_t, std::string> own_bytes(std::uint32_t composed);
  // What the node of `composed` (kNoNode for a path no entry addresses) holds under `name`.
  std::expected<std::uint64_t, std::string> node_bytes(std::uint32_t composed, std::string_view path,
                                                       std::optional<std::string_view> name);
  std::uint64_t property_bytes(const Attribute& a);
  std::expected<Frame, std::string> make(std::uint32_t composed, std::string_view path,
                                         std::optional<std::string_view> name, const Matrix& parent);

  const ComposedMap& map_;
  Resolver& resolver_;
  core::ExpansionBudget& budget_;
  std::vector<std::uint32_t> on_path_;  // per composed node: 1 while it is an ancestor
  std::vector<std::uint64_t> own_;      // per composed node: own_bytes, 0 until known
  std::vector<std::uint8_t> typed_;     // per composed node: 1 when it has a class code
  std::vector<std::uint64_t> subtree_;  // per composed node: its subtree's bytes, 0 until known
  std::unordered_map<std::uint32_t, std::uint64_t, support::KeyedHash> value_text_;  // arrays' and objects' texts
  std::string scratch_;
  std::uint32_t counter_ = 1;
};

std::uint64_t Builder::property_bytes(const Attribute& a) {
  // The row, its set and name (the key but the mark) and its value's text, as read_properties
  // writes them. A value named by many nodes is written once here.
  std::uint64_t text = 0;
  const json::Value v = map_.value(a.value);
  switch (v.kind()) {
    case json::Kind::Null: break;
    case json::Kind::Bool: text = v.as_bool() ? 4 : 5; break;
    case json::Kind::String: text = v.str().size(); break;
    case json::Kind::Number:
      scratch_.clear();
      json::append_compact(scratch_, v);
      text = scratch_.size();
      break;
    case json::Kind::Array:
    case json::Kind::Object: {
      const auto [it, fresh] = value_text_.try_emplace(a.value, 0);
      if (fresh) {
        scratch_.clear();
        json::append_compact(scratch_, v);
        it->second = scratch_.size();
      }
      text = it->second;
      break;
    }
  }
  return plus(core::kPropertyRowBytes + (a.key.size() - kPropMark.size()), text);
}

std::expected<std::uint64_t, std::string> Builder::own_bytes(std::uint32_t composed) {
  if (own_[composed] != 0) return own_[composed];
  auto resolved = resolver_.resolve_effective(composed);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  const Known known = read_known(map_, resolved->attributes);
  std::uint64_t bytes = core::kNodeBytes + map_.path(composed).size();
  if (const auto code = member(known.ifc_class, "code"); code && code->is_string()) {
    typed_[composed] = 1;
    bytes += code->str().size();
  }
  for (const Attribute* a : known.properties) bytes = plus(bytes, property_bytes(*a));
  bytes = plus(bytes, mesh_size(known.mesh));
  bytes = plus(bytes, curve_size(known.curves));
  own_[composed] = bytes;
  return bytes;
}

std::expected<std::uint64_t, std::string> Builder::node_bytes(std::uint32_t composed, std::string_view path,
                                                              std::optional<std::string_view> name) {
  // The entity type is the class code, else the name, else "IFCX".
  const std::uint64_t unnamed_type = std::string_view("IFCX").size();
  if (composed == kNoNode) {
    const std::uint64_t n = name ? name->size() : 0;
    return core::kNodeBytes + path.size() + n + (name ? n : unnamed_type);
  }
  auto own = own_bytes(composed);
  if (!own) return own;
  if (typed_[composed] != 0) return plus(*own, name ? name->size() : 0);
  return plus(*own, name ? 2 * name->size() : unnamed_type);
}

std::expected<std::uint64_t, std::string> Builder::count(std::span<const std::uint32_t> roots, std::uint64_t room) {
  // Subtrees that never met a repeated ancestor have the same size wherever they hang, and are
  // counted once: a file whose paths double level by level is counted in one pass over its
  // paths. Subtrees below a repeated ancestor are walked again for each place they hang, but
  // every visit adds at least a node's bytes, so the walk ends soon after `room` is passed.
  struct Walk {
    std::uint32_t node;
    std::span<const ChildRef> children;
    std::size_t next;
    std::uint64_t start;  // the total before the node's own bytes
    bool tainted;
  };
  std::vector<Walk> stack;
  std::uint64_t total = 0;
  // Adds one visit of the node under `name`; pushes it when its subtree must be walked.
  auto visit = [&](std::uint32_t node, std::string_view path,
                   std::optional<std::string_view> name) -> std::expected<void, std::string> {
    auto bytes = node_bytes(node, path, name);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (node == kNoNode) {
      total = plus(total, *bytes);
    } else if (on_path_[node] != 0) {
      total = plus(total, *bytes);
      stack.back().tainted = true;
    } else if (subtree_[node] != 0) {
      // The memo holds the subtree with the node's own bytes; the name's are added here.
      total = plus(total, plus(subtree_[node], *bytes - own_[node]));
    } else {
      auto e = resolver_.resolve_effective(node);
      if (!e) return std::unexpected(std::move(e).error());
      const std::uint64_t start = plus(total, *bytes - own_[node]);
      total = plus(total, *bytes);
      on_path_[node] = 1;
      stack.push_back(Walk{node, e->children, 0, start, false});
    }
    return {};
  };
  for (const std::uint32_t root : roots) {
    if (auto r = visit(root, map_.path(root), std::nullopt); !r) return std::unexpected(std::move(r).error());
    while (!stack.empty() && total <= room) {
      Walk& w = stack.back();
      if (w.next < w.children.size()) {
        const ChildRef c = w.children[w.next++];
        if (auto r = visit(c.target, c.path, c.name); !r) return std::unexpected(std::move(r).error());
        continue;
      }
      const Walk done = w;
      stack.pop_back();
      on_path_[done.node] = 0;
      if (!done.tainted) subtree_[done.node] = total - done.start;
      else if (!stack.empty()) stack.back().tainted = true;
    }
    if (total > room) break;
  }
  for (const Walk& w : stack) on_path_[w.node] = 0;
  return total;
}

std::expected<Frame, std::string> Builder::make(std::uint32_t composed, std::string_view path,
                                                std::optional<std::string_view> name, const Matrix& parent) {
  // Taken before the node is filled: the count has made sure the whole tree fits, and taking
  // node by node keeps what is built and what was counted the same.
  const auto bytes = node_bytes(composed, path, name);
  if (!bytes) return std::unexpected(bytes.error());
  if (!budget_.take(*bytes)) return std::unexpected(budget_.message());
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

std::expected<std::vector<core::IfcNode>, std::string> build_scene(const ComposedMap& map,
                                                                   std::span<const std::uint32_t> roots,
                                                                   core::ExpansionBudget& budget) {
  Resolver resolver(map);
  Builder builder(map, resolver, budget);
  // Counted before anything is built, so an expanding file is refused at the cost of its own
  // size, not of the tree it names.
  const std::uint64_t room = budget.passed() ? 0 : budget.bytes_limit() - budget.bytes_used();
  const auto bytes = builder.count(roots, room);
  if (!bytes) return std::unexpected(bytes.error());
  if (*bytes > room) {
    budget.take(*bytes);  // fails, and the budget says why
    return std::unexpected(budget.message());
  }
  return builder.build(roots);
}

}  // namespace brelo::ifc::ifcx
