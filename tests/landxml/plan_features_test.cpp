// Plan features (polylines from coordinate geometry) and the feature dictionary.
#include <gtest/gtest.h>

#include <cmath>

#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;
using testing::read_error;
using Line = std::vector<core::Point3>;

std::vector<Line> polylines(std::string_view coord_geoms, std::string_view root_attrs = "") {
  auto doc = read_doc("<PlanFeatures><PlanFeature name=\"f\">" + std::string(coord_geoms) + "</PlanFeature></PlanFeatures>",
                      root_attrs);
  return doc.plan_features.empty() ? std::vector<Line>{} : doc.plan_features[0].polylines;
}

TEST(PlanFeatures, Chaining) {
  struct Case {
    const char* geometry;
    std::vector<Line> expected;
  };
  const Case cases[] = {
      {"<CoordGeom><Line><Start>0 0 0</Start><End>1 1 1</End></Line><Line><Start>1 1 1</Start><End>2 2 2</End></Line></CoordGeom>",
       {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}},
      {"<CoordGeom><Line><Start>0 0 0</Start><End>1 1 1</End></Line><Line><Start>5 5 5</Start><End>6 6 6</End></Line></CoordGeom>",
       {{{0, 0, 0}, {1, 1, 1}, {5, 5, 5}, {6, 6, 6}}}},
      {"<CoordGeom><Curve><Start>0 0 0</Start><Center>9 9 9</Center><End>1 0 0</End></Curve>"
       "<Spiral><Start>1 0 0</Start><End>2 0 0</End></Spiral>"
       "<IrregularLine><Start>2 0 0</Start><End>3 0 0</End><PntList2D>1 1 2 2 3 3 4 4 5 5</PntList2D></IrregularLine></CoordGeom>",
       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}},
      // End points are never merged.
      {"<CoordGeom><Line><Start>0 0 0</Start><End>1 1 1</End></Line><Line><End>1 1 1</End></Line></CoordGeom>",
       {{{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}}},
      // One vertex is not a polyline; two CoordGeoms give two polylines.
      {"<CoordGeom><Line><Start>0 0 0</Start></Line></CoordGeom>"
       "<CoordGeom><Line><Start>0 0 0</Start><End>1 0</End></Line></CoordGeom><CoordGeom/>"
       "<CoordGeom><line><Start>0 0 0</Start><End>1 0 0</End></line><Other><Line><Start>0 0 0</Start><End>1 0 0</End></Line></Other></CoordGeom>",
       {{{0, 0, 0}, {1, 0, 0}}}},
      // Blank Start and End elements count as missing; a later Start replaces an earlier one.
      {"<CoordGeom><Line><Start>4 4 4</Start><Start> </Start><End/><End></End><End>5 5 5</End></Line></CoordGeom>",
       {{{4, 4, 4}, {5, 5, 5}}}},
      {"<lx:CoordGeom><lx:Line><lx:Start>0 0 0</lx:Start><lx:End>1 1 1</lx:End></lx:Line></lx:CoordGeom>",
       {{{0, 0, 0}, {1, 1, 1}}}},
      // A centre is never parsed, so one that is not a point does not fail the feature.
      {"<CoordGeom><Curve><Start>0 0 0</Start><Center>not a point</Center><End>1 0 0</End></Curve></CoordGeom>",
       {{{0, 0, 0}, {1, 0, 0}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(polylines(c.geometry), c.expected) << c.geometry;
}

TEST(PlanFeatures, XyzOrderIsAppliedBeforeComparing) {
  EXPECT_EQ(polylines("<CoordGeom><Line><Start>1 2 3</Start><End>4 5 6</End></Line>"
                      "<Line><Start>5 4 6</Start><End>7 8 9</End></Line></CoordGeom>",
                      "pntFormat=\"xyz\""),
            (std::vector<Line>{{{2, 1, 3}, {5, 4, 6}, {4, 5, 6}, {8, 7, 9}}}));
}

TEST(PlanFeatures, NanStartIsAlwaysAppended) {
  auto lines = polylines("<CoordGeom><Line><End>nan 0 0</End></Line><Line><Start>nan 0 0</Start></Line></CoordGeom>");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 2u);
  EXPECT_TRUE(std::isnan(lines[0][1].x));
}

TEST(PlanFeatures, Records) {
  auto doc = read_doc(
      "<PlanFeatures><PlanFeature/><PlanFeature desc=\"d\" state=\"s\" featureCode=\"c\"></PlanFeature>"
      "<Other><PlanFeature/></Other></PlanFeatures><PlanFeatures/><PlanFeatures><PlanFeature name=\"b\"/></PlanFeatures>");
  ASSERT_EQ(doc.plan_features.size(), 1u);
  EXPECT_EQ(doc.plan_features[0].name, "");
  EXPECT_EQ(doc.plan_features[0].feature_code, "c");
  EXPECT_TRUE(doc.plan_features[0].polylines.empty());
}

TEST(PlanFeatures, Errors) {
  EXPECT_EQ(read_error("<PlanFeatures><PlanFeature><CoordGeom><Line><Start>1 2 3 4</Start></Line></CoordGeom>"
                       "</PlanFeature></PlanFeatures>"),
            "expected 3 values in <P>, found 4");
  const std::pair<const char*, const char*> cut[] = {
      {"<PlanFeatures>", "PlanFeatures"},
      {"<PlanFeatures><PlanFeature>", "PlanFeature"},
      {"<PlanFeatures><PlanFeature><CoordGeom>", "CoordGeom"},
      {"<PlanFeatures><PlanFeature><CoordGeom><lx:Curve>", "lx:Curve"},
      {"<PlanFeatures><PlanFeature><CoordGeom><Line><Start>1", "Start"},
  };
  for (const auto& [body, element] : cut) {
    EXPECT_EQ(testing::whole_error(std::string("<LandXML>") + body),
              std::string("unexpected end of document while parsing ") + element);
  }
}

TEST(FeatureDictionary, Records) {
  auto doc = read_doc(
      "<FeatureDictionary name=\"n\" version=\"1\"><DocFileRef name=\"a\" location=\"l\"><DocFileRef name=\"no\"/></DocFileRef>"
      "<Other><DocFileRef name=\"no\"/></Other><DocFileRef name=\"b\"/></FeatureDictionary>");
  ASSERT_TRUE(doc.feature_dictionary);
  EXPECT_EQ(doc.feature_dictionary->version, "1");
  EXPECT_EQ(doc.feature_dictionary->doc_file_refs,
            (std::vector<core::DocFileRef>{{"a", "l"}, {"b", std::nullopt}}));
  EXPECT_EQ(testing::whole_error("<LandXML><FeatureDictionary>"),
            "unexpected end of document while parsing FeatureDictionary");
}

}  // namespace
}  // namespace brelo::landxml
