// Tiny generated documents that would crash, hang or exhaust memory without the reader's guards.
#include <gtest/gtest.h>

#include <string>

#include "ifc/ifcx/inheritance.hpp"
#include "ifc/ifcx/scene.hpp"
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

TEST(IfcxHostile, DiamondInheritanceWithACycleSpendsItsBudgetAndFails) {
  EXPECT_EQ(ifcx_outcome(diamond(40, true)),
            "IFCX (IFC5) parse error: inheritance expands to more than 4000000 entries");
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

TEST(IfcxHostile, TwoToTheFortyExpandingPathsFailBeforeAnythingIsBuilt) {
  EXPECT_EQ(ifcx_outcome(doubling(40, false)), "IFCX (IFC5) parse error: scene expands to more than 10000000 nodes");
  // With a cycle no subtree's size can be reused, and the walk stops at the budget.
  EXPECT_EQ(ifcx_outcome(doubling(40, true)), "IFCX (IFC5) parse error: scene expands to more than 10000000 nodes");
  // Within the budget the doubled tree is built in full.
  const auto doc = read_ifcx(doubling(10, false));
  std::uint64_t nodes = 0;
  core::walk_nodes(doc.roots.at(0), [&](const core::IfcNode&) { ++nodes; });
  EXPECT_EQ(nodes, 2047u);
}

TEST(IfcxHostile, AFewLinesExpandingToMillionsOfNodesAreRefusedBeforeAnythingIsBuilt) {
  // 2^23 - 1 nodes, under the overall budget but far past a thousand per path and reference of
  // the file: counted in one pass over the file and refused, where building takes gigabytes.
  EXPECT_EQ(ifcx_outcome(doubling(22, false)), "IFCX (IFC5) parse error: scene expands to more than 1000000 nodes");
}

TEST(IfcxHostile, TheSceneBudgetGrowsWithTheFileBetweenItsBounds) {
  const struct {
    std::size_t nodes, refs;
    std::uint64_t want;
  } cases[] = {
      {0, 0, ifcx::kMinSceneBudget},
      {23, 44, ifcx::kMinSceneBudget},
      {500, 1'000, 1'500'000},
      {4'000, 6'000, ifcx::kMaxSceneNodes},
      {20'000, 0, ifcx::kMaxSceneNodes},
  };
  for (const auto& c : cases) {
    ifcx::ComposedMap map;
    map.nodes.resize(c.nodes);
    map.refs.resize(c.refs);
    EXPECT_EQ(ifcx::scene_budget(map), c.want) << c.nodes << " " << c.refs;
  }
}

}  // namespace
}  // namespace brelo::ifc
