// Real GeoJSON files written by other tools: validator fixtures (good and bad) and test data
// of a geometry library. Skipped when the corpus folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "geojson/geojson.hpp"

namespace brelo::geojson {
namespace {

// BRELO_CORPUS has to be defined at compile time; the files sit in its geojson subfolder.
const std::filesystem::path kCorpus = std::filesystem::path(BRELO_CORPUS) / "geojson";

// Reads the whole file as raw bytes; binary mode keeps the bytes as they are, so the line and
// column numbers in error messages match the file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// "{points} points, {plan features} plans, {parcels} parcels, {holes} holes, {positions}
// positions", or the error message.
std::string outcome(const std::filesystem::path& path) {
  // A refused file yields its full error message instead of counts, so one expected string per
  // file covers both outcomes.
  const auto doc = parse_geojson_str(slurp(path));
  if (!doc) return doc.error().message();
  std::size_t holes = 0;
  // Each point adds one position, before the line and ring positions are added.
  std::size_t positions = doc->cg_points.size();
  for (const core::PlanFeature& f : doc->plan_features)
    for (const auto& line : f.polylines) positions += line.size();
  // A parcel adds its boundary and every hole ring to the positions, and its holes to the hole
  // count; hint_good_multipolygon gives 2 parcels, 1 hole and 15 positions this way.
  for (const core::Parcel& p : doc->parcels) {
    holes += p.holes.size();
    positions += p.boundary.size();
    for (const auto& hole : p.holes) positions += hole.size();
  }
  // The words are never made singular, e.g. "1 points, 0 plans, 0 parcels, 0 holes, 1 positions".
  return std::to_string(doc->cg_points.size()) + " points, " + std::to_string(doc->plan_features.size()) +
         " plans, " + std::to_string(doc->parcels.size()) + " parcels, " + std::to_string(holes) + " holes, " +
         std::to_string(positions) + " positions";
}

// Every GeoJSON fault is reported as an invalid number whose value is "geojson", so the expected
// text wraps the reason in that message.
std::string error(std::string_view reason) { return "invalid number: \"geojson\" (" + std::string(reason) + ")"; }

TEST(GeoJsonCorpus, EveryFile) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  // Keys are bare file names; a file's expected text is either its counts or its full error
  // message.
  const std::map<std::string, std::string> expected = {
      // The validator's bad files: broken JSON, wrong types and a polygon given one level too
      // shallow are refused; what only breaks the validator's stricter rules (ring closure,
      // winding, ring length, position length, nested collections) is read.
      {"hint_bad_bad-json.geojson", error("expected `,` or `}` at line 3 column 5")},
      {"hint_bad_bad-polygonloop.geojson",
       error("invalid type: floating point `-80.59869`, expected a position at line 6 column 25")},
      {"hint_bad_bad-properties-as-array.geojson",
       error("invalid type: sequence, expected a properties object or null at line 3 column 16")},
      {"hint_bad_different-first-last.geojson", "0 points, 0 plans, 1 parcels, 0 holes, 4 positions"},
      {"hint_bad_featurecollection-type-case.geojson",
       error("unknown variant `featurecollection`, expected one of `FeatureCollection`, `Feature`, `Point`, "
             "`MultiPoint`, `LineString`, `MultiLineString`, `Polygon`, `MultiPolygon`, `GeometryCollection` "
             "at line 1 column 29")},
      {"hint_bad_geometrycollection_nested.geojson", "2 points, 1 plans, 0 parcels, 0 holes, 4 positions"},
      {"hint_bad_notype.geojson", error("missing field `type` at line 2 column 1")},
      {"hint_bad_point-toofew.geojson", "1 points, 0 plans, 0 parcels, 0 holes, 1 positions"},
      {"hint_bad_point-toomany.geojson", "1 points, 0 plans, 0 parcels, 0 holes, 1 positions"},
      {"hint_bad_polygon_winding_order.geojson", "0 points, 0 plans, 1 parcels, 0 holes, 5 positions"},
      {"hint_bad_rootstring.geojson", error("invalid type: null, expected a GeoJSON object at line 1 column 4")},
      {"hint_bad_short-linearring.geojson", "0 points, 0 plans, 1 parcels, 0 holes, 3 positions"},
      {"hint_bad_stringcoord.geojson",
       error("invalid type: string \"39.36827914916011\", expected a number at line 11 column 29")},
      {"hint_bad_unknowntype.geojson",
       error("unknown variant `FooBar`, expected one of `FeatureCollection`, `Feature`, `Point`, `MultiPoint`, "
             "`LineString`, `MultiLineString`, `Polygon`, `MultiPolygon`, `GeometryCollection` at line 2 column 20")},
      {"hint_good_good-feature-with-string-id.geojson", "1 points, 0 plans, 0 parcels, 0 holes, 1 positions"},
      {"hint_good_good-featurecollection-bbox3d.geojson", "2 points, 0 plans, 0 parcels, 0 holes, 2 positions"},
      {"hint_good_good-featurecollection-extensions.geojson", "1 points, 1 plans, 1 parcels, 0 holes, 10 positions"},
      {"hint_good_good-featurecollection.geojson", "1 points, 1 plans, 1 parcels, 0 holes, 10 positions"},
      {"hint_good_good-geometrycollection.geojson", "1 points, 1 plans, 0 parcels, 0 holes, 3 positions"},
      {"hint_good_good-multilinestring.geojson", "0 points, 1 plans, 0 parcels, 0 holes, 4 positions"},
      {"hint_good_good-multipoint.geojson", "1 points, 0 plans, 0 parcels, 0 holes, 1 positions"},
      {"hint_good_good-point-3d.geojson", "1 points, 0 plans, 0 parcels, 0 holes, 1 positions"},
      {"hint_good_issue82.geojson", "0 points, 0 plans, 3 parcels, 3 holes, 29 positions"},
      {"hint_good_multipolygon.geojson", "0 points, 0 plans, 2 parcels, 1 holes, 15 positions"},
      {"hint_good_nullgeometry.geojson", "0 points, 0 plans, 0 parcels, 0 holes, 0 positions"},
      {"hint_good_nullproperties.geojson", "1 points, 0 plans, 0 parcels, 0 holes, 1 positions"},
      {"turf_dissolve_issue-1208_3d.geojson", "0 points, 0 plans, 12 parcels, 1 holes, 9229 positions"},
      {"turf_interpolate_triangles_elevation.geojson", "0 points, 0 plans, 828 parcels, 0 holes, 3312 positions"},
      {"turf_intersect_missing-islands-2084.geojson", "0 points, 0 plans, 2 parcels, 38 holes, 4759 positions"},
      {"turf_invalid_polygon-hole-2-vertices-touching.geojson", "0 points, 0 plans, 1 parcels, 1 holes, 10 positions"},
      {"turf_many-points_mixed.geojson", "516 points, 0 plans, 16 parcels, 0 holes, 855 positions"},
      {"turf_multipolygon-with-hole.geojson", "0 points, 0 plans, 2 parcels, 1 holes, 15 positions"},
      {"turf_polygon-holes.geojson", "0 points, 0 plans, 2 parcels, 2 holes, 1085 positions"},
      {"turf_route1_linestring.geojson", "0 points, 1 plans, 0 parcels, 0 holes, 28458 positions"},
      {"turf_union_maximum-callstack-2317.geojson", "0 points, 0 plans, 6 parcels, 4 holes, 58945 positions"},
  };
  // Counts only files found in the table, so the final check can tell whether any listed file is
  // missing from the folder.
  std::size_t seen = 0;
  // The directory order is unspecified, so each file is looked up by name and checked on its own.
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    const std::string name = entry.path().filename().string();
    const auto it = expected.find(name);
    if (it == expected.end()) {
      // A file added later must at least be read or refused without a crash.
      (void)outcome(entry.path());
      continue;
    }
    ++seen;
    // The file name is streamed with the failure so a mismatch shows which file broke.
    EXPECT_EQ(outcome(entry.path()), it->second) << name;
  }
  // Equal only when every listed file was present; a fixture absent from the folder fails here
  // instead of passing unnoticed.
  EXPECT_EQ(seen, expected.size());
}

TEST(GeoJsonCorpus, RecordsOfAPointFile) {
  const auto path = kCorpus / "turf_many-points_mixed.geojson";
  // Skips only this test when the one file it needs is absent.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file " << path;
  const auto doc = parse_geojson_str(slurp(path));
  // Stops here on a parse error, before doc is dereferenced below.
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const core::CgPoint& p = doc->cg_points.at(0);
  EXPECT_EQ(p.id, "p1");
  EXPECT_EQ(p.name, std::nullopt);
  // The position's two numbers come out swapped, the second as x and the first as y, and the
  // missing third number is 0.
  EXPECT_EQ(p.point, (core::Point3{19.119473770547124, -84.36337554761008, 0.0}));
  ASSERT_EQ(p.features.size(), 1u);
  // Properties come back sorted by label, each value as text: the array as its compact JSON text
  // and the number 0 as "0".
  const std::vector<core::Property> props = {
      {"centroid", "[-85.22273916681061,18.11205670884361]"},
      {"cluster", "0"},
      {"marker-color", "#0000ff"},
      {"marker-size", "small"},
  };
  EXPECT_TRUE(p.features[0].properties == props);
  // The last records follow the counts checked in EveryFile: 516 points ending at p516 and 16
  // parcels ending at parcel_16.
  EXPECT_EQ(doc->cg_points.back().id, "p516");
  EXPECT_EQ(doc->parcels.back().name, "parcel_16");
}

}  // namespace
}  // namespace brelo::geojson
