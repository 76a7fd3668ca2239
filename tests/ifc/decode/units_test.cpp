/*
 * Tests unit decoding from STEP text in several parts. It reads SI prefixes of length units and
 * follows conversion factors through chains of measure-with-unit and conversion-based units under
 * a depth bound. It walks unit assignments to pick the length and plane-angle factors, reads map
 * conversions and turns them into a placement matrix, and parses EPSG codes from CRS names. Each
 * case builds a StepFixture and calls the function under test on its context or entity table.
 */
#include "ifc/decode/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

// This is the same literal the "degree" case writes in its measure, so that case can compare the
// factor with exact equality.
constexpr double kDegree = 0.017453292519943295;

// Prefixes are matched without regard to case ("milli", "Kilo"). "DEKA" is not among the spellings
// accepted and falls back to 1, as does an unset prefix.
TEST(DecodeUnits, EverySiPrefixOfALengthUnit) {
  const struct {
    const char* prefix;
    double factor;
  } cases[] = {
      {"EXA", 1e18},  {"PETA", 1e15},  {"TERA", 1e12},  {"GIGA", 1e9},  {"MEGA", 1e6},    {"KILO", 1000.0},
      {"HECTO", 100}, {"DECA", 10},    {"DECI", 0.1},   {"CENTI", 0.01}, {"MILLI", 0.001}, {"MICRO", 1e-6},
      {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18}, {"milli", 0.001}, {"Kilo", 1000.0},
      {"DEKA", 1.0},  {"", 1.0},
  };
  for (const auto& c : cases) {
    // A non-empty prefix is written as an enumeration .X.; an empty one is written as $, an unset
    // prefix.
    const std::string prefix = *c.prefix ? std::string(".") + c.prefix + "." : "$";
    StepFixture f("#1=IFCSIUNIT(*,.LENGTHUNIT.," + prefix + ",.METRE.);\n#2=IFCUNITASSIGNMENT((#1));\n");
    EXPECT_EQ(length_unit_factor(*f.ctx.entities), c.factor) << prefix;
  }
  // An absent prefix means the unit itself, factor 1.
  EXPECT_EQ(ifc_si_prefix_to_meters(std::nullopt), 1.0);
}

// The measure of a conversion-based unit, reached from #1, over the units below it.
TEST(DecodeUnits, ConversionFactors) {
  // Each case is read from entity #1. Values may be wrapped in IFCLENGTHMEASURE or
  // IFCRATIOMEASURE, or written as integers. The factor multiplies down the chain: for "inch over
  // foot" it is 0.5 × 0.3048 × 1 = 0.1524. It is nullopt wherever no metre can be reached: the
  // unit is unset, derived or dangling, the value is text, the measure has only one argument, #1
  // is not a measure, or a conversion unit has no measure.
  const struct {
    const char* name;
    const char* data;
    std::optional<double> factor;
  } cases[] = {
      {"foot", "#1=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#2);\n#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);", 0.3048},
      {"foot over millimetre", "#1=IFCMEASUREWITHUNIT(0.3048,#2);\n#2=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);",
       0.3048 * 0.001},
      {"inch over foot",
       "#1=IFCMEASUREWITHUNIT(IFCRATIOMEASURE(0.5),#3);\n#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
       "#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#5);\n#4=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
       "#5=IFCMEASUREWITHUNIT(0.3048,#2);",
       0.5 * 0.3048},
      {"integer value", "#1=IFCMEASUREWITHUNIT(1,#3);\n#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
       "#3=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'FOOT',#5);\n#5=IFCMEASUREWITHUNIT(0.3048,#2);", 0.3048},
      {"unit unset", "#1=IFCMEASUREWITHUNIT(0.3048,$);", std::nullopt},
      {"derived unit", "#1=IFCMEASUREWITHUNIT(0.3048,#2);\n#2=IFCDERIVEDUNIT((),.AREAUNIT.,$);", std::nullopt},
      {"text value", "#1=IFCMEASUREWITHUNIT('x',#2);\n#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);", std::nullopt},
      {"one value", "#1=IFCMEASUREWITHUNIT(0.3048);", std::nullopt},
      {"dangling unit", "#1=IFCMEASUREWITHUNIT(0.3048,#9);", std::nullopt},
      {"not a measure", "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);", std::nullopt},
      {"conversion unit without factor", "#1=IFCMEASUREWITHUNIT(2.,#3);\n#3=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',$);",
       std::nullopt},
      // Without a bound these would recurse without end.
      {"cycle", "#1=IFCMEASUREWITHUNIT(2.,#2);\n#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#1);", std::nullopt},
      {"cycle of two",
       "#1=IFCMEASUREWITHUNIT(2.,#2);\n#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#3);\n"
       "#3=IFCMEASUREWITHUNIT(3.,#4);\n#4=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'Y',#1);",
       std::nullopt},
  };
  for (const auto& c : cases) {
    StepFixture f(c.data);
    EXPECT_EQ(conversion_factor_to_meters(f.ctx, 1), c.factor) << c.name;
  }
}

// n measures in a row, each 2 units of the next, the last over the metre.
std::string nested_measures(int n) {
  // The metre sits at #1000, clear of the measures #1..#n and the units #101..#(100+n-1).
  std::string data = "#1000=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";
  for (int i = 1; i <= n; ++i) {
    // Measure i points at unit #(100+i), which converts through measure #(i+1); the last measure
    // points at the metre. For n = 3 the chain runs #1→#101→#2→#102→#3→#1000, giving 2 × 2 × 2 =
    // 8.
    const std::string unit = i == n ? "#1000" : "#" + std::to_string(100 + i);
    data += "#" + std::to_string(i) + "=IFCMEASUREWITHUNIT(2.," + unit + ");\n";
    if (i < n) data += unit + "=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#" + std::to_string(i + 1) + ");\n";
  }
  return data;
}

TEST(DecodeUnits, ConversionDepthBound) {
  StepFixture deepest(nested_measures(kMaxConversionDepth));
  // The expected 256 is 2 to the eighth, so this test holds only while the bound admits a chain of
  // eight measures.
  EXPECT_EQ(conversion_factor_to_meters(deepest.ctx, 1), 256.0);
  StepFixture too_deep(nested_measures(kMaxConversionDepth + 1));
  // One measure past the bound gives no factor at all, not a product cut short.
  EXPECT_EQ(conversion_factor_to_meters(too_deep.ctx, 1), std::nullopt);
}

TEST(DecodeUnits, LengthUnitWalk) {
  const char* metre = "#90=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";
  const char* foot =
      "#91=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#90);\n"
      "#92=IFCCONVERSIONBASEDUNIT(#93,.LENGTHUNIT.,'FOOT',#91);\n"
      "#93=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n";
  // The walk uses the first unit assignment that holds a length unit and, within it, the first
  // usable length unit; an SI unit ends it. Conversions that cannot be read, or whose factor is
  // zero, negative, infinite, or overflows (1e300 × 1e300), are passed over. Other unit types and
  // dangling references such as #9 are skipped, and the unit type matches without regard to case.
  // With nothing found, the factor is 1.
  const struct {
    const char* name;
    std::string data;
    double factor;
  } cases[] = {
      {"no assignment", metre, 1.0},
      {"millimetre", "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#2=IFCUNITASSIGNMENT((#1));", 0.001},
      {"feet", std::string(metre) + foot + "#1=IFCUNITASSIGNMENT((#92));", 0.3048},
      {"inches",
       std::string(metre) + "#1=IFCMEASUREWITHUNIT(0.0254,#90);\n#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'INCH',#1);\n"
       "#3=IFCUNITASSIGNMENT((#2));",
       0.0254},
      {"other unit types passed over",
       "#1=IFCSIUNIT(*,.AREAUNIT.,.MILLI.,.SQUARE_METRE.);\n#2=IFCSIUNIT(*,.lengthunit.,.CENTI.,.METRE.);\n"
       "#3=IFCUNITASSIGNMENT((#9,#1,#2));",
       0.01},
      {"an SI unit ends the walk",
       std::string(metre) + foot + "#1=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#2=IFCUNITASSIGNMENT((#1,#92));", 1.0},
      {"first assignment with a length unit decides",
       std::string(metre) + foot + "#1=IFCUNITASSIGNMENT(());\n#2=IFCUNITASSIGNMENT((#92));\n"
       "#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#4=IFCUNITASSIGNMENT((#3));",
       0.3048},
      {"unreadable conversion goes on",
       std::string(metre) + foot + "#1=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',$);\n#2=IFCUNITASSIGNMENT((#1,#92));",
       0.3048},
      // A factor that would collapse or poison every coordinate is no factor: the walk goes on.
      {"zero factor",
       std::string(metre) + "#1=IFCMEASUREWITHUNIT(0.,#90);\n#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#1);\n"
       "#3=IFCUNITASSIGNMENT((#2));",
       1.0},
      {"negative factor goes on",
       std::string(metre) + foot + "#1=IFCMEASUREWITHUNIT(-0.3048,#90);\n"
       "#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#1);\n#3=IFCUNITASSIGNMENT((#2,#92));",
       0.3048},
      {"infinite factor",
       std::string(metre) + "#1=IFCMEASUREWITHUNIT(1.E999,#90);\n#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#1);\n"
       "#3=IFCUNITASSIGNMENT((#2));",
       1.0},
      {"factor overflowing to infinity",
       std::string(metre) + "#1=IFCMEASUREWITHUNIT(1.E300,#2);\n#2=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'X',#3);\n"
       "#3=IFCMEASUREWITHUNIT(1.E300,#90);\n#4=IFCCONVERSIONBASEDUNIT($,.LENGTHUNIT.,'Y',#1);\n"
       "#5=IFCUNITASSIGNMENT((#4));",
       1.0},
  };
  // length_unit_factor reads the whole entity table, not one id, so each case's data must hold all
  // the records it needs.
  for (const auto& c : cases) {
    StepFixture f(c.data);
    EXPECT_EQ(length_unit_factor(*f.ctx.entities), c.factor) << c.name;
  }
}

// plane_angle_factor walks assignments the same way for plane-angle units. A radian, or no
// assignment, gives 1. A degree gives its measure, plain or as a ratio, and a zero measure falls
// back to 1. The millimetre unit beside the degree in #5 is passed over.
TEST(DecodeUnits, PlaneAngleUnit) {
  const char* radian = "#90=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n";
  const struct {
    const char* name;
    std::string data;
    double factor;
  } cases[] = {
      {"none", radian, 1.0},
      {"radian", std::string(radian) + "#1=IFCUNITASSIGNMENT((#90));", 1.0},
      {"degree",
       std::string(radian) + "#1=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.017453292519943295),#90);\n"
       "#2=IFCCONVERSIONBASEDUNIT(#3,.PLANEANGLEUNIT.,'DEGREE',#1);\n#3=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
       "#4=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#5=IFCUNITASSIGNMENT((#4,#2));",
       kDegree},
      {"degree as a ratio",
       std::string(radian) + "#1=IFCMEASUREWITHUNIT(IFCRATIOMEASURE(0.0174532925199433),#90);\n"
       "#2=IFCCONVERSIONBASEDUNIT($,.PLANEANGLEUNIT.,'DEGREE',#1);\n#5=IFCUNITASSIGNMENT((#2));",
       0.0174532925199433},
      {"unusable degree",
       std::string(radian) + "#1=IFCMEASUREWITHUNIT(0.,#90);\n#2=IFCCONVERSIONBASEDUNIT($,.PLANEANGLEUNIT.,'DEGREE',#1);\n"
       "#5=IFCUNITASSIGNMENT((#2));",
       1.0},
  };
  for (const auto& c : cases) {
    StepFixture f(c.data);
    EXPECT_EQ(plane_angle_factor(*f.ctx.entities), c.factor) << c.name;
  }
}

// A file in degrees, as exporters write them: the trim parameters of its arc and the angle of
// its revolution are degrees, and the factor turns them into the radians the geometry needs.
TEST(DecodeUnits, DegreeFileAnglesInRadians) {
  StepFixture f(
      "#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
      "#2=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
      "#3=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.017453292519943295),#2);\n"
      "#4=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
      "#5=IFCCONVERSIONBASEDUNIT(#4,.PLANEANGLEUNIT.,'DEGREE',#3);\n"
      "#6=IFCUNITASSIGNMENT((#1,#5));\n"
      "#10=IFCCARTESIANPOINT((0.,0.));\n"
      "#11=IFCAXIS2PLACEMENT2D(#10,$);\n"
      "#12=IFCCIRCLE(#11,500.);\n"
      "#13=IFCTRIMMEDCURVE(#12,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);\n"
      "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,100.,200.);\n"
      "#21=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#22=IFCAXIS1PLACEMENT(#21,$);\n"
      "#23=IFCREVOLVEDAREASOLID(#20,$,#22,360.);\n");
  const EntityTable& table = *f.ctx.entities;
  const double factor = plane_angle_factor(table);
  // The trim end is the first element of argument 2 of #13, unwrapped from IFCPARAMETERVALUE(90.).
  // The revolution is argument 3 of #23, 360. Both stay in degrees in the table, and only the
  // factor turns them into radians.
  const double trim_end = *table.find(13)->args()[2].elements()[0].unwrapped().number();
  const double revolution = *table.find(23)->args()[3].number();
  EXPECT_NEAR(trim_end * factor, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(revolution * factor, 2 * std::numbers::pi, 1e-12);
  // The same assignment #6 yields the length factor independently: millimetres give 0.001.
  EXPECT_EQ(length_unit_factor(table), 0.001);
}

TEST(DecodeUnits, MapConversions) {
  StepFixture f(
      "#1=IFCPROJECTEDCRS('EPSG:2193',$,$,$,$,$,$);\n"
      "#2=IFCPROJECTEDCRS($,'epsg:7856',$,$,$,$,$);\n"
      "#3=IFCPROJECTEDCRS('GDA94 / MGA zone 55',$,$,$,$,$,$);\n"
      "#4=IFCPROJECTEDCRS($,$,$,$,$,$,$);\n"
      "#5=IFCPROJECTEDCRS(7,$,$,$,$,$,$);\n"
      "#10=IFCMAPCONVERSION(#99,#1,1000.,2000.,30.,0.,1.,0.5);\n"
      "#11=ifcmapconversion(#99,#2,IFCLENGTHMEASURE(1),2,3,$,$,$);\n"
      "#12=IFCMAPCONVERSION(#99,#3,1.,2.,3.,$,$,$);\n"
      "#13=IFCMAPCONVERSION(#99,$,1.,$,3.,$,$,$);\n"
      "#14=IFCMAPCONVERSION(#99,$,1.,2.,3.);\n"
      "#15=IFCMAPCONVERSION(#99,#98,1.,2.,3.,$,$,$);\n"
      "#16=IFCMAPCONVERSION(#99,#4,1.,2.,3.,$,$,$);\n"
      "#17=IFCMAPCONVERSION(#99,#5,1.,2.,3.,$,$,$);\n"
      "#18=IFCMAPCONVERSIONSCALED(#99,#1,1.,2.,3.,$,$,$,1.,1.,1.);\n");
  // After the two references come eastings, northings, height, the x axis's abscissa and ordinate,
  // and scale. The CRS name gives an EPSG code only when it has the prefix, as #12's does not.
  EXPECT_EQ(*decode_map_conversion(f.ctx, 10),
            (MapConversion{"EPSG:2193", 2193, 1000.0, 2000.0, 30.0, 0.0, 1.0, 0.5}));
  // #11 shows several rules: a lowercase entity name is read, wrapped and integer numbers count,
  // and the name falls back to the CRS's second argument when its first is $. Unset abscissa,
  // ordinate and scale become 1, 0 and 1.
  EXPECT_EQ(*decode_map_conversion(f.ctx, 11), (MapConversion{"epsg:7856", 7856, 1.0, 2.0, 3.0, 1.0, 0.0, 1.0}));
  EXPECT_EQ(*decode_map_conversion(f.ctx, 12),
            (MapConversion{"GDA94 / MGA zone 55", std::nullopt, 1.0, 2.0, 3.0, 1.0, 0.0, 1.0}));
  // The northings of #13 are required. #14 stops after five arguments, so reading argument 5
  // fails, even though its value would be optional.
  EXPECT_EQ(error_of(decode_map_conversion(f.ctx, 13)), "IFCMAPCONVERSION[3]: required real is $/null");
  EXPECT_EQ(error_of(decode_map_conversion(f.ctx, 14)), "IFCMAPCONVERSION: missing positional arg 5 (have 5)");
  EXPECT_EQ(error_of(decode_map_conversion(f.ctx, 15)), "dangling reference #98");
  // A CRS with neither name leaves both the name and the code unset without error. A name that is
  // present but not a string, as in #17, is an error.
  EXPECT_EQ(*decode_map_conversion(f.ctx, 16), (MapConversion{std::nullopt, std::nullopt, 1.0, 2.0, 3.0, 1.0, 0.0, 1.0}));
  EXPECT_EQ(error_of(decode_map_conversion(f.ctx, 17)), "IFCPROJECTEDCRS[0]: expected string, got Integer(7)");
  // The scaled subtype is refused rather than read as its supertype.
  EXPECT_EQ(error_of(decode_map_conversion(f.ctx, 18)),
            "expected one of [\"IfcMapConversion\"], got IFCMAPCONVERSIONSCALED");
  // An id with no record at all is reported as a dangling reference.
  EXPECT_EQ(error_of(decode_map_conversion(f.ctx, 97)), "dangling reference #97");
}

TEST(DecodeUnits, EpsgCodes) {
  const struct {
    const char* text;
    // The prefix must be all upper or all lower case. Spaces may surround the text and follow the
    // colon, and one leading + is allowed. The digits must fit in 32 bits, so 4294967295 is
    // accepted and 4294967296 is not. A sign of -, no digits, an inner space or a second colon
    // give nullopt.
    std::optional<std::uint32_t> code;
  } cases[] = {
      {"EPSG:4326", 4326},     {" EPSG: 4326 ", 4326},    {"EPSG:+4326", 4326},   {"epsg:7856", 7856},
      {"EPSG:4294967295", 4294967295u},                   {"Epsg:4326", std::nullopt},
      {"EPSG::4326", std::nullopt},                       {"EPSG:-1", std::nullopt},
      {"EPSG:", std::nullopt}, {"EPSG:+", std::nullopt},  {"EPSG:4294967296", std::nullopt},
      {"EPSG:43 26", std::nullopt},                       {"GDA94 / MGA zone 55", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_epsg(c.text), c.code) << c.text;
}

// Where the matrix puts the file point (u, v, w), which node geometry holds as (v, u, w).
core::Point3 place(const core::Matrix4& m, double u, double v, double w) {
  // The swap sends file y to the matrix's first axis. For (10, 20, 30) it passes (20, 10, 30), so
  // the matrix's x comes out as the northing plus 20 and its y as the easting plus 10.
  return core::transform_point(m, core::Point3{v, u, w});
}

TEST(DecodeUnits, MapConversionMatrix) {
  const double inf = INFINITY;
  const struct {
    const char* name;
    MapConversion conversion;
    double length_factor;
    // A zero or infinite scale counts as 1. So does a scale equal to the length factor within a
    // relative 1e-12, since lengths are already in metres. Any other scale multiplies all three
    // axes: with 0.5, (10, 20, 30) lands at (10, 5, 15). A zero axis means no rotation, and a
    // non-finite offset or axis gives no matrix.
    std::optional<core::Point3> placed;  // of the file point (10, 20, 30)
  } cases[] = {
      {"no scale, no rotation", {{}, {}, 500000.0, 6000000.0, 100.0, 1.0, 0.0, 1.0}, 1.0,
       core::Point3{6000020.0, 500010.0, 130.0}},
      {"zero scale is 1", {{}, {}, 500.0, 600.0, 1.0, 1.0, 0.0, 0.0}, 1.0, core::Point3{620.0, 510.0, 31.0}},
      {"scale", {{}, {}, 500.0, 600.0, 1.0, 1.0, 0.0, 2.0}, 1.0, core::Point3{640.0, 520.0, 61.0}},
      {"scale that is the length factor", {{}, {}, 500.0, 600.0, 1.0, 1.0, 0.0, 0.001}, 0.001,
       core::Point3{620.0, 510.0, 31.0}},
      {"scale near the length factor", {{}, {}, 500.0, 600.0, 1.0, 1.0, 0.0, 0.3048 * (1 + 1e-12)}, 0.3048,
       core::Point3{620.0, 510.0, 31.0}},
      {"scale other than the length factor", {{}, {}, 0.0, 0.0, 0.0, 1.0, 0.0, 0.5}, 0.001,
       core::Point3{10.0, 5.0, 15.0}},
      // X axis along the map's north: the file's x is north, its y west.
      {"quarter turn", {{}, {}, 0.0, 0.0, 0.0, 0.0, 3.0, 1.0}, 1.0, core::Point3{10.0, -20.0, 30.0}},
      {"zero axis is no rotation", {{}, {}, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0}, 1.0, core::Point3{20.0, 10.0, 30.0}},
      {"infinite easting", {{}, {}, inf, 0.0, 0.0, 1.0, 0.0, 1.0}, 1.0, std::nullopt},
      {"NaN northing", {{}, {}, 0.0, NAN, 0.0, 1.0, 0.0, 1.0}, 1.0, std::nullopt},
      {"infinite height", {{}, {}, 0.0, 0.0, -inf, 1.0, 0.0, 1.0}, 1.0, std::nullopt},
      {"infinite abscissa", {{}, {}, 0.0, 0.0, 0.0, inf, 0.0, 1.0}, 1.0, std::nullopt},
      {"NaN ordinate", {{}, {}, 0.0, 0.0, 0.0, 1.0, NAN, 1.0}, 1.0, std::nullopt},
      {"infinite scale is 1", {{}, {}, 0.0, 0.0, 0.0, 1.0, 0.0, inf}, 1.0, core::Point3{20.0, 10.0, 30.0}},
  };
  for (const auto& c : cases) {
    const auto m = map_conversion_matrix(c.conversion, c.length_factor);
    // The matrix must exist exactly where a placed point is expected; cases without one end here.
    ASSERT_EQ(m.has_value(), c.placed.has_value()) << c.name;
    if (!m) continue;
    const core::Point3 p = place(*m, 10.0, 20.0, 30.0);
    EXPECT_NEAR(p.x, c.placed->x, 1e-9) << c.name;
    EXPECT_NEAR(p.y, c.placed->y, 1e-9) << c.name;
    EXPECT_NEAR(p.z, c.placed->z, 1e-9) << c.name;
  }
}

TEST(DecodeUnits, MapConversionFromFileWithInfiniteEasting) {
  // 1.E999 is read as an infinite number and decoding succeeds; only map_conversion_matrix refuses
  // it.
  StepFixture f("#1=IFCMAPCONVERSION($,$,1.E999,2.,3.,$,$,$);\n");
  const auto mc = decode_map_conversion(f.ctx, 1);
  ASSERT_TRUE(mc) << error_of(mc);
  EXPECT_EQ(map_conversion_matrix(*mc, 1.0), std::nullopt);
}

}  // namespace
}  // namespace brelo::ifc
