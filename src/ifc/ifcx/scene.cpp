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

constexpr std::uint32_t kNone = UINT32_MAX;

// The attributes the builder reads, found in one pass over the node's attributes: the values it
// uses (document nodes, kNone when absent), the transform's rows and the class's code looked up
// once, the mesh and the curve as slots of Builder::shapes_, and the property attributes, a range
// of Builder::properties_.
struct Known {
  std::uint32_t transform = kNone, code = kNone, mesh = kNone, curves = kNone, diffuse = kNone, opacity = kNone;
  Range properties;
};

constexpr std::string_view kPropMark = "::prop::";

std::optional<json::Value> member(std::optional<json::Value> object, std::string_view key) {
  if (!object || !object->is_object()) return std::nullopt;
  return object->find(key);
}

// The local transform: exactly 4 rows of exactly 4 numbers, else the identity.
Matrix local_transform(std::optional<json::Value> rows) {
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

// Every element an array whose first three elements are numbers, as the file gives them; none
// as soon as one element is not.
std::optional<std::vector<core::Point3>> read_points(json::Value points) {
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
    out.push_back(core::Point3{xyz[0], xyz[1], xyz[2]});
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

// The members of a mesh that the reader uses, found in one pass over its members, the last of
// each key counting, as in a map built from the object.
struct MeshParts {
  std::optional<json::Value> points, indices, counts;
};

MeshParts mesh_parts(json::Value mesh) {
  MeshParts parts;
  for (const json::Member m : mesh.members()) {
    if (m.key == "points") parts.points = m.value;
    else if (m.key == "faceVertexIndices") parts.indices = m.value;
    else if (m.key == "faceVertexCounts") parts.counts = m.value;
  }
  return parts;
}

// What a mesh and a curve may copy into each node that places them: a mesh's points and the
// triangles its faces can give, a curve's points. A point or an index that turns out unusable
// only makes the mesh smaller or leaves it out, so the figures are read from the sizes (and a
// mesh's face counts) alone.
std::uint64_t mesh_size(const MeshParts& mesh) {
  const auto& [points, indices, faces] = mesh;
  if (!points || !indices || !points->is_array() || !indices->is_array()) return 0;
  const std::uint64_t triangles = faces && faces->is_array() ? polygon_triangle_bound(indices->size(), *faces)
                                                             : indices->size() / 3;
  return points->size() == 0 || triangles == 0 ? 0 : core::mesh_bytes(points->size(), triangles);
}

std::uint64_t curve_size(std::optional<json::Value> points) {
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

// A mesh or curve value, read at most once however many nodes inherit it and however often they
// are placed: what it gives (its points as the file gives them and a mesh's triangles, or
// nothing) is kept when more than one placement uses it; a value placed once is read for that
// placement alone.
struct Shape {
  std::uint64_t bytes = 0;     // what each placement copies into the document
  std::uint32_t value = 0;     // the mesh or curve
  std::uint32_t kept = kNone;  // its geometry in Builder::kept_, once read
  std::uint8_t uses = 0;       // placements, 2 standing for more than one
  bool mesh = false;
  bool read = false;    // what it gives is known: nothing, or `kept`
};

struct Geometry {
  std::vector<core::Point3> points;
  std::vector<core::Triangle> triangles;
};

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
        subtree_(map.nodes.size(), 0),
        known_(map.nodes.size()),
        visits_(map.nodes.size(), 0),
        first_parent_(map.nodes.size(), kNoNode),
        shape_slots_(2 * map.nodes.size(), kNone) {
    met_.reserve(map.nodes.size());
  }

  // Bytes the roots expand to, stopping as soon as they pass `room`.
  std::expected<std::uint64_t, std::string> count(std::span<const std::uint32_t> roots, std::uint64_t room);
  std::expected<std::vector<core::IfcNode>, std::string> build(std::span<const std::uint32_t> roots);

 private:
  std::optional<json::Value> value(std::uint32_t v) const {
    return v == kNone ? std::nullopt : std::optional<json::Value>(map_.value(v));
  }
  std::unexpected<std::string> refused() const { return std::unexpected(budget_.message()); }
  // Reads the node's attributes into known_[composed].
  bool read_known(std::uint32_t composed, std::span<const Attribute> attributes);
  // What one node holds, less the texts that depend on the name its parent gives it.
  std::expected<std::uint64_t, std::string> own_bytes(std::uint32_t composed);
  // What the node of `composed` (kNoNode for a path no entry addresses) holds under `name`.
  std::expected<std::uint64_t, std::string> node_bytes(std::uint32_t composed, std::string_view path,
                                                       std::optional<std::string_view> name);
  std::expected<std::uint64_t, std::string> property_bytes(const Attribute& a);
  // The slot in shapes_ of the mesh or curve attribute `a` (none when null), with what each
  // placement of it copies counted when it is first met.
  std::expected<std::uint32_t, std::string> shape_slot(const Attribute* a, bool mesh);
  // Marks every node that the build will place more than once, and every shape it will.
  void note_repeats();
  // What the mesh or curve gives; none when nothing.
  std::expected<std::optional<Geometry>, std::string> read_mesh(json::Value mesh);
  std::expected<std::optional<Geometry>, std::string> read_curve(json::Value curves);
  // The shape of `slot` placed by `w`: none when it gives no geometry.
  std::expected<std::optional<core::IfcGeometry>, std::string> place(std::uint32_t slot, const Matrix& w,
                                                                     const std::optional<core::Rgba>& color);
  std::vector<core::IfcProperty> rows(std::uint32_t composed);
  std::expected<Frame, std::string> make(std::uint32_t composed, std::string_view path,
                                         std::optional<std::string_view> name, const Matrix& parent);

  const ComposedMap& map_;
  Resolver& resolver_;
  core::ExpansionBudget& budget_;
  std::vector<std::uint32_t> on_path_;  // per composed node: 1 while it is an ancestor
  std::vector<std::uint64_t> own_;      // per composed node: own_bytes, 0 until known
  std::vector<std::uint8_t> typed_;     // per composed node: 1 when it has a class code
  std::vector<std::uint64_t> subtree_;  // per composed node: its subtree's bytes, 0 until known
  std::vector<Known> known_;            // per composed node, read with own_bytes
  std::vector<const Attribute*> properties_;
  // Per composed node: how often the count met it, 2 standing for more than once (and, after
  // note_repeats, for every node the build places more than once), and the node it was first
  // met under, in the order first met.
  std::vector<std::uint8_t> visits_;
  std::vector<std::uint32_t> first_parent_;
  std::vector<std::uint32_t> met_;
  std::vector<Shape> shapes_;
  // Per composed node, the slots of the mesh and the curve its own entries set, kNone until met:
  // the nodes that inherit them share them.
  std::vector<std::uint32_t> shape_slots_;
  std::vector<Geometry> kept_;
  std::unordered_map<std::uint32_t, std::uint64_t, support::KeyedHash> value_text_;  // arrays' and objects' texts
  // The property rows of nodes placed more than once, made at the first placement.
  std::unordered_map<std::uint32_t, std::vector<core::IfcProperty>, support::KeyedHash> kept_rows_;
  std::string scratch_;
  std::uint32_t counter_ = 1;
};

bool Builder::read_known(std::uint32_t composed, std::span<const Attribute> attributes) {
  if (!budget_.take_work(attributes.size())) return false;
  Known& k = known_[composed];
  k.properties.begin = static_cast<std::uint32_t>(properties_.size());
  const Attribute* mesh = nullptr;
  const Attribute* curves = nullptr;
  for (const Attribute& a : attributes) {
    const std::string_view key = a.key;
    if (key.find(kPropMark) != std::string_view::npos) properties_.push_back(&a);
    if (key.size() < 12) continue;
    if (key == "usd::xformop") k.transform = a.value;
    else if (key == "bsi::ifc::class") k.code = a.value;
    else if (key == "usd::usdgeom::mesh") mesh = &a;
    else if (key == "usd::usdgeom::basiscurves") curves = &a;
    else if (key == "bsi::ifc::presentation::diffuseColor") k.diffuse = a.value;
    else if (key == "bsi::ifc::presentation::opacity") k.opacity = a.value;
  }
  k.properties.size = static_cast<std::uint32_t>(properties_.size() - k.properties.begin);
  // The members of the transform and the class are looked through here, once for the node.
  for (std::uint32_t* v : {&k.transform, &k.code}) {
    if (*v == kNone) continue;
    const json::Value object = map_.value(*v);
    if (!budget_.take_work(object.size())) return false;
    const auto found = member(object, v == &k.transform ? "transform" : "code");
    *v = found ? found->index() : kNone;
  }
  for (const auto& [a, slot, is_mesh] : {std::tuple{mesh, &k.mesh, true}, std::tuple{curves, &k.curves, false}}) {
    const auto s = shape_slot(a, is_mesh);
    if (!s) return false;
    *slot = *s;
  }
  return true;
}

std::expected<std::uint64_t, std::string> Builder::property_bytes(const Attribute& a) {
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
        // Its elements were walked: a step for each byte of text they gave, at most one a byte
        // of the file.
        if (!budget_.take_work(scratch_.size())) return refused();
      }
      text = it->second;
      break;
    }
  }
  return plus(core::kPropertyRowBytes + (a.key.size() - kPropMark.size()), text);
}

std::expected<std::uint32_t, std::string> Builder::shape_slot(const Attribute* a, bool mesh) {
  if (a == nullptr) return kNone;
  std::uint32_t& slot = shape_slots_[2 * std::size_t{a->owner} + (mesh ? 0 : 1)];
  if (slot != kNone) return slot;
  const json::Value value = map_.value(a->value);
  if (!budget_.take_work(value.size())) return refused();
  slot = static_cast<std::uint32_t>(shapes_.size());
  Shape& shape = shapes_.emplace_back();
  shape.value = a->value;
  shape.mesh = mesh;
  if (mesh) {
    const MeshParts parts = mesh_parts(value);
    // The face counts are walked for the triangles they give.
    if (parts.counts && !budget_.take_work(parts.counts->size())) return refused();
    shape.bytes = mesh_size(parts);
  } else {
    shape.bytes = curve_size(member(value, "points"));
  }
  return slot;
}

std::expected<std::uint64_t, std::string> Builder::own_bytes(std::uint32_t composed) {
  if (own_[composed] != 0) return own_[composed];
  auto resolved = resolver_.resolve_effective(composed);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  if (!read_known(composed, resolved->attributes)) return refused();
  const Known& known = known_[composed];
  std::uint64_t bytes = core::kNodeBytes + map_.path(composed).size();
  if (const auto code = value(known.code); code && code->is_string()) {
    typed_[composed] = 1;
    bytes += code->str().size();
  }
  for (const Attribute* a : std::span(properties_).subspan(known.properties.begin, known.properties.size)) {
    auto row = property_bytes(*a);
    if (!row) return row;
    bytes = plus(bytes, *row);
  }
  for (const std::uint32_t slot : {known.mesh, known.curves})
    if (slot != kNone) bytes = plus(bytes, shapes_[slot].bytes);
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
    if (!budget_.take_step()) return refused();
    auto bytes = node_bytes(node, path, name);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (node == kNoNode) {
      total = plus(total, *bytes);
      return {};
    }
    if (visits_[node] == 0) {
      first_parent_[node] = stack.empty() ? kNoNode : stack.back().node;
      met_.push_back(node);
    }
    visits_[node] = visits_[node] == 0 ? 1 : 2;
    if (on_path_[node] != 0) {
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
        if (!budget_.take_step()) return refused();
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
  if (total <= room) note_repeats();
  return total;
}

void Builder::note_repeats() {
  // A node met once hangs once under the node it was met under, so it is placed as often as
  // that node: more than once when that node is (a subtree counted once and reused is placed
  // at each place it hangs). Parents are met before their children.
  for (const std::uint32_t node : met_) {
    const std::uint32_t parent = first_parent_[node];
    if (parent != kNoNode && visits_[parent] == 2) visits_[node] = 2;
    const Known& k = known_[node];
    for (const std::uint32_t slot : {k.mesh, k.curves}) {
      if (slot == kNone) continue;
      Shape& shape = shapes_[slot];
      shape.uses = shape.uses == 0 ? visits_[node] : 2;
    }
  }
  met_.clear();
  met_.shrink_to_fit();
  first_parent_.clear();
  first_parent_.shrink_to_fit();
}

std::expected<std::optional<Geometry>, std::string> Builder::read_mesh(json::Value mesh) {
  if (!budget_.take_work(mesh.size())) return refused();
  const auto [points, indices, counts] = mesh_parts(mesh);
  if (!points || !indices || !points->is_array() || !indices->is_array()) return std::nullopt;
  if (!budget_.take_work(points->size())) return refused();
  auto vertices = read_points(*points);
  if (!vertices) return std::nullopt;
  if (!budget_.take_work(indices->size())) return refused();
  const std::vector<std::uint32_t> slots = read_indices(*indices);
  std::vector<core::Triangle> triangles;
  if (counts && counts->is_array()) {
    if (!budget_.take_work(counts->size())) return refused();
    triangles = triangulate_polygons(slots, read_counts(*counts), vertices->size());
  } else {
    triangles = triangle_soup(slots, vertices->size());
  }
  if (triangles.empty()) return std::nullopt;
  return Geometry{std::move(*vertices), std::move(triangles)};
}

std::expected<std::optional<Geometry>, std::string> Builder::read_curve(json::Value curves) {
  if (!budget_.take_work(curves.size())) return refused();
  const auto points = member(curves, "points");
  if (!points || !points->is_array() || points->size() == 0) return std::nullopt;
  if (!budget_.take_work(points->size())) return refused();
  auto read = read_points(*points);
  if (!read || read->size() < 2) return std::nullopt;
  return Geometry{std::move(*read), {}};
}

std::expected<std::optional<core::IfcGeometry>, std::string> Builder::place(std::uint32_t slot, const Matrix& w,
                                                                            const std::optional<core::Rgba>& color) {
  if (slot == kNone) return std::nullopt;
  Shape& shape = shapes_[slot];
  Geometry g;
  if (shape.read) {
    if (shape.kept == kNone) return std::nullopt;
    g = kept_[shape.kept];
  } else {
    const json::Value value = map_.value(shape.value);
    auto read = shape.mesh ? read_mesh(value) : read_curve(value);
    if (!read) return std::unexpected(std::move(read).error());
    // What gives nothing is remembered at once; what gives geometry only when more placements
    // will copy it (a single placement takes it, and it would be read again should the count
    // have been wrong).
    if (!*read || shape.uses > 1) shape.read = true;
    if (!*read) return std::nullopt;
    g = std::move(**read);
    if (shape.uses > 1) {
      shape.kept = static_cast<std::uint32_t>(kept_.size());
      kept_.push_back(g);
    }
  }
  for (core::Point3& p : g.points) p = apply(w, p.x, p.y, p.z);
  if (shape.mesh) return core::IfcGeometry{core::Mesh{color, std::move(g.points), std::move(g.triangles)}};
  return core::IfcGeometry{core::Polyline{std::move(g.points)}};
}

std::vector<core::IfcProperty> Builder::rows(std::uint32_t composed) {
  const Range r = known_[composed].properties;
  if (r.size == 0) return {};
  const auto attributes = std::span<const Attribute* const>(properties_).subspan(r.begin, r.size);
  if (visits_[composed] < 2) return read_properties(map_, attributes);
  const auto [it, fresh] = kept_rows_.try_emplace(composed);
  if (fresh) it->second = read_properties(map_, attributes);
  return it->second;
}

std::expected<Frame, std::string> Builder::make(std::uint32_t composed, std::string_view path,
                                                std::optional<std::string_view> name, const Matrix& parent) {
  if (!budget_.take_step()) return refused();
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
  const Known known = composed == kNoNode ? Known{} : known_[composed];

  f.world = core::mat_mul(local_transform(value(known.transform)), parent);
  const auto code = value(known.code);
  if (code && code->is_string()) n.entity_type = support::ascii_uppered(code->str());
  else if (name) n.entity_type = std::string(*name);
  else n.entity_type = "IFCX";

  const auto color = read_color(value(known.diffuse), value(known.opacity));
  for (const std::uint32_t slot : {known.mesh, known.curves}) {
    auto placed = place(slot, f.world, color);
    if (!placed) return std::unexpected(std::move(placed).error());
    if (*placed) n.geometries.push_back(std::move(**placed));
  }
  if (composed == kNoNode) return f;
  n.properties = rows(composed);

  f.descends = on_path_[composed] == 0;
  if (f.descends) {
    auto resolved = resolver_.resolve_effective(composed);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    f.children = resolved->children;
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
        if (!budget_.take_step()) return refused();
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
  Resolver resolver(map, budget);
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
