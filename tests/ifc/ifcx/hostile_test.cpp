// Tiny generated documents that would crash, hang or exhaust memory without the reader's guards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/budget.hpp"
#include "ifc/ifcx/inheritance.hpp"
#include "ifcx_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::ifcx_outcome;
using testing::ifcx_text;
using testing::read_ifcx;

TEST(IfcxHostile, JsonNestedAMillionDeepIsRefusedByTheParser) {
  std::string text = R"({"data": [{"path": "a", "attributes": {"x": )";
  text += std::string(1'000'000, '[');
  text += std::string(1'000'000, ']');
  text += "}}]}";
  EXPECT_EQ(ifcx_outcome(text), "IFCX (IFC5) parse error: invalid JSON: recursion limit exceeded at line 1 column 169");
}

TEST(IfcxHostile, AChildChainAsLongAsTheFileIsBuiltWithoutRecursion) {
  constexpr int kDepth = 200'000;
  std::string entries;
  for (int i = 0; i < kDepth; ++i) {
    if (i > 0) entries += ',';
    entries += R"({"path": "n)" + std::to_string(i) + R"(", "children": {"c": "n)" + std::to_string(i + 1) + R"("}})";
  }
  const auto doc = read_ifcx(ifcx_text(entries));
  ASSERT_EQ(doc.roots.size(), 1u);
  int depth = 1;
  for (const core::IfcNode* n = &doc.roots[0]; !n->children.empty(); n = &n->children[0]) ++depth;
  EXPECT_EQ(depth, kDepth + 1);
}

// Level i has nodes a{i} and b{i}, each inheriting both nodes of level i + 1 and adding one
// attribute; `bottom` closes a cycle back to the top when given.
std::string diamond(int levels, bool cycle) {
  std::string entries = R"({"path": "n", "inherits": {"x": "a0"}})";
  for (int i = 0; i < levels; ++i) {
    for (const char* side : {"a", "b"}) {
      const std::string next = std::to_string(i + 1);
      entries += R"(,{"path": ")" + std::string(side) + std::to_string(i) + R"(", "inherits": {"x": "a)" + next +
                 R"(", "y": "b)" + next + R"("}, "attributes": {"s::prop::)" + side + std::to_string(i) + R"(": 1}})";
    }
  }
  if (cycle) entries += R"(,{"path": "a)" + std::to_string(levels) + R"(", "inherits": {"up": "a0"}})";
  return ifcx_text(entries);
}

TEST(IfcxHostile, DiamondInheritanceFortyLevelsDeepIsResolvedOncePerPath) {
  const auto doc = read_ifcx(diamond(40, false));
  ASSERT_FALSE(doc.roots.empty());
  EXPECT_EQ(doc.roots[0].global_id, "a0");
  // a0 has its own attribute and those of both nodes of every level below it.
  EXPECT_EQ(doc.roots[0].properties.size(), 79u);
}

TEST(IfcxHostile, DiamondInheritanceWithACycleIsResolvedOncePerPathToo) {
  // The cycle back to a0 no longer makes every level below it resolve again for each way down
  // to it (2^40 of them): each node is resolved once, and the read takes a few steps a byte.
  const std::string text = diamond(40, true);
  std::uint64_t steps = 0;
  core::IfcDocument doc;
  ASSERT_EQ(ifcx_outcome(text, 0, nullptr, &doc), "ok");
  ASSERT_FALSE(doc.roots.empty());
  EXPECT_EQ(doc.roots[0].global_id, "a0");
  // Resolved first, a0 takes the whole cycle: what it had without it (a40 adds nothing).
  EXPECT_EQ(doc.roots[0].properties.size(), 79u);
  EXPECT_EQ(testing::ifcx_work_outcome(text, 0, &steps), "ok");
  EXPECT_LT(steps, 4 * text.size());
}

// The members "{prefix}0" to "{prefix}{n - 1}", each naming `target`.
std::string names(std::string_view prefix, std::string_view target, std::uint64_t n) {
  std::string out;
  for (std::uint64_t i = 0; i < n; ++i)
    out += (i > 0 ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + R"(": ")" + std::string(target) + '"';
  return out;
}

// T inherits C under n names, C inherits T and D under n names each, D inherits T and an empty
// node E under n names each: C and D meet T on the stack, and were resolved again for each way
// to them (D n² times, walking its 2n inherits each time).
std::string inheritance_row(int n) {
  return ifcx_text(R"({"path": "T", "inherits": {)" + names("c", "C", n) + R"(}, "attributes": {"s::prop::t": 1}},)"
                   R"({"path": "C", "inherits": {)" + names("t", "T", n) + "," + names("d", "D", n) +
                   R"(}, "attributes": {"s::prop::c": 1}},)"
                   R"({"path": "D", "inherits": {)" + names("t", "T", n) + "," + names("e", "E", n) +
                   R"(}, "attributes": {"s::prop::d": 1}},)"
                   R"({"path": "E"})");
}

TEST(IfcxHostile, NodesOnAnInheritanceCycleAreResolvedOnceEach) {
  constexpr int kNames = 300;
  const std::string text = inheritance_row(kNames);
  core::IfcDocument doc;
  ASSERT_EQ(ifcx_outcome(text, 0, nullptr, &doc), "ok");
  // Every node is a root. C, built first, enters the cycle and gives D all it has; T, met inside
  // D, took C's own attribute where its inherits led back to C.
  std::vector<std::string> held;
  for (const core::IfcNode& root : doc.roots) {
    held.push_back(root.global_id.value() + ":");
    for (const core::IfcProperty& p : root.properties) held.back() += p.name;
  }
  EXPECT_EQ(held, (std::vector<std::string>{"C:cdt", "D:cdt", "E:", "T:ct"}));
  // A few steps for each name walked and each entry gathered, fewer than the file's bytes:
  // resolving C and D again for each way to them walked D's 600 inherits 90,000 times.
  std::uint64_t steps = 0;
  EXPECT_EQ(testing::ifcx_work_outcome(text, 0, &steps), "ok");
  EXPECT_LT(steps, text.size());
}

TEST(IfcxHostile, AnInheritanceChainCannotGrowQuadratically) {
  constexpr int kLength = 10'000;
  std::string entries;
  for (int i = 0; i < kLength; ++i) {
    if (i > 0) entries += ',';
    const std::string n = std::to_string(i);
    entries += R"({"path": "n)" + n + R"(", "inherits": {"x": "n)" + std::to_string(i + 1) +
               R"("}, "attributes": {"k)" + n + R"(": 1}})";
  }
  EXPECT_EQ(ifcx_outcome(ifcx_text(entries)),
            "IFCX (IFC5) parse error: inheritance expands to more than 4000000 entries");
}

// Level i lists level i + 1 twice, so the root expands to 2^(levels + 1) - 1 nodes.
std::string doubling(int levels, bool cycle) {
  std::string entries;
  for (int i = 0; i < levels; ++i) {
    if (i > 0) entries += ',';
    const std::string next = "n" + std::to_string(i + 1);
    entries += R"({"path": "n)" + std::to_string(i) + R"(", "children": {"l": ")" + next + R"(", "r": ")" + next + R"("}})";
  }
  if (cycle) entries += R"(,{"path": "n)" + std::to_string(levels) + R"(", "children": {"up": "n1"}})";
  return ifcx_text(entries);
}

constexpr std::string_view kDefaultRefusal = "IFCX (IFC5) parse error: document expands to more than 1073741824 bytes";

TEST(IfcxHostile, TwoToTheFortyExpandingPathsFailBeforeAnythingIsBuilt) {
  EXPECT_EQ(ifcx_outcome(doubling(40, false)), kDefaultRefusal);
  // With a cycle no subtree's size can be reused, and the walk stops at the budget.
  EXPECT_EQ(ifcx_outcome(doubling(40, true)), kDefaultRefusal);
  // Within the budget the doubled tree is built in full.
  const auto doc = read_ifcx(doubling(10, false));
  std::uint64_t nodes = 0;
  core::walk_nodes(doc.roots.at(0), [&](const core::IfcNode&) { ++nodes; });
  EXPECT_EQ(nodes, 2047u);
}

TEST(IfcxHostile, AFewLinesExpandingToMillionsOfNodesAreRefusedBeforeAnythingIsBuilt) {
  // 2^23 - 1 nodes, over 2 GB of them from a file of 1 KB: counted in one pass over the file
  // and refused, where building takes gigabytes.
  EXPECT_EQ(ifcx_outcome(doubling(22, false)), kDefaultRefusal);
}

TEST(IfcxHostile, ATextCopiedUnderManyPathsIsCountedEachTime) {
  // 2^18 leaves each copying a 10 KB property value: 2.7 GB of text, in a half-million nodes
  // that alone would fit.
  std::string entries;
  for (int i = 0; i < 18; ++i) {
    const std::string next = i + 1 < 18 ? "n" + std::to_string(i + 1) : "leaf";
    entries += R"({"path": "n)" + std::to_string(i) + R"(", "children": {"l": ")" + next + R"(", "r": ")" + next +
               R"("}},)";
  }
  entries += R"({"path": "leaf", "attributes": {"p::prop::text": ")" + std::string(10'000, 'x') + R"("}})";
  EXPECT_EQ(ifcx_outcome(ifcx_text(entries)), kDefaultRefusal);
}

// What a document holds, counted from the nodes as built: each node with its texts, its
// property rows with theirs, its mesh and its curve points.
std::uint64_t held_bytes(const core::IfcDocument& doc) {
  std::uint64_t bytes = 0;
  for (const core::IfcNode& root : doc.roots) {
    core::walk_nodes(root, [&](const core::IfcNode& n) {
      bytes += core::kNodeBytes + n.global_id.value_or("").size() + n.name.value_or("").size() + n.entity_type.size();
      for (const core::IfcProperty& p : n.properties)
        bytes += core::kPropertyRowBytes + p.property_set.size() + p.name.size() + p.value.size();
      for (const auto& g : n.geometries) {
        if (const auto* m = std::get_if<core::Mesh>(&g)) bytes += core::mesh_bytes(m->vertices.size(), m->triangles.size());
        if (const auto* l = std::get_if<core::Polyline>(&g)) bytes += core::times(l->points.size(), core::kPointBytes);
      }
    });
  }
  return bytes;
}

TEST(IfcxHostile, EachPathOfTheCountIsRefusedOneByteBelowWhatTheDocumentTakes) {
  // Three levels each naming the next twice: n0 once, n1 twice, n2 four times and the leaf,
  // which carries what the case counts, eight times.
  const std::string chain =
      R"({"path": "n0", "children": {"l": "n1", "r": "n1"}},)"
      R"({"path": "n1", "children": {"l": "n2", "r": "n2"}},)"
      R"({"path": "n2", "children": {"l": "leaf", "r": "leaf"}},)";
  // The nodes and their texts: n0 (path, type "IFCX"), n1 and n2 (path, name and the name as
  // type) and the leaf likewise.
  constexpr std::uint64_t kNodes = (256 + 2 + 4) + 6 * (256 + 2 + 1 + 1) + 8 * (256 + 4 + 1 + 1);
  const struct {
    const char* what;
    std::string leaf;
    std::uint64_t per_leaf;
    std::uint64_t elsewhere = 0;  // what the case adds outside the leaves
    bool built = true;            // false: counted, though the build leaves it out
  } cases[] = {
      {"nodes", R"({"path": "leaf"})", 0},
      // The leaf is built from its path alone, and "other" is a root of its own.
      {"a node that no entry addresses", R"({"path": "other"})", 0, 256 + 5 + 4},
      {"a class code as the type", R"({"path": "leaf", "attributes": {"bsi::ifc::class": {"code": "IfcWall"}}})",
       7 - 1},
      {"property rows",
       R"({"path": "leaf", "attributes": {"p::prop::a": "xy", "p::prop::b": [1, 2]}})",
       (100 + 2 + 2) + (100 + 2 + 5)},
      {"a mesh", R"({"path": "leaf", "attributes": {"usd::usdgeom::mesh": {"points": [[0,0,0],[1,0,0],[0,1,0],[1,1,0]],)"
                 R"( "faceVertexIndices": [0,1,2,3,0,1,2,0], "faceVertexCounts": [4, 3]}}})",
       4 * 24 + 3 * 12},
      {"a mesh without face counts",
       R"({"path": "leaf", "attributes": {"usd::usdgeom::mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "faceVertexIndices": [0,1,2,2,1]}}})",
       3 * 24 + 12},
      {"curve points", R"({"path": "leaf", "attributes": {"usd::usdgeom::basiscurves": {"points": [[0,0,0],[1,0,0],[2,0,0]]}}})",
       3 * 24},
      // Counted from the sizes alone, as if every point and index were usable: a mesh whose
      // points turn out unusable is left out when built; a curve of one point is not counted.
      {"what the build may leave out",
       R"({"path": "leaf", "attributes": {"usd::usdgeom::mesh": {"points": [[0,0,0],[1,0],[0,1,0]], "faceVertexIndices": [0,1,2]},)"
       R"( "usd::usdgeom::basiscurves": {"points": [[0,0,0]]}}})",
       3 * 24 + 12, 0, false},
      {"an inherited mesh and rows",
       R"({"path": "leaf", "inherits": {"t": "type"}}, {"path": "n0", "children": {"t": "type"}},)"
       R"({"path": "type", "attributes": {"p::prop::k": 1, "usd::usdgeom::mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]], "faceVertexIndices": [0,1,2]}}})",
       (100 + 1 + 1 + 1) + (3 * 24 + 12),
       // The type hangs under the root too.
       (256 + 4 + 1 + 1) + (100 + 1 + 1 + 1) + (3 * 24 + 12)},
  };
  for (const auto& c : cases) {
    const std::string text = ifcx_text(chain + c.leaf);
    core::IfcDocument doc;
    std::uint64_t taken = 0;
    const std::uint64_t want = kNodes + 8 * c.per_leaf + c.elsewhere;
    EXPECT_EQ(ifcx_outcome(text, want, &taken, &doc), "ok") << c.what;
    EXPECT_EQ(taken, want) << c.what;
    if (c.built) EXPECT_EQ(held_bytes(doc), want) << c.what;
    else EXPECT_EQ(held_bytes(doc), kNodes) << c.what;
    EXPECT_EQ(ifcx_outcome(text, want - 1, &taken),
              "IFCX (IFC5) parse error: document expands to more than " + std::to_string(want - 1) + " bytes")
        << c.what;
    EXPECT_EQ(taken, 0u) << c.what << ": nothing is taken before the count";
  }
}

TEST(IfcxHostile, TheBytesTakenAreWhatTheDocumentHolds) {
  // Cycles, repeated ancestors, dangling children and inheritance, each counted as built.
  const std::string documents[] = {
      doubling(6, true),
      diamond(6, false),
      R"({"data": [{"path": "a", "children": {"b": "b", "self": "a"}},)"
      R"({"path": "b", "children": {"up": "a", "x": "nowhere"}, "attributes": {"s::prop::v": {"k": [1, true]}}}]})",
      R"({"data": [{"path": "r", "children": {"w": "wall"}}, {"path": "wall", "inherits": {"t": "type"}},)"
      R"({"path": "type", "inherits": {"t": "wall"}, "attributes": {"bsi::ifc::class": {"code": "ifcwall"},)"
      R"( "usd::usdgeom::basiscurves": {"points": [[0,0,0],[1,1,1]]}}}]})",
  };
  for (const std::string& text : documents) {
    core::IfcDocument doc;
    std::uint64_t taken = 0;
    ASSERT_EQ(ifcx_outcome(text, 1'000'000'000, &taken, &doc), "ok") << text;
    EXPECT_EQ(taken, held_bytes(doc)) << text;
  }
}

TEST(IfcxHostile, ANodeInheritedUnderManyNamesGivesItsEntriesOnce) {
  // X inherits a type of 100 attributes under 400 names, and an empty node under as many:
  // gathering the type's entries under each name took 40,000 of them (a type of 1,000 under
  // 40,000 names was refused after 11 seconds and 800 MB).
  const std::string text = ifcx_text(R"({"path": "X", "inherits": {)" + names("t", "type", 400) + "," +
                                     names("u", "empty", 400) + R"(}, "attributes": {"s::prop::own": 1}},)"
                                     R"({"path": "type", "attributes": {)" + names("s::prop::k", "x", 100) + "}},"
                                     R"({"path": "empty"})");
  core::IfcDocument doc;
  ASSERT_EQ(ifcx_outcome(text, 0, nullptr, &doc), "ok");
  ASSERT_EQ(doc.roots.at(0).global_id, "X");
  EXPECT_EQ(doc.roots[0].properties.size(), 101u);
  std::uint64_t steps = 0;
  EXPECT_EQ(testing::ifcx_work_outcome(text, 0, &steps), "ok");
  EXPECT_LT(steps, 4'000u);
}

// A leaf placed 20 × 20 times through two levels of children; `leaf` is its entry.
std::string placed_leaf(const std::string& leaf) {
  return ifcx_text(R"({"path": "R", "children": {)" + names("a", "A", 20) + R"(}},)"
                   R"({"path": "A", "children": {)" + names("l", "L", 20) + R"(}},)" + leaf);
}

std::string points(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(i > 0 ? "," : "") + "[" + std::to_string(i) + ",0,0]";
  return "[" + out + "]";
}

TEST(IfcxHostile, ANodesPointsAndAttributesAreReadOncePerNodeNotPerPlacement) {
  // Each case reads 1,000 elements per placement if read at every one of its 400 placements
  // (or, for an inherited mesh, at each of 400 nodes), where the count saw nothing to build.
  constexpr std::uint64_t kElements = 1'000;
  constexpr std::uint64_t kPlacements = 400;
  const std::string attributes = names("attribute:", "x", kElements);
  std::string inheritors = R"({"path": "R", "children": {)";
  for (std::uint64_t i = 0; i < kPlacements; ++i)
    inheritors += std::string(i > 0 ? "," : "") + "\"n" + std::to_string(i) + R"(": "N)" + std::to_string(i) + '"';
  inheritors += "}}";
  for (std::uint64_t i = 0; i < kPlacements; ++i) inheritors += R"(,{"path": "N)" + std::to_string(i) + R"(", "inherits": {"t": "type"}})";
  const std::string no_triangles = R"("usd::usdgeom::mesh": {"points": )" + points(kElements) + R"(, "faceVertexIndices": []})";
  std::string unusable = points(kElements - 1);
  unusable.back() = ',';
  unusable += "[1]]";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a mesh without triangles", placed_leaf(R"({"path": "L", "attributes": {)" + no_triangles + "}}")},
      {"a mesh of unusable points",
       placed_leaf(R"({"path": "L", "attributes": {"usd::usdgeom::mesh": {"points": )" + unusable +
                   R"(, "faceVertexIndices": [0, 1, 2]}}})")},
      {"a curve of unusable points",
       placed_leaf(R"({"path": "L", "attributes": {"usd::usdgeom::basiscurves": {"points": )" + unusable + "}}}")},
      {"attributes the builder does not use", placed_leaf(R"({"path": "L", "attributes": {)" + attributes + "}}")},
      {"a type's mesh inherited by many nodes",
       ifcx_text(inheritors + R"(,{"path": "type", "attributes": {)" + no_triangles + "}}")},
  };
  for (const auto& c : cases) {
    std::uint64_t steps = 0;
    core::IfcDocument doc;
    ASSERT_EQ(ifcx_outcome(c.text, 0, nullptr, &doc), "ok") << c.what;
    std::uint64_t nodes = 0;
    for (const core::IfcNode& root : doc.roots) core::walk_nodes(root, [&](const core::IfcNode&) { ++nodes; });
    EXPECT_GE(nodes, kPlacements) << c.what;
    EXPECT_EQ(testing::ifcx_work_outcome(c.text, 0, &steps), "ok") << c.what;
    // A few dozen steps a node or placement, where reading at each takes 1,000.
    EXPECT_LT(steps, 2 * kElements + 20 * kPlacements) << c.what;
  }
}

TEST(IfcxHostile, EveryLoopOverWhatTheFileHoldsStopsWhenItsWorkIsSpent) {
  // One long list each; every element of it is a step. One step short of what the read takes,
  // the read is refused, the steps it took within the limit.
  constexpr int kLong = 5'000;
  const std::string members = names("k", "x", kLong);
  std::string listed, entries = R"({"path": "a"})";
  for (int i = 0; i < kLong; ++i) {
    entries += R"(,{"path": "a"})";
    listed += std::string(i > 0 ? "," : "") + std::to_string(i % 3);
  }
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"mesh points", ifcx_text(R"({"path": "a", "attributes": {"usd::usdgeom::mesh": {"points": )" + points(kLong) +
                                R"(, "faceVertexIndices": [0, 1, 2]}}})")},
      {"mesh indices", ifcx_text(R"({"path": "a", "attributes": {"usd::usdgeom::mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]],)"
                                 R"( "faceVertexIndices": [)" + listed + "]}}}")},
      {"face counts", ifcx_text(R"({"path": "a", "attributes": {"usd::usdgeom::mesh": {"points": [[0,0,0],[1,0,0],[0,1,0]],)"
                                R"( "faceVertexIndices": [0, 1, 2], "faceVertexCounts": [)" + listed + "]}}}")},
      {"curve points", ifcx_text(R"({"path": "a", "attributes": {"usd::usdgeom::basiscurves": {"points": )" + points(kLong) + "}}}")},
      {"attributes", ifcx_text(R"({"path": "a", "attributes": {)" + members + "}}")},
      {"children", ifcx_text(R"({"path": "a", "children": {)" + members + "}}")},
      {"inherits", ifcx_text(R"({"path": "a", "inherits": {)" + members + "}}")},
      {"entries of data", ifcx_text(entries)},
  };
  for (const auto& c : cases) {
    std::uint64_t steps = 0;
    ASSERT_EQ(testing::ifcx_work_outcome(c.text, 0, &steps), "ok") << c.what;
    EXPECT_GE(steps, static_cast<std::uint64_t>(kLong)) << c.what;
    std::uint64_t taken = 0;
    EXPECT_EQ(testing::ifcx_work_outcome(c.text, steps - 1, &taken),
              "IFCX (IFC5) parse error: document takes more than " + std::to_string(steps - 1) + " steps to build")
        << c.what;
    EXPECT_LT(taken, steps) << c.what;
    EXPECT_EQ(testing::ifcx_work_outcome(c.text, steps), "ok") << c.what;
  }
}

}  // namespace
}  // namespace brelo::ifc
