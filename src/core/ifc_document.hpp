#pragma once
// The IFC scene tree: nodes with geometry already placed in document coordinates and in
// metres, their properties and children, plus the document's shared mesh prototypes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/coord.hpp"
#include "core/geometry.hpp"
#include "core/instanced.hpp"
#include "core/units.hpp"

namespace brelo::core {

// Alternatives of IfcGeometry.
struct Mesh {
  std::optional<Rgba> color;
  std::vector<Point3> vertices;
  std::vector<Triangle> triangles;

  bool operator==(const Mesh&) const = default;
};

// One placement of IfcDocument::prototypes[prototype]; an index out of range is an empty
// instance for every operation.
struct Instance {
  std::optional<Rgba> color;
  std::size_t prototype = 0;
  Matrix4 transform = kIdentity4;

  bool operator==(const Instance&) const = default;
};

struct Polyline {
  std::vector<Point3> points;

  bool operator==(const Polyline&) const = default;
};

using IfcGeometry = std::variant<Mesh, Instance, Polyline>;

struct IfcProperty {
  // Owning set's name or a group name such as "Classification"; may be empty.
  std::string property_set;
  std::string name;
  std::string value;

  bool operator==(const IfcProperty&) const = default;
};

struct IfcNode;

// The children of a node. Trees from files can be arbitrarily deep, so copying, comparing and
// destroying a list walk its subtree with an explicit stack instead of recursing once per
// level; otherwise a deep enough file would overflow the call stack. Apart from that it is a
// std::vector<IfcNode>.
class IfcNodeList : public std::vector<IfcNode> {
 public:
  using std::vector<IfcNode>::vector;
  IfcNodeList() = default;
  // Takes over a list built as a plain vector.
  IfcNodeList(std::vector<IfcNode>&& nodes) noexcept;
  IfcNodeList(const IfcNodeList& other);
  IfcNodeList(IfcNodeList&& other) noexcept = default;
  IfcNodeList& operator=(const IfcNodeList& other);
  IfcNodeList& operator=(IfcNodeList&& other) noexcept = default;
  ~IfcNodeList();

  bool operator==(const IfcNodeList& other) const;
};

// Copies and comparisons of child lists name the fields one by one (own_fields in
// ifc_document.cpp): a field added here must be added there too.
struct IfcNode {
  // STEP instance number (the IFCX reader numbers its nodes itself).
  std::uint32_t entity_id = 0;
  // ASCII upper case, e.g. IFCWALL.
  std::string entity_type;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> global_id;
  IfcNodeList children;
  std::vector<IfcGeometry> geometries;
  std::vector<IfcProperty> properties;

  bool operator==(const IfcNode&) const = default;
};

// Defined once IfcNode is complete: clang instantiates the constexpr vector move at once.
inline IfcNodeList::IfcNodeList(std::vector<IfcNode>&& nodes) noexcept
    : std::vector<IfcNode>(std::move(nodes)) {}

struct IfcDocument {
  std::string schema;
  // A label of the source's length unit; the tree's geometry is in metres whatever it says.
  Units units;
  CoordinateSystem coordinate_system;
  std::vector<IfcNode> roots;
  std::vector<MeshPrototype> prototypes;
  // One "{type} ({count}×)" line per representation item type left untessellated.
  std::vector<std::string> unhandled_item_types;
  std::optional<std::string> source_application;

  bool operator==(const IfcDocument&) const = default;
};

// Visits every node of the subtree in pre-order (a node before its children, children in
// order) with an explicit stack: a tree as deep as a file makes it cannot exhaust the call
// stack. `visit` must not add or remove children.
template <typename Node, typename Visit>
void walk_nodes(Node& root, Visit&& visit) {
  std::vector<Node*> stack{&root};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    visit(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(&*it);
  }
}

// Triangles of the node and its subtree: mesh triangles, plus for each instance its
// prototype's triangles (0 when the index is out of range); polylines count 0.
std::uint64_t triangle_count(const IfcNode& node, std::span<const MeshPrototype> prototypes);
std::uint64_t triangle_count(const IfcDocument& document);

// Every mesh vertex and polyline point p of the subtree becomes M·p, every instance placement
// T becomes M·T; with `flip`, every mesh triangle (a, b, c) becomes (a, c, b). Prototypes and
// colours are not touched: a caller that mirrors reverses the prototypes' windings itself.
void apply_affine_in_place(IfcNode& node, const Matrix4& m, bool flip);

// Multiplies mesh vertices, polyline points and instance translations of the subtree by
// `factor`. Prototypes are not touched: the caller scales them by the same factor.
void scale_linear_in_place(IfcNode& node, double factor);

// The boxes of a document's prototypes for the walks that place them: each is worked out from
// its vertices once, on its first use, however many nodes of however many roots place it. A
// walk per root that worked them out again would cost the roots times the vertices.
class PrototypeBoxes {
 public:
  explicit PrototypeBoxes(std::span<const MeshPrototype> prototypes) : prototypes_(prototypes) {}

  std::size_t size() const { return prototypes_.size(); }
  // The box of prototype `index`'s vertices (index < size()); none when it has no vertex.
  const std::optional<Aabb>& local(std::size_t index);
  // The boxes worked out from vertices so far.
  std::size_t computed() const { return computed_; }

 private:
  std::span<const MeshPrototype> prototypes_;
  std::vector<std::optional<std::optional<Aabb>>> boxes_;
  std::size_t computed_ = 0;
};

// Box of the subtree's mesh vertices, polyline points and placed prototype boxes (the box of
// the prototype box's eight corners, placed); none when the subtree holds no point.
std::optional<Aabb> bounds(const IfcNode& node, PrototypeBoxes& boxes);
std::optional<Aabb> bounds(const IfcNode& node, std::span<const MeshPrototype> prototypes);
// The roots' boxes joined in order, the prototype boxes shared among them.
std::optional<Aabb> bounds(const IfcDocument& document, PrototypeBoxes& boxes);
std::optional<Aabb> bounds(const IfcDocument& document);

// Takes out of the document every geometry with a coordinate that is not finite or is larger
// in size than half the largest number (so that every extent between two coordinates is a
// number too): a mesh or polyline with such a point, an instance whose placement is not finite
// or could carry a point of its prototype that far, and every instance of a prototype with
// such a vertex (the prototype itself is emptied, so that indices stay valid). A placement or a
// scale that overflowed would otherwise show as inf and NaN in every box and total built on the
// document. One line "{type} ({count}×) left out: coordinates out of range" per node type that
// lost geometry, count descending, then type by bytes; at most 50. `already` holds, by node
// type, the geometries a builder left out for the same cause before they reached the document
// (the overflow seen inside a primitive's own mesh); they are counted with the rest.
std::vector<std::string> leave_out_non_finite(IfcDocument& document,
                                              const std::map<std::string, std::size_t>& already = {});

// The words of those lines for their cause, which a builder that meets it gives too.
inline constexpr std::string_view kCoordinatesOutOfRange = "coordinates out of range";

}  // namespace brelo::core
