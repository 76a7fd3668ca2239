// The GeoJSON reader: records made from features and geometries, their names, numbers and
// properties, the order of members, and the messages of what it refuses.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.hpp"
#include "geojson/geojson.hpp"
#include "support/json_document.hpp"
#include "support/number_text.hpp"

namespace brelo::geojson {
namespace {

using support::display_f64;

std::string opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; }

std::string point_text(const core::Point3& p) {
  return "(" + display_f64(p.x) + " " + display_f64(p.y) + " " + display_f64(p.z) + ")";
}

std::string features_text(const std::vector<core::Feature>& features) {
  std::string out;
  for (const core::Feature& f : features) {
    out += " " + opt(f.name) + "{";
    for (std::size_t k = 0; k < f.properties.size(); ++k) {
      if (k > 0) out += ";";
      out += f.properties[k].label + "=" + opt(f.properties[k].value);
    }
    out += "}";
    if (f.desc || f.code || f.source) out += "!";
  }
  return out;
}

// One line per record, points first, then plan features, then parcels.
std::string summary(const core::LandXmlDocument& doc) {
  std::string out;
  for (const core::CgPoint& p : doc.cg_points) {
    out += "point " + opt(p.id) + " " + opt(p.name) + " " + point_text(p.point) + features_text(p.features);
    if (p.code || p.desc || p.m || p.symbol || p.group) out += " !";
    out += "\n";
  }
  for (const core::PlanFeature& f : doc.plan_features) {
    out += "plan '" + std::string(*f.name) + "' desc=" + opt(f.desc) + " code=" + opt(f.feature_code) + " [";
    for (std::size_t k = 0; k < f.polylines.size(); ++k) out += (k ? "," : "") + std::to_string(f.polylines[k].size());
    out += "]";
    if (f.state) out += " !";
    out += "\n";
  }
  for (const core::Parcel& p : doc.parcels) {
    out += "parcel '" + std::string(*p.name) + "' desc=" + opt(p.desc) + " " + std::to_string(p.boundary.size()) + " [";
    for (std::size_t k = 0; k < p.holes.size(); ++k) out += (k ? "," : "") + std::to_string(p.holes[k].size());
    out += "]" + features_text(p.features);
    if (!p.from_geojson || p.area || p.parcel_type || p.state || p.use_type || p.parcel_class || p.center ||
        p.title || p.location_address || !p.identified_features.empty())
      out += " !";
    out += "\n";
  }
  return out;
}

std::string read(std::string_view text) {
  auto doc = parse_geojson_str(text);
  if (!doc) return "error: " + doc.error().message();
  return summary(*doc);
}

core::LandXmlDocument read_doc(std::string_view text) {
  auto doc = parse_geojson_str(text);
  if (!doc) {
    ADD_FAILURE() << doc.error().message() << "\nfor: " << text;
    return {};
  }
  return std::move(*doc);
}

std::string feature(std::string_view geometry, std::string_view rest = "") {
  std::string out = R"({"type":"Feature","geometry":)" + std::string(geometry);
  if (!rest.empty()) out += "," + std::string(rest);
  return out + "}";
}

std::string collection(std::initializer_list<std::string> features) {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  bool first = true;
  for (const std::string& f : features) {
    if (!first) out += ",";
    first = false;
    out += f;
  }
  return out + "]}";
}

constexpr std::string_view kLine = R"({"type":"LineString","coordinates":[[1,2],[3,4]]})";
constexpr std::string_view kSquare = R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})";

TEST(GeoJson, DocumentHeader) {
  const core::LandXmlDocument doc = read_doc(R"({"type":"Point","coordinates":[13.4,52.5]})");
  core::LandXmlDocument expected;
  expected.version = core::LandXmlVersion::Other;
  expected.coordinate_system.name = "WGS 84";
  expected.coordinate_system.epsg_code = 4326;
  core::CgPoint p;
  p.id = "p1";
  p.point = {52.5, 13.4, 0.0};
  expected.cg_points.push_back(p);
  EXPECT_EQ(doc, expected);
}

TEST(GeoJson, Geometries) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"type":"Point","coordinates":[13.4,52.5]})", "point 'p1' - (52.5 13.4 0)\n"},
      {R"({"type":"Point","coordinates":[13.4,52.5,34.0]})", "point 'p1' - (52.5 13.4 34)\n"},
      // Missing numbers are 0, numbers past the third are ignored.
      {R"({"type":"Point","coordinates":[2]})", "point 'p1' - (0 2 0)\n"},
      {R"({"type":"Point","coordinates":[]})", "point 'p1' - (0 0 0)\n"},
      {R"({"type":"Point","coordinates":[2,4,6,8]})", "point 'p1' - (4 2 6)\n"},
      {R"({"type":"Point","coordinates":[-0,1e2,-2.5E-1]})", "point 'p1' - (100 -0 -0.25)\n"},
      {R"({"type":"MultiPoint","coordinates":[[1,2],[3,4,5]]})", "point 'p1' - (2 1 0)\npoint 'p2' - (4 3 5)\n"},
      {R"({"type":"MultiPoint","coordinates":[]})", ""},
      {R"({"type":"LineString","coordinates":[[1,2],[3,4],[5,6]]})", "plan 'plan_1' desc=- code=- [3]\n"},
      {R"({"type":"LineString","coordinates":[[1,2]]})", ""},
      {R"({"type":"LineString","coordinates":[]})", ""},
      {R"({"type":"MultiLineString","coordinates":[[[1,2]],[[1,2],[3,4],[5,6]],[[1,2],[3,4]]]})",
       "plan 'plan_1' desc=- code=- [3,2]\n"},
      {R"({"type":"MultiLineString","coordinates":[[[1,2]],[]]})", ""},
      // Exterior of 5 positions, interior rings of 4 and 2: the short one is dropped.
      {R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[4,4],[0,4],[0,0]],[[1,1],[2,1],[2,2],[1,1]],[[3,3],[3,3]]]})",
       "parcel 'parcel_1' desc=- 5 [4]\n"},
      // Three positions, the closing one counted, make a parcel; open rings are kept as they are.
      {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})", "parcel 'parcel_1' desc=- 3 []\n"},
      {R"({"type":"Polygon","coordinates":[[[0,0],[1,0]],[[0,0],[1,0],[1,1]]]})", ""},
      {R"({"type":"Polygon","coordinates":[]})", ""},
      {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[0,0],[1,0]]],[],[[[5,5],[6,5],[6,6]],[[5,5],[6,5],[6,6]]]]})",
       "parcel 'parcel_1' desc=- 4 []\nparcel 'parcel_2' desc=- 3 [3]\n"},
      {R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
       R"({"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":[[1,2],[3,4]]}]},)"
       R"({"type":"Point","coordinates":[5,6]}]})",
       "point 'p1' - (2 1 0)\npoint 'p2' - (6 5 0)\nplan 'plan_1' desc=- code=- [2]\n"},
      {R"({"type":"GeometryCollection","geometries":[]})", ""},
      {R"({"type":"FeatureCollection","features":[]})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
}

// Positions read the same to the last bit however their numbers are written: blanks between
// the tokens, exponents, long digit runs and integers beyond 2^53 included.
TEST(GeoJson, PositionForms) {
  const std::string plain = collection(
      {feature(R"({"type":"LineString","coordinates":[[10.390815646058105,47.8919644363972,-12.5],)"
               R"([-0.000123,123456789012345678,0],[9007199254740993,1.7976931348623157,5]]})")});
  const std::string written = collection(
      {feature(R"({"type":"LineString","coordinates":[ [ 10.390815646058105 , 4.78919644363972e1 , -125E-1 ] ,)"
               R"([-1.23e-4,1.23456789012345678e17,0.0],[9007199254740993.0,17976931348623157e-16, 5 ] ]})")});
  const core::LandXmlDocument a = read_doc(plain);
  const core::LandXmlDocument b = read_doc(written);
  ASSERT_EQ(a.plan_features.size(), 1u);
  ASSERT_EQ(b.plan_features.size(), 1u);
  const auto& pa = a.plan_features[0].polylines.at(0);
  const auto& pb = b.plan_features[0].polylines.at(0);
  ASSERT_EQ(pa.size(), 3u);
  ASSERT_EQ(pb.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pa[k].x), std::bit_cast<std::uint64_t>(pb[k].x)) << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pa[k].y), std::bit_cast<std::uint64_t>(pb[k].y)) << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pa[k].z), std::bit_cast<std::uint64_t>(pb[k].z)) << k;
  }
  EXPECT_EQ(pa[0].y, 10.390815646058105);
  EXPECT_EQ(pa[1].x, 123456789012345678.0);
  EXPECT_EQ(pa[2].y, 9007199254740993.0);
}

// Every coordinate is the double nearest to its text (strtod's, correctly rounded), whatever
// its shape: integer and fraction parts of every length, around the 19 digits a 64-bit
// mantissa holds and the 15 of an exact double, leading zeros after the point, exponents,
// negatives, written plain or with blanks, in the middle of the text or at its very end.
TEST(GeoJson, NumbersReadToTheNearestDouble) {
  std::mt19937_64 rng(42);
  auto digits = [&](int n, bool lead) {
    std::string out;
    for (int k = 0; k < n; ++k) out += static_cast<char>('0' + ((lead && k == 0) ? 1 + rng() % 9 : rng() % 10));
    return out;
  };
  std::vector<std::string> numbers = {"0", "-0", "0.0", "-0.0", "1", "0.5", "10.390815646058105", "47.8919644363972",
                                      "9007199254740993", "123456789012345678", "1234567890123456789.5",
                                      "0.000000000000000000001", "1.7976931348623157e308", "4.9e-324", "-2.5E-1"};
  for (int k = 0; k < 3000; ++k) {
    const int whole = static_cast<int>(rng() % 21);
    const int fraction = static_cast<int>(rng() % 24);
    std::string n = (rng() % 3 == 0 ? "-" : "") + (whole == 0 ? std::string("0") : digits(whole, true));
    if (fraction > 0) n += "." + std::string(rng() % 4 == 0 ? rng() % 6 : 0, '0') + digits(fraction, false);
    if (rng() % 10 == 0) n += (rng() % 2 ? "e" : "E-") + std::to_string(rng() % 40);
    numbers.push_back(n);
  }
  for (const std::string_view blank : {"", " "}) {
    std::string text = R"({"type":"LineString","coordinates":[)";
    for (std::size_t k = 0; k < numbers.size(); k += 2) {
      if (k > 0) text += ",";
      text += "[" + std::string(blank) + numbers[k] + "," + std::string(blank) + numbers[k + 1 < numbers.size() ? k + 1 : 0] + "]";
    }
    text += "]}";
    const core::LandXmlDocument doc = read_doc(text);
    ASSERT_EQ(doc.plan_features.size(), 1u);
    const auto& line = doc.plan_features[0].polylines.at(0);
    ASSERT_EQ(line.size(), (numbers.size() + 1) / 2);
    for (std::size_t k = 0; k < line.size(); ++k) {
      const double lon = std::strtod(numbers[2 * k].c_str(), nullptr);
      const double lat = std::strtod(numbers[2 * k + 1 < numbers.size() ? 2 * k + 1 : 0].c_str(), nullptr);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(line[k].y), std::bit_cast<std::uint64_t>(lon)) << numbers[2 * k];
      EXPECT_EQ(std::bit_cast<std::uint64_t>(line[k].x), std::bit_cast<std::uint64_t>(lat)) << numbers[2 * k + 1];
    }
  }
}

// A number's property text is its compact JSON text however it is written: kept as written
// where that is already compact, formatted otherwise.
TEST(GeoJson, PropertyNumbers) {
  std::mt19937_64 rng(7);
  std::vector<std::string> numbers = {"0", "-0", "0.0", "-0.0", "5.0", "10.0", "100.00", "2.50", "0.5", "0.05",
                                      "0.00001", "0.000001", "0.0000012", "123456789012345.0", "1234567890123456.0",
                                      "123456789012345", "123456789012.345", "1234567890123.456", "0.123456789012345",
                                      "0.1234567890123456", "1e2", "1E-7", "1.5e-7", "18446744073709551616", "-4",
                                      "18446744073709551615", "9007199254740993.0", "0.30000000000000004", "1.10"};
  for (int k = 0; k < 3000; ++k) {
    std::string n = (rng() % 3 == 0 ? "-" : "");
    const int whole = static_cast<int>(rng() % 18);
    n += whole == 0 ? "0" : std::to_string(1 + rng() % 9) + std::to_string(rng()).substr(0, static_cast<std::size_t>(whole - 1));
    if (rng() % 5 != 0) n += "." + std::string(rng() % 3 == 0 ? rng() % 7 : 0, '0') + std::to_string(rng()).substr(0, 1 + rng() % 17);
    numbers.push_back(n);
  }
  for (const std::string& n : numbers) {
    const std::string text = R"({"a":)" + n + "}";
    auto doc = support::json::parse_document(text);
    ASSERT_TRUE(doc.has_value()) << n;
    const std::optional<support::json::Value> properties = doc->root();
    const PropertyList list = property_list(properties);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value, support::json::compact_text(*doc->root().find("a"))) << n;
  }
}

TEST(GeoJson, NamesAndNumbers) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      // A named line does not keep the plan-feature counter from advancing.
      {collection({feature(std::string(kLine), R"("properties":{"name":"Road"})"), feature(std::string(kLine)),
                   feature(std::string(kSquare))}),
       "plan 'Road' desc=- code=- [2]\nplan 'plan_2' desc=- code=- [2]\n"
       "parcel 'parcel_1' desc=- 4 []\n"},
      // Dropped geometries do not use a number.
      {collection({feature(R"({"type":"Polygon","coordinates":[[[0,0],[1,1]]]})"), feature(std::string(kSquare)),
                   feature(R"({"type":"LineString","coordinates":[[0,0]]})"), feature(std::string(kLine))}),
       "plan 'plan_1' desc=- code=- [2]\nparcel 'parcel_1' desc=- 4 []\n"},
      // The name is the first string among name, NAME, title, Title.
      {feature(std::string(kLine), R"("properties":{"title":"A","name":5})"),
       "plan 'A' desc=- code=- [2]\n"},
      {feature(std::string(kLine), R"("properties":{"NAME":"B","name":"C"})"), "plan 'C' desc=- code=- [2]\n"},
      {feature(std::string(kLine), R"("properties":{"Title":"T","title":null},"id":3)"),
       "plan 'T' desc=- code=- [2]\n"},
      // Of a repeated property the last counts.
      {feature(std::string(kLine), R"("properties":{"name":"first","name":"second"})"),
       "plan 'second' desc=- code=- [2]\n"},
      // Else the id: a number as its JSON text, a string as it is.
      {feature(std::string(kLine), R"("id":17)"), "plan '17' desc=- code=- [2]\n"},
      {feature(std::string(kLine), R"("id":"x-1")"), "plan 'x-1' desc=- code=- [2]\n"},
      {feature(std::string(kLine), R"("id":-2.50)"), "plan '-2.5' desc=- code=- [2]\n"},
      {feature(std::string(kLine), R"("id":null)"), "plan 'plan_1' desc=- code=- [2]\n"},
      {feature(std::string(kLine), R"("properties":{"name":["x"]},"id":"i")"), "plan 'i' desc=- code=- [2]\n"},
      // Description and code, null rendered as text.
      {feature(std::string(kLine), R"("properties":{"description":null,"code":7})"),
       "plan 'plan_1' desc='null' code='7' [2]\n"},
      // Of repeated ones the last; any value as its compact text; lines of every kind.
      {feature(R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]]]})",
               R"("properties":{"code":"a","description":{"b":[1,2.50],"a":true},"code":false,"x":1})"),
       R"(plan 'plan_1' desc='{"a":true,"b":[1,2.5]}' code='false' [2])"
       "\n"},
      // A multi-point shares the name and properties; each position has its own number.
      {feature(R"({"type":"MultiPoint","coordinates":[[1,2],[3,4]]})", R"("properties":{"name":"m"})"),
       "point 'p1' 'm' (2 1 0) 'properties'{name='m'}\npoint 'p2' 'm' (4 3 0) 'properties'{name='m'}\n"},
      // A geometry collection passes the feature's name and properties to every member.
      {feature(R"({"type":"GeometryCollection","geometries":[)" + std::string(kLine) + "," + std::string(kSquare) + "]}",
               R"("id":"g","properties":{"description":"d"})"),
       "plan 'g' desc='d' code=- [2]\nparcel 'g' desc='d' 4 [] 'properties'{description='d'}\n"},
      // A feature without geometry adds nothing.
      {collection({R"({"type":"Feature","geometry":null,"properties":{"name":"x"}})",
                   R"({"type":"Feature","properties":{"name":"y"}})", feature(R"({"type":"Point","coordinates":[0,0]})")}),
       "point 'p1' - (0 0 0)\n"},
      // Each feature has its own properties and id, escaped texts included.
      {collection({feature(R"({"type":"Point","coordinates":[0,0]})", R"("properties":{"name":"a\n"},"id":1)"),
                   feature(R"({"type":"Point","coordinates":[0,0]})"),
                   feature(R"({"type":"Point","coordinates":[0,0]})", R"("properties":{"b":"\ty"})")}),
       "point 'p1' 'a\n' (0 0 0) 'properties'{name='a\n'}\npoint 'p2' - (0 0 0)\n"
       "point 'p3' - (0 0 0) 'properties'{b='\ty'}\n"},
      // Empty or null properties attach nothing.
      {feature(R"({"type":"Point","coordinates":[0,0]})", R"("properties":{})"), "point 'p1' - (0 0 0)\n"},
      {feature(R"({"type":"Point","coordinates":[0,0]})", R"("properties":null)"), "point 'p1' - (0 0 0)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
}

// Properties of scalar values are read straight from the text, the others through a JSON
// tree: both give the same records. A member holding an object sends the same properties the
// second way; it sorts last and is left out of what is compared.
TEST(GeoJson, PropertiesReadEitherWay) {
  const std::string properties[] = {
      "{}",
      R"({"name":"a","kind":"road","height":12.34,"lanes":3,"open":true,"gone":null})",
      R"({"b":1,"a":2,"b":"last","a":-0.5})",
      R"({"name":5,"NAME":"N","title":"T","Title":"U"})",
      R"({"Title":"U","title":null,"name":"first","name":"second"})",
      R"({"description":"d","code":7,"description":"d2","code":"c"})",
      R"({"n\u0061me":"esc\"aped\n","\u00e9t\u00e9":"\u4e2d","t":"\ud83d\ude00"})",
      R"({ "name" : "blank" , "x" : 1.5 , "y" : -2 })",
      R"({"long":"a text longer than fifteen bytes","e":0.00001,"f":100.0,"g":123456789012345})",
      R"({"area":1234.50,"big":1e3,"tiny":1.5E-7,"huge":18446744073709551616,"z":-0,"w":0.000001})",
  };
  const std::string geometries[] = {R"({"type":"Point","coordinates":[1,2]})", std::string(kLine), std::string(kSquare)};
  auto records = [](const core::LandXmlDocument& doc) {
    core::LandXmlDocument out = doc;
    const auto without_marker = [](std::vector<core::Feature>& features) {
      for (core::Feature& f : features) {
        std::vector<core::Property> kept;
        for (const core::Property& p : f.properties)
          if (p.label != "~") kept.push_back(p);
        f.properties = kept;
      }
      std::erase_if(features, [](const core::Feature& f) { return f.properties.empty(); });
    };
    for (core::CgPoint& p : out.cg_points) {
      std::vector<core::Feature> features = p.features;
      without_marker(features);
      p.features = features;
    }
    for (core::Parcel& p : out.parcels) without_marker(p.features);
    return out;
  };
  for (const std::string& g : geometries) {
    for (const std::string& p : properties) {
      const std::string marked = p.substr(0, p.size() - 1) + (p == "{}" ? "" : ",") + R"("~":{}})";
      const core::LandXmlDocument plain = read_doc(collection({feature(g, R"("id":9,"properties":)" + p)}));
      const core::LandXmlDocument tree = read_doc(collection({feature(g, R"("id":9,"properties":)" + marked)}));
      EXPECT_EQ(summary(plain), summary(records(tree))) << p << " " << g;
      EXPECT_TRUE(records(plain) == records(tree)) << p << " " << g;
    }
  }
}

TEST(GeoJson, PropertyValues) {
  const core::LandXmlDocument doc = read_doc(feature(
      R"({"type":"Point","coordinates":[0,0]})",
      R"("properties":{"s":"t\u00e9\"x","n":null,"f":3.5,"i":-4,"big":18446744073709551616,"e":1E-400000000000,)"
      R"("b":true,"a":[1, "x", {"z":1,"a":[]}],"o":{"b":2,"a":1,"b":3},"":"empty","f0":1.0,"tiny":1.5e-7})"));
  ASSERT_EQ(doc.cg_points.size(), 1u);
  ASSERT_EQ(doc.cg_points[0].features.size(), 1u);
  const core::Feature& f = doc.cg_points[0].features[0];
  EXPECT_EQ(f.name, "properties");
  EXPECT_FALSE(f.desc || f.code || f.source);
  std::vector<std::string> got;
  for (const core::Property& p : f.properties) got.push_back(p.label + "=" + opt(p.value));
  const std::vector<std::string> expected = {
      "='empty'",
      R"(a='[1,"x",{"a":[],"z":1}]')",
      "b='true'",
      "big='1.8446744073709552e19'",
      "e='0.0'",
      "f='3.5'",
      "f0='1.0'",
      "i='-4'",
      "n='null'",
      R"(o='{"a":1,"b":3}')",
      "s='t\u00e9\"x'",
      "tiny='1.5e-7'",
  };
  EXPECT_EQ(got, expected);
}

// Members may come in any order: a member read before the object's type is known gives the
// same records as when the type comes first.
TEST(GeoJson, MemberOrder) {
  const std::string type_first = collection(
      {feature(R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
               R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]}]})",
               R"("properties":{"name":"a"},"id":1)")});
  const std::string type_last =
      R"({"features":[{"id":1,"geometry":{"geometries":[{"coordinates":[1,2],"type":"Point"},)"
      R"({"coordinates":[[[0,0],[1,0],[1,1]]],"type":"Polygon"}],"type":"GeometryCollection"},)"
      R"("properties":{"name":"a"},"type":"Feature"}],"type":"FeatureCollection"})";
  const std::string expected = "point 'p1' 'a' (2 1 0) 'properties'{name='a'}\nparcel 'a' desc=- 3 [] 'properties'{name='a'}\n";
  EXPECT_EQ(read(type_first), expected);
  EXPECT_EQ(read(type_last), expected);
  // Keys are known by their text once unescaped, in objects whose types come late too.
  EXPECT_EQ(read(R"({"geometries":[{"coordinat\u0065s":[0,1],"typ\u0065":"Point"}],"typ\u0065":"GeometryCollection"})"),
            "point 'p1' - (1 0 0)\n");
  // A whole feature whose type comes last.
  EXPECT_EQ(read(R"({"geometry":{"coordinates":[1,2],"type":"Point"},"properties":{"k":"v"},"id":"f","type":"Feature"})"),
            "point 'p1' 'f' (2 1 0) 'properties'{k='v'}\n");
  // Foreign members are skipped unread, whatever they hold, before or after the type.
  EXPECT_EQ(read(R"({"coordinates":"x","geometries":7,"properties":[],"bbox":[0],"crs":{},)"
                 R"("type":"FeatureCollection","geometry":1,"id":{},"features":[]})"),
            "");
  EXPECT_EQ(read(R"({"features":[1],"type":"Point","coordinates":[1,2],"geometry":false})"), "point 'p1' - (2 1 0)\n");
  EXPECT_EQ(read(feature(R"({"type":"Point","coordinates":[1,2],"properties":{"name":"no"},"features":0})",
                         R"("coordinates":[[["x"]]],"geometries":null)")),
            "point 'p1' - (2 1 0)\n");
}

// Where each object of a text puts its "type" among its other members.
enum class Place { First, Middle, Last, Alternating };

// An object of `members` with its "type" placed as `place` says for an object `level` deep.
std::string object(std::string_view type, std::vector<std::string> members, Place place, int level) {
  std::size_t at = 0;
  switch (place) {
    case Place::First: at = 0; break;
    case Place::Middle: at = members.size() / 2; break;
    case Place::Last: at = members.size(); break;
    case Place::Alternating: at = level % 2 == 0 ? members.size() : 0; break;
  }
  members.insert(members.begin() + static_cast<std::ptrdiff_t>(at), R"("type":")" + std::string(type) + "\"");
  std::string out = "{";
  for (std::size_t k = 0; k < members.size(); ++k) out += (k ? "," : "") + members[k];
  return out + "}";
}

// Geometry collections nested `depth` deep around `inner`, each with a foreign member.
std::string nested(int depth, const std::string& inner, Place place) {
  std::string text = inner;
  for (int level = depth; level-- > 0;)
    text = object("GeometryCollection", {R"("bbox":[0,0,1,1])", R"("geometries":[)" + text + "]"}, place, level);
  return text;
}

// Wherever the types stand, at every depth, the records are the same, and so is an error met
// in a member that comes before its object's type: the same fault at the same byte.
TEST(GeoJson, MemberOrderAtEveryDepth) {
  struct Case {
    std::function<std::string(Place)> text;
    std::string expected;  // the records, or the message of the error that ends at `marker`
    std::string marker;
  };
  const auto point = [](Place p, int level, std::string_view coordinates) {
    return object("Point", {R"("coordinates":)" + std::string(coordinates), R"("bbox":[0,0])"}, p, level);
  };
  const Case cases[] = {
      {[&](Place p) { return point(p, 0, "[1,2,3]"); }, "point 'p1' - (2 1 3)\n", ""},
      {[&](Place p) { return nested(3, point(p, 3, "[1,2]"), p); }, "point 'p1' - (2 1 0)\n", ""},
      // Every kind of geometry, at several depths, in one collection.
      {[&](Place p) {
         const std::string inner = nested(
             2,
             object("Polygon", {R"("coordinates":[[[0,0],[4,0],[4,4],[0,0]],[[1,1],[2,1],[2,2],[1,1]]])"}, p, 4) + "," +
                 object("MultiPoint", {R"("coordinates":[[5,6],[7,8]])", R"("x":{"type":"Point"})"}, p, 4),
             p);
         return nested(1, object("LineString", {R"("coordinates":[[1,2],[3,4]])"}, p, 2) + "," + inner + "," +
                              object("MultiLineString", {R"("coordinates":[[[0,0],[1,1]],[[2,2],[3,3]]])"}, p, 2),
                       p);
       },
       "point 'p1' - (6 5 0)\npoint 'p2' - (8 7 0)\nplan 'plan_1' desc=- code=- [2]\nplan 'plan_2' desc=- code=- [2,2]\n"
       "parcel 'parcel_1' desc=- 4 [4]\n",
       ""},
      // Features whose geometries nest, with properties and ids on either side of the type.
      {[&](Place p) {
         const auto one = [&](std::string_view id, const std::string& geometry) {
           return object("Feature", {R"("id":)" + std::string(id), R"("geometry":)" + geometry,
                                     R"("properties":{"type":"x","name":"n)" + std::string(id) + "\"}"},
                         p, 1);
         };
         return object("FeatureCollection",
                       {R"("bbox":[])", R"("features":[)" + one("1", nested(4, point(p, 5, "[1,2]"), p)) + "," +
                                            one("2", "null") + "," + one("3", point(p, 2, "[3,4]")) + "]"},
                       p, 0);
       },
       "point 'p1' 'n1' (2 1 0) 'properties'{name='n1';type='x'}\npoint 'p2' 'n3' (4 3 0) 'properties'{name='n3';type='x'}\n",
       ""},
      // Members other types read are foreign, and skipped unread, on either side of the type.
      {[&](Place p) {
         return nested(2,
                       object("Point",
                              {R"("geometries":[{"type":"Point","coordinates":[9,9]}])", R"("coordinates":[1,2])",
                               R"("features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[8,8]}}])"},
                              p, 2) +
                           "," +
                           object("GeometryCollection", {R"("coordinates":[7,7])", R"("geometries":[])"}, p, 2),
                       p);
       },
       "point 'p1' - (2 1 0)\n", ""},
      // Faults met in members before their object's type.
      {[&](Place p) { return nested(3, point(p, 3, R"([0,"x"])"), p); },
       R"(invalid type: string "x", expected a number)", R"("x")"},
      {[&](Place p) { return nested(2, object("Circle", {R"("coordinates":[0,0])"}, p, 2), p); },
       "unknown variant `Circle`, expected one of `Point`, `MultiPoint`, `LineString`, `MultiLineString`, `Polygon`, "
       "`MultiPolygon`, `GeometryCollection`",
       R"("Circle")"},
      {[&](Place p) { return nested(2, point(p, 2, R"([0,1e999])"), p); }, "number out of range", "1e999"},
  };
  for (const Case& c : cases) {
    for (const Place place : {Place::First, Place::Middle, Place::Last, Place::Alternating}) {
      const std::string text = c.text(place);
      std::string expected = c.expected;
      if (!c.marker.empty())
        expected = R"(error: invalid number: "geojson" ()" + c.expected + " at line 1 column " +
                   std::to_string(text.find(c.marker) + c.marker.size()) + ")";
      EXPECT_EQ(read(text), expected) << text;
    }
  }
}

// A stretch of text is gone over at most three times however deep the geometries whose types
// come after their members nest: each level of collections once skipped its members again, so
// the innermost line, and a large foreign member beside it, were gone over once more per level
// (41 times here).
TEST(GeoJson, LateTypesAreGoneOverAtMostThreeTimes) {
  std::string line = R"("coordinates":[)";
  for (int i = 0; i < 200; ++i) line += (i ? ",[" : "[") + std::to_string(i) + ".5,1.25]";
  line += "]";
  const std::string foreign = R"("extra":[)" + std::string(4000, '1') + "]";
  struct Case {
    std::string text;
    std::string expected;
    std::uint64_t most;
  };
  const std::string first = nested(40, object("LineString", {line, foreign}, Place::First, 40), Place::First);
  const std::string last = nested(40, object("LineString", {line, foreign}, Place::Last, 40), Place::Last);
  const std::string between = nested(40, object("LineString", {line, foreign}, Place::Middle, 40), Place::Middle);
  const Case cases[] = {
      {first, "plan 'plan_1' desc=- code=- [200]\n", first.size()},
      {last, "plan 'plan_1' desc=- code=- [200]\n", 3 * last.size()},
      {between, "plan 'plan_1' desc=- code=- [200]\n", 3 * between.size()},
  };
  for (const Case& c : cases) {
    core::ExpansionBudget budget(core::resolved_limits({}, c.text.size()));
    ReadStats stats;
    auto doc = parse_geojson_str(c.text, {}, budget, &stats);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_EQ(summary(*doc), c.expected);
    EXPECT_GE(stats.bytes_scanned, c.text.size());
    EXPECT_LE(stats.bytes_scanned, c.most) << c.text;
  }
}

TEST(GeoJson, Errors) {
  struct Case {
    std::string input;
    std::string reason;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected a GeoJSON object at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected a GeoJSON object at line 1 column 0"},
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"type":"FooBar"})",
       "unknown variant `FooBar`, expected one of `FeatureCollection`, `Feature`, `Point`, `MultiPoint`, "
       "`LineString`, `MultiLineString`, `Polygon`, `MultiPolygon`, `GeometryCollection` at line 1 column 16"},
      {R"({"type":7})", "invalid type: integer `7`, expected a GeoJSON type name at line 1 column 9"},
      {R"({"type":"Point","type":"Point","coordinates":[0,0]})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":"Point"})", "missing field `coordinates` at line 1 column 16"},
      {R"({"type":"GeometryCollection"})", "missing field `geometries` at line 1 column 29"},
      {R"({"type":"FeatureCollection"})", "missing field `features` at line 1 column 28"},
      {R"({"type":"Point","coordinates":[0,0],"coordinates":[1,1]})",
       "duplicate field `coordinates` at line 1 column 50"},
      {R"({"coordinates":[0,0],"coordinates":[1,1],"type":"Point"})",
       "duplicate field `coordinates` at line 1 column 35"},
      {R"({"type":"Point","coordinates":[1,"2"]})",
       R"(invalid type: string "2", expected a number at line 1 column 36)"},
      {R"({"type":"Point","coordinates":5})", "invalid type: integer `5`, expected a position at line 1 column 31"},
      {R"({"type":"LineString","coordinates":[1,2]})",
       "invalid type: integer `1`, expected a position at line 1 column 37"},
      {R"({"type":"Polygon","coordinates":[[1,2]]})",
       "invalid type: integer `1`, expected a position at line 1 column 35"},
      {R"({"type":"Polygon","coordinates":{}})",
       "invalid type: map, expected an array of linear rings at line 1 column 32"},
      {R"({"type":"MultiPolygon","coordinates":[[[[1,2]]],[[1,2]]]})",
       "invalid type: integer `1`, expected a position at line 1 column 51"},
      {R"({"type":"Point","coordinates":[1e999,0]})", "number out of range at line 1 column 36"},
      {R"({"type":"Feature","geometry":[]})",
       "invalid type: sequence, expected a geometry object or null at line 1 column 29"},
      {R"({"type":"Feature","properties":[],"geometry":null})",
       "invalid type: sequence, expected a properties object or null at line 1 column 31"},
      {R"({"type":"Feature","id":true,"geometry":null})",
       "invalid type: boolean `true`, expected a string or a number at line 1 column 27"},
      {R"({"type":"Feature","geometry":{"type":"Feature"}})",
       "unknown variant `Feature`, expected one of `Point`, `MultiPoint`, `LineString`, `MultiLineString`, "
       "`Polygon`, `MultiPolygon`, `GeometryCollection` at line 1 column 46"},
      {R"({"type":"FeatureCollection","features":[{"type":"Point","coordinates":[0,0]}]})",
       "unknown variant `Point`, expected `Feature` at line 1 column 55"},
      {R"({"type":"FeatureCollection","features":[null]})",
       "invalid type: null, expected a Feature object at line 1 column 44"},
      {R"({"type":"FeatureCollection","features":{}})",
       "invalid type: map, expected an array of features at line 1 column 39"},
      {R"({"type":"GeometryCollection","geometries":[1]})",
       "invalid type: integer `1`, expected a geometry object at line 1 column 44"},
      {R"({"type":"featurecollection","features":[]})",
       "unknown variant `featurecollection`, expected one of `FeatureCollection`, `Feature`, `Point`, "
       "`MultiPoint`, `LineString`, `MultiLineString`, `Polygon`, `MultiPolygon`, `GeometryCollection` "
       "at line 1 column 27"},
      // Faults of the JSON text itself, also inside skipped members and properties.
      {"{\n    \"type\": \"MultiPoint\"\n    \"coordinates\": [[\"foo\", \"bar\"]]\n}",
       "expected `,` or `}` at line 3 column 5"},
      {R"({"type":"Point","coordinates":[0,0]} x)", "trailing characters at line 1 column 38"},
      {R"({"type":"Point","coordinates":[0,0],"x":[1,}]})", "expected value at line 1 column 44"},
      {R"({"type":"Point","coordinates":[0,0],})", "trailing comma at line 1 column 37"},
      {R"({"type":"Point","coordinates":[0,0)", "EOF while parsing a list at line 1 column 34"},
      {R"({"type":"Point","coordinates":)", "EOF while parsing a value at line 1 column 30"},
      {"{\"type\":\"Feature\",\"geometry\":null,\"properties\":{\"a\":\"\\q\"}}",
       "invalid escape at line 1 column 55"},
      // Faults inside positions, wherever the numbers around them are plain.
      {R"({"type":"Point","coordinates":[1.5,2.5,]})", "trailing comma at line 1 column 40"},
      {R"({"type":"Point","coordinates":[1.5,01]})", "invalid number at line 1 column 37"},
      {R"({"type":"Point","coordinates":[1.,2]})", "invalid number at line 1 column 34"},
      {R"({"type":"Point","coordinates":[1,-]})", "invalid number at line 1 column 35"},
      {R"({"type":"Point","coordinates":[1,2]]})", "expected `,` or `}` at line 1 column 36"},
      {R"({"type":"LineString","coordinates":[[1,2],[3,4e]]})", "invalid number at line 1 column 48"},
      {R"({"type":"LineString","coordinates":[[1,2],[3,4})", "expected `,` or `]` at line 1 column 47"},
      {R"({"type":"LineString","coordinates":[[1,2],[3,4)", "EOF while parsing a list at line 1 column 46"},
      {R"({"type":"LineString","coordinates":[[1,2],[3,4.)", "EOF while parsing a value at line 1 column 47"},
      {R"({"type":"LineString","coordinates":[[1,2] [3,4]]})", "expected `,` or `]` at line 1 column 43"},
      {R"({"type":"MultiPoint","coordinates":[[1,2],[3,4,"5"]]})", R"(invalid type: string "5", expected a number at line 1 column 50)"},
      // A deferred member is judged where it stands in the text.
      {R"({"coordinates":[0,[1]],"type":"Point"})", "invalid type: sequence, expected a number at line 1 column 18"},
      {"{\"geometry\":{\"type\":\"Point\",\n\"coordinates\":[0,\"x\"]},\"type\":\"Feature\"}",
       R"(invalid type: string "x", expected a number at line 2 column 20)"},
      // Inside a member skipped for a type not met yet, faults of the text come first, with the
      // words of skipping; then, as each object is read, its type and the members after it, then
      // a missing type, then the members before it.
      {R"({"geometries":[{"coordinates":[0,0],"type":"Point"},],"type":"GeometryCollection"})",
       "expected value at line 1 column 53"},
      {R"({"geometries":[{"coordinates":[0,0] "type":"Point"}],"type":"GeometryCollection"})",
       "expected `,` or `}` at line 1 column 37"},
      {R"({"geometries":[{"coordinates":[0,0],"type":"Point"}}],"type":"GeometryCollection"})",
       "expected `,` or `]` at line 1 column 52"},
      {R"({"geometries":[{"coordinates":[0,0],"type":"Point"}],"type":"GeometryCollection")",
       "EOF while parsing an object at line 1 column 80"},
      {R"({"geometries":[{"coordinates":[1,2],"geometries":{"a":[}],"type":"Point"}],"type":"GeometryCollection"})",
       "expected value at line 1 column 56"},
      {R"({"geometries":[{"coordinates":[0,"x"],"type":"Point","type":"Point"}],"type":"GeometryCollection"})",
       "duplicate field `type` at line 1 column 60"},
      {R"({"geometries":[{"coordinates":[0,0],"type":7}],"type":"GeometryCollection"})",
       "invalid type: integer `7`, expected a GeoJSON type name at line 1 column 44"},
      {R"({"geometries":[{"coordinates":[0,"x"]}],"type":"GeometryCollection"})",
       "missing field `type` at line 1 column 38"},
      {R"({"geometries":[{"coordinates":[0,0],"type":"Point","coordinates":[1,1]}],"type":"GeometryCollection"})",
       "duplicate field `coordinates` at line 1 column 30"},
      {R"({"geometries":[{"geometries":[],"type":"GeometryCollection","geometries":[]}],"type":"GeometryCollection"})",
       "duplicate field `geometries` at line 1 column 29"},
      {R"({"geometries":[{"coordinates":[0,"x"],"type":"Point"}],"type":"GeometryCollection",)"
       R"("geometries":[{"coordinates":"bad","type":"Point"}]})",
       R"(invalid type: string "bad", expected a position at line 1 column 117)"},
      // A key refused where it stands, before the type, though skipping passed over it.
      {R"({"geometries":[{"coordinates":[0,0],"\ud800":1,"type":"Point"}],"type":"GeometryCollection"})",
       "unexpected end of hex escape at line 1 column 44"},
      {"{\"geometries\":[{\"coordinates\":[0,0],\"\xff\":1,\"type\":\"Point\"}],\"type\":\"GeometryCollection\"}",
       "invalid unicode code point at line 1 column 39"},
      {"{\"geometries\":[{\"\xff\":1,\"coordinates\":[0,0],\"type\":\"Point\"}],\"type\":\"GeometryCollection\"}",
       "invalid unicode code point at line 1 column 19"},
  };
  for (const Case& c : cases) {
    auto doc = parse_geojson_str(c.input);
    if (doc) {
      ADD_FAILURE() << "read without error: " << c.input;
      continue;
    }
    ASSERT_TRUE(doc.error().is<parse::ParseError::InvalidNumber>());
    EXPECT_EQ(doc.error().as<parse::ParseError::InvalidNumber>().value, "geojson");
    EXPECT_EQ(doc.error().as<parse::ParseError::InvalidNumber>().reason, c.reason) << c.input;
  }
  EXPECT_EQ(parse_geojson_str("nul").error().message(),
            R"(invalid number: "geojson" (EOF while parsing a value at line 1 column 3))");
}

TEST(GeoJson, ErrorsCutLongValues) {
  const std::string word(100'000, 'W');
  const std::string cut = std::string(64, 'W') + "\xE2\x80\xA6";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":")" + word + R"("})",
       "unknown variant `" + cut +
           "` (100000 bytes), expected one of `FeatureCollection`, `Feature`, `Point`, "
           "`MultiPoint`, `LineString`, `MultiLineString`, `Polygon`, `MultiPolygon`, `GeometryCollection` at line 1 "
           "column 100010"},
      {R"({"type":"Point","coordinates":[1,")" + word + R"("]})",
       "invalid type: string \"" + cut + "\" (100000 bytes), expected a number at line 1 column 100035"},
  };
  for (const auto& [input, reason] : cases) {
    auto doc = parse_geojson_str(input);
    ASSERT_FALSE(doc);
    ASSERT_TRUE(doc.error().is<parse::ParseError::InvalidNumber>());
    EXPECT_EQ(doc.error().as<parse::ParseError::InvalidNumber>().reason, reason);
  }
}

// Nesting beyond the JSON limit fails with its message, wherever it is; geometry collections
// nested as deep as the limit allows read without native recursion.
TEST(GeoJson, Nesting) {
  auto nested_collections = [](int depth) {
    std::string s;
    for (int k = 0; k < depth; ++k) s += R"({"type":"GeometryCollection","geometries":[)";
    s += R"({"type":"Point","coordinates":[1,2]})";
    for (int k = 0; k < depth; ++k) s += "]}";
    return s;
  };
  EXPECT_EQ(read(nested_collections(63)), "point 'p1' - (2 1 0)\n");
  // A position one level past the limit fails, however plain its numbers.
  std::string multi_point = nested_collections(63);
  multi_point.replace(multi_point.find(R"({"type":"Point","coordinates":[1,2]})"), 36,
                      R"({"type":"MultiPoint","coordinates":[[1,2]]})");
  auto too_deep = parse_geojson_str(multi_point);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(), R"(invalid number: "geojson" (recursion limit exceeded at line 1 column 2746))");
  auto deep = parse_geojson_str(nested_collections(64));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), R"(invalid number: "geojson" (recursion limit exceeded at line 1 column 2753))");

  // Deep nesting inside skipped members and properties, and a million brackets.
  const std::string deep_array = std::string(200, '[') + std::string(200, ']');
  for (const std::string& text :
       {R"({"type":"Point","coordinates":[0,0],"x":)" + deep_array + "}",
        R"({"x":)" + deep_array + R"(,"type":"Point","coordinates":[0,0]})",
        feature("null", R"("properties":{"a":)" + deep_array + "}"),
        R"({"type":"Feature","geometry":null,"properties":{"a":)" + std::string(1'000'000, '[')}) {
    auto doc = parse_geojson_str(text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_NE(doc.error().message().find("recursion limit exceeded"), std::string::npos) << doc.error().message();
  }
}

TEST(GeoJson, RecordBuilders) {
  Counters counters;
  const PropertyList props = {{"description", "d"}, {"code", "c"}};
  const core::CgPoint p = make_cg_point({1, 2, 3}, FeatureTexts{}, counters);
  EXPECT_EQ(p.id, "p1");
  EXPECT_TRUE(p.features.empty());
  const core::PlanFeature f = make_plan_feature({{{0, 0, 0}, {1, 1, 1}}}, feature_texts("n", props), counters);
  EXPECT_EQ(f.name, "n");
  EXPECT_EQ(f.desc, "d");
  EXPECT_EQ(f.feature_code, "c");
  EXPECT_EQ(counters.plan_features, 1u);
  const FeatureTexts unnamed = feature_texts(std::nullopt, props);
  EXPECT_FALSE(make_parcel({}, unnamed, counters));
  EXPECT_FALSE(make_parcel({{{0, 0, 0}, {1, 1, 1}}}, unnamed, counters));
  EXPECT_EQ(counters.parcels, 0u);
  const auto parcel = make_parcel({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}}, unnamed, counters);
  ASSERT_TRUE(parcel);
  EXPECT_EQ(parcel->name, "parcel_1");
  EXPECT_EQ(parcel->boundary.size(), 4u);
  ASSERT_EQ(parcel->features.size(), 1u);
  EXPECT_EQ(parcel->features[0].properties, props);
  EXPECT_TRUE(parcel->identified_features.empty());
  EXPECT_EQ(counters.points, 1u);
}

// A text of 16 MiB and more is read with the heap growing into huge pages: the same records.
TEST(GeoJson, LargeTextReadsTheSame) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  std::size_t features = 0;
  while (text.size() < (std::size_t{17} << 20)) {
    if (features > 0) text += ",";
    text += R"({"type":"Feature","properties":{"name":"f)" + std::to_string(features) +
            R"(","h":1.5},"geometry":{"type":"LineString","coordinates":[[1.25,2.5],[3.125,4.0625],[5,6]]}})";
    ++features;
  }
  text += "]}";
  const core::LandXmlDocument doc = read_doc(text);
  ASSERT_EQ(doc.plan_features.size(), features);
  EXPECT_EQ(doc.plan_features.back().name, "f" + std::to_string(features - 1));
  ASSERT_EQ(doc.plan_features.back().polylines.at(0).size(), 3u);
  EXPECT_EQ(doc.plan_features.back().polylines[0][1].x, 4.0625);
}

TEST(GeoJson, RecordArraysHoldRoomForWhatTheTextCanFill) {
  // Each record array once took room for every record the whole text could hold (a text of
  // 150 MB asked for about 46 times its size): now room is taken once an array is large, from
  // what the rest can fill, and what is left unused is given back.
  std::string line = R"({"type":"LineString","coordinates":[)";
  for (int i = 0; i < 20000; ++i) line += (i ? ",[" : "[") + std::to_string(i) + ",1]";
  line += "]}";
  std::string points = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < 6000; ++i) {
    points += (i ? "," : "");
    points += R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]}})";
  }
  points += "]}";
  const auto a = read_doc(line);
  ASSERT_EQ(a.plan_features.size(), 1u);
  EXPECT_LE(a.plan_features.capacity(), 256u);
  EXPECT_EQ(a.cg_points.capacity(), 0u);
  EXPECT_EQ(a.parcels.capacity(), 0u);
  const auto b = read_doc(points);
  ASSERT_EQ(b.cg_points.size(), 6000u);
  EXPECT_LE(b.cg_points.capacity(), 2u * 6000 + 4096);
  EXPECT_EQ(b.plan_features.capacity(), 0u);
  EXPECT_EQ(b.parcels.capacity(), 0u);
}

}  // namespace
}  // namespace brelo::geojson
