/*
 * Checks how entries read through `read_entries` become scene nodes: triangulated meshes,
 * transforms composed down the tree, curves, colours, property rows, entity types and ids,
 * inheritance, and paths met again. Each test writes a few entries inline, reads them whole, and
 * inspects the roots, children, properties and geometries that come back. `mesh_of` and
 * `polyline_of` pick the first geometry of each kind, and `triangles_text` flattens triangles into
 * a string, so an expectation can be a single literal.
 */
#include "ifc/ifcx/scene.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifcx_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::read_entries;

// Scans the node's geometry variants in order and returns the first Mesh, or null when there is
// none; the "no mesh" cases below rely on that null.
const core::Mesh* mesh_of(const core::IfcNode& n) {
  for (const auto& g : n.geometries)
    if (const auto* m = std::get_if<core::Mesh>(&g)) return m;
  return nullptr;
}

// Same scan for the first Polyline; null when the reader left out the curve.
const core::Polyline* polyline_of(const core::IfcNode& n) {
  for (const auto& g : n.geometries)
    if (const auto* p = std::get_if<core::Polyline>(&g)) return p;
  return nullptr;
}

// Each triangle becomes "(i,j,k)" in stored order. "no mesh" marks an absent mesh, so an empty
// string would mean a mesh kept with zero triangles, which no case expects.
std::string triangles_text(const core::IfcNode& n) {
  const core::Mesh* m = mesh_of(n);
  if (m == nullptr) return "no mesh";
  std::string out;
  for (const auto& t : m->triangles) {
    out += "(" + std::to_string(t.indices[0]) + "," + std::to_string(t.indices[1]) + "," +
           std::to_string(t.indices[2]) + ")";
  }
  return out;
}

// Builds one entry at path "m". Passing no `counts` leaves out faceVertexCounts, so the reader
// takes indices three at a time. The extra "s::prop::kept" row lets each case check that the
// node's other content survives.
std::string mesh_entry(std::string_view points, std::string_view indices, std::string_view counts = "") {
  std::string mesh = R"({"path": "m", "attributes": {"usd::usdgeom::mesh": {"points": )" + std::string(points) +
                     R"(, "faceVertexIndices": )" + std::string(indices);
  if (!counts.empty()) mesh += R"(, "faceVertexCounts": )" + std::string(counts);
  return mesh + R"(}, "s::prop::kept": true}})";
}

// Four corners, so valid indices are 0 to 3; 7, -1, 2.5 and "2" are all unusable against it.
constexpr std::string_view kSquare = "[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]";
// Six points, valid indices 0 to 5, for cases whose faces need more than four corners.
constexpr std::string_view kSix = "[[0,0,0],[1,0,0],[1,1,0],[0,1,0],[2,0,0],[2,1,0]]";

// Worked cases: counts [4] over 0,1,2,3 fan from the first corner into (0,1,2)(0,2,3). Without
// counts the same indices give only (0,1,2), the leftover 3 being ignored. In "[2, 3, 2^64-1, 3]"
// the face of two is skipped, the face of three uses 0,2,3, and the last face starts past the end.
TEST(IfcxScene, MeshTriangles) {
  const struct {
    std::string entry;
    std::string triangles;
  } cases[] = {
      {mesh_entry(kSquare, "[0,1,2,3]", "[4]"), "(0,1,2)(0,2,3)"},
      {mesh_entry(kSquare, "[0,1,2,3]"), "(0,1,2)"},
      {mesh_entry(kSquare, "[0,1,7, 0,2,3]"), "(0,2,3)"},
      // A fractional count is 0 and moves nothing, so the last face takes the fourth to sixth.
      {mesh_entry(kSix, "[0,1,2, 3,4,5]", "[3, 1.5, 3]"), "(0,1,2)(3,4,5)"},
      // A bad index keeps its slot: only the triangle that uses it goes.
      {mesh_entry(kSquare, "[0,1,-1, 0,1,2, 1,2,3]"), "(0,1,2)(1,2,3)"},
      {mesh_entry(kSquare, "[0,1,2.5, 0,1,2, 1,2,3]"), "(0,1,2)(1,2,3)"},
      {mesh_entry(kSquare, R"([0,1,"2", 0,1,2, 1,2,3])"), "(0,1,2)(1,2,3)"},
      // 2^32 + 1 and 2^64 + 1 never wrap to vertex 1.
      {mesh_entry(kSquare, "[0,4294967297,2, 0,1,2]"), "(0,1,2)"},
      {mesh_entry(kSquare, "[0,18446744073709551617,2, 0,1,2]"), "(0,1,2)"},
      // In a face, the fan skips the triangles that use a bad index and keeps the others.
      {mesh_entry(kSix, "[0,1,-1,2,3, 0,4,5]", "[5, 3]"), "(0,2,3)(0,4,5)"},
      {mesh_entry(kSix, "[-1,1,2, 0,4,5]", "[3, 3]"), "(0,4,5)"},
      // Faces of two, faces past the end and a huge count: skipped, and the cursor saturates.
      {mesh_entry(kSix, "[0,1, 0,2,3]", "[2, 3, 18446744073709551615, 3]"), "(0,2,3)"},
      {mesh_entry(kSquare, "[0,1,2]", "[4]"), "no mesh"},
      {mesh_entry("[[0,0,0],[1,0,0],[1,2],[0,1,0]]", "[0,1,3]"), "no mesh"},
      {mesh_entry(kSquare, "[]"), "no mesh"},
  };
  // One entry per case, so each document must have exactly one root, the mesh node.
  for (const auto& c : cases) {
    const auto doc = read_entries(c.entry);
    ASSERT_EQ(doc.roots.size(), 1u) << c.entry;
    EXPECT_EQ(triangles_text(doc.roots[0]), c.triangles) << c.entry;
    // Whatever happens to the mesh, the node keeps its other content.
    EXPECT_EQ(doc.roots[0].properties.size(), 1u) << c.entry;
  }
}

// Row vectors multiply as v·K·P. Vertex (1,1,1) gets k's +10 in x and then p's +5 in y, giving
// (11,6,1). The curve point (0,0,0) becomes (10,5,0).
TEST(IfcxScene, TransformsComposeAsRowVectorsDownTheTree) {
  const auto doc = read_entries(R"(
    {"path": "p", "children": {"c": "k"},
     "attributes": {"usd::xformop": {"transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,5,0,1]]}}},
    {"path": "k", "attributes": {
      "usd::xformop": {"transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[10,0,0,1]]},
      "usd::usdgeom::mesh": {"points": [[1,1,1],[2,1,1],[1,2,1]], "faceVertexIndices": [0,1,2]},
      "usd::usdgeom::basiscurves": {"points": [[1,1,1],[0,0,0]]}}})");
  ASSERT_EQ(doc.roots.size(), 1u);
  ASSERT_EQ(doc.roots[0].children.size(), 1u);
  const auto& k = doc.roots[0].children[0];
  ASSERT_NE(mesh_of(k), nullptr);
  // (1,1,1) plus k's translation (10,0,0) plus p's (0,5,0).
  EXPECT_EQ(mesh_of(k)->vertices[0], (core::Point3{11, 6, 1}));
  ASSERT_NE(polyline_of(k), nullptr);
  EXPECT_EQ(polyline_of(k)->points, (std::vector<core::Point3>{{11, 6, 1}, {10, 5, 0}}));
  // Mesh first, then the polyline.
  EXPECT_TRUE(std::holds_alternative<core::Mesh>(k.geometries[0]));
}

// The cases are a matrix of three rows, a string element and a short last row. Had the last one
// been read, it would move x by 5. Every case must leave vertex (1,2,3) unmoved.
TEST(IfcxScene, MalformedTransformsAreTheIdentity) {
  for (std::string_view t : {"[[1,0,0,0],[0,1,0,0],[0,0,1,5]]", R"([[1,0,0,0],[0,1,0,0],[0,0,1,0],[5,0,0,"1"]])",
                             "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[5,0,0]]"}) {
    const auto doc = read_entries(R"({"path": "a", "attributes": {"usd::xformop": {"transform": )" + std::string(t) +
                                  R"(}, "usd::usdgeom::mesh": {"points": [[1,2,3],[0,0,0],[1,0,0]], "faceVertexIndices": [0,1,2]}}})");
    ASSERT_EQ(doc.roots.size(), 1u);
    ASSERT_NE(mesh_of(doc.roots[0]), nullptr) << t;
    EXPECT_EQ(mesh_of(doc.roots[0])->vertices[0], (core::Point3{1, 2, 3})) << t;
  }
}

// Three good points are kept. One point, no points, or one point of only two coordinates all give
// no curve: a single bad point drops the whole curve, not just itself.
TEST(IfcxScene, CurvesNeedTwoGoodPoints) {
  const struct {
    std::string points;
    std::size_t count;
  } cases[] = {{"[[0,0,0],[1,0,0],[1,1,0]]", 3}, {"[[0,0,0]]", 0}, {"[]", 0}, {"[[0,0,0],[1,0]]", 0}};
  for (const auto& c : cases) {
    const auto doc = read_entries(R"({"path": "a", "attributes": {"usd::usdgeom::basiscurves": {"points": )" + c.points + "}}}");
    const auto* p = polyline_of(doc.roots.at(0));
    EXPECT_EQ(p == nullptr ? 0 : p->points.size(), c.count) << c.points;
  }
}

// Colour attaches to the mesh. Opacity 0.5 becomes alpha. A fourth component is ignored and alpha
// stays 1. Components are not clamped, so 2 is kept. A non-numeric opacity leaves alpha 1. Two
// components, or a string component, give no colour at all.
TEST(IfcxScene, Colours) {
  const struct {
    std::string attributes;
    std::optional<core::Rgba> color;
  } cases[] = {
      {R"("bsi::ifc::presentation::diffuseColor": [1, 0, 0], "bsi::ifc::presentation::opacity": 0.5)", core::Rgba{1, 0, 0, 0.5f}},
      {R"("bsi::ifc::presentation::diffuseColor": [0.2, 0.4, 2, 9])", core::Rgba{0.2f, 0.4f, 2, 1}},
      {R"("bsi::ifc::presentation::diffuseColor": [1, 0, 0], "bsi::ifc::presentation::opacity": "x")", core::Rgba{1, 0, 0, 1}},
      {R"("bsi::ifc::presentation::diffuseColor": [1, 0])", std::nullopt},
      {R"("bsi::ifc::presentation::diffuseColor": [1, "0", 0])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto doc = read_entries(R"({"path": "a", "attributes": {)" + c.attributes +
                                  R"(, "usd::usdgeom::mesh": {"points": [[0,0,0],[1,0,0],[1,1,0]], "faceVertexIndices": [0,1,2]}}})");
    ASSERT_NE(mesh_of(doc.roots.at(0)), nullptr);
    EXPECT_EQ(mesh_of(doc.roots[0])->color, c.color) << c.attributes;
  }
}

// Keys split at the first "::prop::", so "a::prop::b::prop::c" is set "a" with name "b::prop::c".
// "plain" has no mark and gives no row: 6 attributes, 5 rows. Rows sort by set ("a" < "ab" <
// "pset") and then by name. Arrays and objects come back as compact JSON with object keys sorted,
// so {"z","b"} is written b first.
TEST(IfcxScene, PropertiesSplitAtTheFirstMarkAndSortBySetThenName) {
  const auto doc = read_entries(R"({"path": "a", "attributes": {
    "pset::prop::Width": 0.3, "a::prop::b::prop::c": "text", "pset::prop::Array": [1, {"z": null, "b": 1e16}],
    "pset::prop::Flag": false, "ab::prop::x": 1, "plain": 1}})");
  std::vector<std::string> rows;
  for (const auto& p : doc.roots.at(0).properties) rows.push_back(p.property_set + "|" + p.name + "|" + p.value);
  EXPECT_EQ(rows, (std::vector<std::string>{"a|b::prop::c|text", "ab|x|1", "pset|Array|[1,{\"b\":1e16,\"z\":null}]",
                                            "pset|Flag|false", "pset|Width|0.3"}));
}

// Roots are A, E and F, since B, C and D are children. A child listed under key "Wall" takes that
// key as name and type. C's class code "ifcwall" is upper-cased and wins over its key "x". An
// empty code gives an empty type, and a numeric code falls back to "IFCX". Ids count up
// depth-first: A1, B2, D3, C4, E5.
TEST(IfcxScene, EntityTypesNamesAndIds) {
  const auto doc = read_entries(R"(
    {"path": "A", "children": {"Wall": "B", "x": "C"}},
    {"path": "B", "children": {"d": "D"}},
    {"path": "C", "attributes": {"bsi::ifc::class": {"code": "ifcwall"}}},
    {"path": "E", "attributes": {"bsi::ifc::class": {"code": ""}}},
    {"path": "F", "attributes": {"bsi::ifc::class": {"code": 5}}})");
  ASSERT_EQ(doc.roots.size(), 3u);
  const auto& a = doc.roots[0];
  EXPECT_EQ(a.entity_type, "IFCX");
  EXPECT_FALSE(a.name);
  EXPECT_EQ(a.entity_id, 1u);
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].entity_type, "Wall");
  EXPECT_EQ(a.children[0].name, "Wall");
  EXPECT_EQ(a.children[0].entity_id, 2u);
  // D is listed but never addressed: it is still a node, named, with nothing else.
  ASSERT_EQ(a.children[0].children.size(), 1u);
  EXPECT_EQ(a.children[0].children[0].entity_id, 3u);
  EXPECT_EQ(a.children[0].children[0].global_id, "D");
  EXPECT_EQ(a.children[1].entity_type, "IFCWALL");
  EXPECT_EQ(a.children[1].entity_id, 4u);
  EXPECT_EQ(doc.roots[1].entity_type, "");
  EXPECT_EQ(doc.roots[1].entity_id, 5u);
  EXPECT_EQ(doc.roots[2].entity_type, "IFCX");
}

// Inherits apply in key order ("first" t1, "gone", "second" t2), so b=2 from t2 overrides t1's
// b=1, and own c=3 overrides both. "nowhere" names no entry and adds nothing. Children merge the
// same way per key: c from t2 (x2), d from n itself (x4).
TEST(IfcxScene, InheritanceOrderAndOwnValuesWin) {
  const auto doc = read_entries(R"(
    {"path": "t1", "attributes": {"s::prop::a": 1, "s::prop::b": 1}, "children": {"c": "x1"}},
    {"path": "t2", "attributes": {"s::prop::b": 2, "s::prop::c": 2}, "children": {"c": "x2", "d": "x3"}},
    {"path": "n", "inherits": {"second": "t2", "first": "t1", "gone": "nowhere"},
     "attributes": {"s::prop::c": 3}, "children": {"d": "x4"}},
    {"path": "top", "children": {"n": "n", "t1": "t1", "t2": "t2"}})");
  ASSERT_EQ(doc.roots.size(), 1u);
  // top's children are ordered by key, and "n" sorts before "t1" and "t2".
  const auto& n = doc.roots[0].children.at(0);
  std::vector<std::string> rows;
  for (const auto& p : n.properties) rows.push_back(p.name + "=" + p.value);
  EXPECT_EQ(rows, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
  ASSERT_EQ(n.children.size(), 2u);
  EXPECT_EQ(n.children[0].global_id, "x2");
  EXPECT_EQ(n.children[1].global_id, "x4");
}

// Keys i1..i6 apply t1 to t6 in that order whatever their order in the file. k is given by t1, t2
// and t4, so the last, 4, stays. y from t2 yields to the node's own 9.
TEST(IfcxScene, ManyInheritedNodesWithKeysOutOfOrderKeepTheLastOfEachKey) {
  // Seven sorted runs (six inherited nodes and the node's own), an odd number, in descending
  // and overlapping keys: the later inherited name wins, the node's own over all.
  const auto doc = read_entries(R"(
    {"path": "t1", "attributes": {"s::prop::k": 1, "s::prop::z": 1}},
    {"path": "t2", "attributes": {"s::prop::y": 2, "s::prop::k": 2}},
    {"path": "t3", "attributes": {"s::prop::x": 3}},
    {"path": "t4", "attributes": {"s::prop::w": 4, "s::prop::k": 4}},
    {"path": "t5", "attributes": {"s::prop::v": 5}},
    {"path": "t6", "attributes": {"s::prop::u": 6}},
    {"path": "n", "inherits": {"i6": "t6", "i2": "t2", "i5": "t5", "i1": "t1", "i4": "t4", "i3": "t3"},
     "attributes": {"s::prop::y": 9}},
    {"path": "top", "children": {"n": "n", "1": "t1", "2": "t2", "3": "t3", "4": "t4", "5": "t5", "6": "t6"}})");
  ASSERT_EQ(doc.roots.size(), 1u);
  // Index 6 because child keys "1" to "6" sort before "n".
  const auto& n = doc.roots[0].children.at(6);
  ASSERT_EQ(n.global_id, "n");
  std::vector<std::string> rows;
  for (const auto& p : n.properties) rows.push_back(p.name + "=" + p.value);
  EXPECT_EQ(rows, (std::vector<std::string>{"k=4", "u=6", "v=5", "w=4", "x=3", "y=9", "z=1"}));
}

// P under r lists itself as a child: that copy is built one level down, but with no children,
// because P is already on the path. P's inherit of itself adds nothing beyond its own row.
TEST(IfcxScene, RepeatedPathsEndTheDescentOneLevelDown) {
  const auto doc = read_entries(R"(
    {"path": "r", "children": {"p": "P"}},
    {"path": "P", "children": {"again": "P"}, "inherits": {"self": "P"}, "attributes": {"s::prop::v": 1}})");
  ASSERT_EQ(doc.roots.size(), 1u);
  const auto& p = doc.roots[0].children.at(0);
  ASSERT_EQ(p.children.size(), 1u);
  EXPECT_EQ(p.children[0].global_id, "P");
  EXPECT_TRUE(p.children[0].children.empty());
  // Inherited from itself: its own attributes.
  EXPECT_EQ(p.children[0].properties.size(), 1u);
}

// Roots are A, X, Y and Z; B is Z's child. Resolving A enters B, which meets A on the stack and
// takes only A's own "a", so B is a,b,x. A then takes all of B plus Y: a,b,x,y.
TEST(IfcxScene, ACycleOfInheritsIsResolvedFromWhereItIsFirstEntered) {
  // A, built first, enters the cycle A -> B -> A: it takes all that B gives. B took A's own
  // attributes where its inherit led back to A, and keeps what it was resolved to then
  // wherever it is built later, however often.
  const auto doc = read_entries(R"(
    {"path": "A", "inherits": {"b": "B", "y": "Y"}, "attributes": {"s::prop::a": 1}},
    {"path": "B", "inherits": {"a": "A", "x": "X"}, "attributes": {"s::prop::b": 1}},
    {"path": "X", "attributes": {"s::prop::x": 1}},
    {"path": "Y", "attributes": {"s::prop::y": 1}},
    {"path": "Z", "children": {"b1": "B", "b2": "B"}})");
  auto names = [](const core::IfcNode& n) {
    std::string out;
    for (const auto& p : n.properties) out += p.name;
    return out;
  };
  // Four roots in path order A, X, Y, Z, so index 3 is Z.
  ASSERT_EQ(doc.roots.size(), 4u);
  EXPECT_EQ(doc.roots[0].global_id, "A");
  EXPECT_EQ(names(doc.roots[0]), "abxy");
  const auto& z = doc.roots[3];
  ASSERT_EQ(z.children.size(), 2u);
  for (const auto& b : z.children) EXPECT_EQ(names(b), "abx");
}

// Under P, +10 in x gives vertex (11,1,1). Under Q, scaling by 2 then +5 in y turns (1,1,1) into
// (2,7,2). Directly under r nothing moves. The type root has no colour, since the red belongs to
// K's own attributes.
TEST(IfcxScene, AShapeSharedByPlacementsAndInheritorsIsPlacedByEachTransform) {
  // K is placed under P, under Q and under r; the type that gives K its mesh and curve is a
  // root of its own. Each placement has its own copy, placed by its own transforms.
  const auto doc = read_entries(R"(
    {"path": "r", "children": {"a": "P", "b": "Q", "c": "K"}},
    {"path": "P", "children": {"k": "K"}, "attributes": {"usd::xformop": {"transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[10,0,0,1]]}}},
    {"path": "Q", "children": {"k": "K"}, "attributes": {"usd::xformop": {"transform": [[2,0,0,0],[0,2,0,0],[0,0,2,0],[0,5,0,1]]}}},
    {"path": "K", "inherits": {"t": "type"}, "attributes": {"s::prop::own": 1, "bsi::ifc::presentation::diffuseColor": [1, 0, 0]}},
    {"path": "type", "attributes": {"s::prop::t": [2, 3],
      "usd::usdgeom::mesh": {"points": [[1,1,1],[2,1,1],[1,2,1]], "faceVertexIndices": [0,1,2]},
      "usd::usdgeom::basiscurves": {"points": [[0,0,0],[1,0,0]]}}})");
  ASSERT_EQ(doc.roots.size(), 2u);
  const auto& r = doc.roots[0];
  ASSERT_EQ(r.children.size(), 3u);
  const struct {
    const core::IfcNode* node;
    std::vector<core::Point3> vertices;
    std::vector<core::Point3> curve;
    std::optional<core::Rgba> color;
  } placements[] = {
      {&r.children[0].children.at(0), {{11, 1, 1}, {12, 1, 1}, {11, 2, 1}}, {{10, 0, 0}, {11, 0, 0}}, core::Rgba{1, 0, 0, 1}},
      {&r.children[1].children.at(0), {{2, 7, 2}, {4, 7, 2}, {2, 9, 2}}, {{0, 5, 0}, {2, 5, 0}}, core::Rgba{1, 0, 0, 1}},
      {&r.children[2], {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {{0, 0, 0}, {1, 0, 0}}, core::Rgba{1, 0, 0, 1}},
      {&doc.roots[1], {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {{0, 0, 0}, {1, 0, 0}}, std::nullopt},
  };
  for (const auto& p : placements) {
    const core::Mesh* mesh = mesh_of(*p.node);
    ASSERT_NE(mesh, nullptr) << p.node->global_id.value();
    EXPECT_EQ(mesh->vertices, p.vertices);
    EXPECT_EQ(triangles_text(*p.node), "(0,1,2)");
    EXPECT_EQ(mesh->color, p.color);
    ASSERT_NE(polyline_of(*p.node), nullptr);
    EXPECT_EQ(polyline_of(*p.node)->points, p.curve);
  }
  // Only the three copies of K are checked here. Rows sort by name, "own" before "t", and the
  // array value is written compactly as [2,3].
  for (int k = 0; k < 3; ++k) {
    const auto& node = *placements[k].node;
    ASSERT_EQ(node.properties.size(), 2u);
    EXPECT_EQ(node.properties[0].name + "=" + node.properties[0].value, "own=1");
    EXPECT_EQ(node.properties[1].name + "=" + node.properties[1].value, "t=[2,3]");
  }
}

// Ids go r1, A2, S3, B4, S5: each copy of S is a node of its own with its own id.
TEST(IfcxScene, APathUnderTwoParentsIsBuiltTwice) {
  const auto doc = read_entries(R"(
    {"path": "r", "children": {"a": "A", "b": "B"}},
    {"path": "A", "children": {"s": "S"}}, {"path": "B", "children": {"s": "S"}}, {"path": "S"})");
  const auto& r = doc.roots.at(0);
  EXPECT_EQ(r.children.at(0).children.at(0).entity_id, 3u);
  EXPECT_EQ(r.children.at(1).children.at(0).entity_id, 5u);
}

}  // namespace
}  // namespace brelo::ifc
