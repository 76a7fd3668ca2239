/*
 * Tests how IFCX JSON text is read and composed through the fixture helpers. Every failure
 * surfaces as one message prefixed "IFCX (IFC5) parse error", and the byte limit is checked before
 * any JSON parsing. The schema is the header's ifcxVersion upper-cased, falling back to "IFCX".
 * Entries sharing a path merge in order: later ones override attributes and children, and null
 * removes them. Roots are the paths that no node lists as a child.
 */
#include "ifc/ifcx/composition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifcx_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::ifcx_outcome;
using testing::ifcx_text;
using testing::read_entries;
using testing::read_ifcx;

TEST(IfcxComposition, FailuresAreOneIfcxMessage) {
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"({"data": []})", "IFCX (IFC5) parse error: no addressable nodes in `data`"},
      {R"({"data": [1, {"path": 2}, {"children": {}}]})", "IFCX (IFC5) parse error: no addressable nodes in `data`"},
      {R"({"data": {}})", "IFCX (IFC5) parse error: not an IFCX file \xE2\x80\x94 missing or non-array `data` member"},
      {R"({"header": {}})", "IFCX (IFC5) parse error: not an IFCX file \xE2\x80\x94 missing or non-array `data` member"},
      {R"({"data": [] } x)", "IFCX (IFC5) parse error: invalid JSON: trailing characters at line 1 column 15"},
      {"{\"data\": [\n{\"path\": }]}", "IFCX (IFC5) parse error: invalid JSON: expected value at line 2 column 10"},
      {R"({"data": [{"path": "a"}]})", "ok"},
  };
  // Entries that are not objects, or whose path is not a string, are not addressable, so a data
  // array holding only those fails like an empty one.
  for (const auto& c : cases) EXPECT_EQ(ifcx_outcome(c.text), c.outcome) << c.text;
}

TEST(IfcxComposition, TheSizeLimitIsCheckedBeforeParsing) {
  // Not JSON at all: only the length can be what fails.
  std::string text(kMaxIfcxBytes + 1, ' ');
  // The opening brace lets the shorter text reach the parser. Dropping one space leaves exactly
  // 268435456 bytes, which passes the limit and fails instead at EOF, so the limit itself is
  // allowed.
  text[0] = '{';
  EXPECT_EQ(ifcx_outcome(text), "IFCX (IFC5) parse error: IFCX text is 268435457 bytes, over the 268435456-byte limit");
  text.pop_back();
  EXPECT_EQ(ifcx_outcome(text), "IFCX (IFC5) parse error: invalid JSON: EOF while parsing an object at line 1 column 268435456");
}

TEST(IfcxComposition, SchemaComesFromTheHeaderUpperCased) {
  const struct {
    std::string text;
    std::string schema;
  } cases[] = {
      {R"({"header": {"ifcxVersion": "ifcx_alpha-2b"}, "data": [{"path": "a"}]})", "IFCX_ALPHA-2B"},
      {R"({"header": {"ifcxVersion": ""}, "data": [{"path": "a"}]})", ""},
      {R"({"header": {"ifcxVersion": 5}, "data": [{"path": "a"}]})", "IFCX"},
      {R"({"data": [{"path": "a"}]})", "IFCX"},
  };
  for (const auto& c : cases) {
    const auto doc = read_ifcx(c.text);
    EXPECT_EQ(doc.schema, c.schema) << c.text;
    EXPECT_EQ(doc.units.linear_unit, core::LinearUnit::Meter);
    EXPECT_TRUE(doc.prototypes.empty());
    EXPECT_FALSE(doc.source_application);
  }
}

std::vector<std::string> property_rows(const core::IfcNode& n) {
  std::vector<std::string> rows;
  // Each row is joined as set|name|value, so one vector comparison checks both the content and the
  // order.
  for (const auto& p : n.properties) rows.push_back(p.property_set + "|" + p.name + "|" + p.value);
  return rows;
}

TEST(IfcxComposition, LaterEntriesOverrideAndNullErases) {
  const auto doc = read_entries(R"(
    {"path": "a", "attributes": {"s::prop::x": 1, "s::prop::y": 2, "s::prop::z": 5}},
    {"path": "a", "attributes": {"s::prop::x": 3, "s::prop::y": null}},
    {"path": "a", "attributes": {"s::prop::z": 6, "s::prop::z": 7}})");
  ASSERT_EQ(doc.roots.size(), 1u);
  // x takes 3 from the second entry, y is erased by its null, and z is 7 because the later of two
  // keys in one object wins.
  EXPECT_EQ(property_rows(doc.roots[0]), (std::vector<std::string>{"s|x|3", "s|z|7"}));
}

std::vector<std::string> child_names(const core::IfcNode& n) {
  std::vector<std::string> names;
  for (const auto& c : n.children) names.push_back(c.name.value_or("-") + "=" + c.global_id.value_or("-"));
  return names;
}

TEST(IfcxComposition, ChildrenMergeByNameSortedAndNullRemoves) {
  const auto doc = read_entries(R"(
    {"path": "r", "children": {"b": "p2", "a": "p1", "door": "d", "c": "p3"}},
    {"path": "r", "children": {"door": null, "c": 5, "a": "p9"}},
    {"path": "r", "children": {"b": 7, "b": "p4"}})");
  ASSERT_EQ(doc.roots.size(), 1u);
  // A number changes nothing; of a name written twice in one object the last counts.
  EXPECT_EQ(child_names(doc.roots[0]), (std::vector<std::string>{"a=p9", "b=p4", "c=p3"}));
}

TEST(IfcxComposition, RootsArePathsNoNodeListsAsAChild) {
  // "a" is listed as child x of "m", so it is no root; the roots come out ordered "m" before "z".
  const auto doc = read_entries(R"({"path": "z"}, {"path": "m", "children": {"x": "a"}}, {"path": "a"})");
  ASSERT_EQ(doc.roots.size(), 2u);
  EXPECT_EQ(doc.roots[0].global_id, "m");
  EXPECT_EQ(doc.roots[1].global_id, "z");
  EXPECT_EQ(child_names(doc.roots[0]), (std::vector<std::string>{"x=a"}));
}

TEST(IfcxComposition, PathsThatListEachOtherGiveNoRoots) {
  // Each path is listed as a child of the other, so neither one qualifies as a root.
  const auto doc = read_entries(R"({"path": "a", "children": {"x": "b"}}, {"path": "b", "children": {"y": "a"}})");
  EXPECT_TRUE(doc.roots.empty());
  EXPECT_EQ(doc.schema, "IFCX_ALPHA");
}

}  // namespace
}  // namespace brelo::ifc
