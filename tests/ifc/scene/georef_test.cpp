#include "ifc/scene/georef.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ifc/scene/document.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

TEST(Georeference, CompoundAngles) {
  const struct {
    std::string_view list;
    std::optional<double> degrees;
  } cases[] = {
      {"(0,-7,-30)", 0.125},
      {"(-0.5,0,0)", 0.0},
      {"(51.9,0,0)", 51.0},
      {"(-33,52,4,500000)", -(33.0 + 52.0 / 60.0 + 4.0 / 3600.0 + 500000.0 / 3.6e9)},
      {"(10)", 10.0},
      {"(1,2,3,4,'x')", 1.0 + 2.0 / 60.0 + 3.0 / 3600.0 + 4.0 / 3.6e9},
      {"()", std::nullopt},
      {"(1,'x')", std::nullopt},
      {"$", std::nullopt},
      {"IFCCOMPOUNDPLANEANGLEMEASURE((45,30))", 45.5},
  };
  for (const auto& c : cases) {
    StepFixture f("#1=IFCX(" + std::string(c.list) + ");");
    EXPECT_EQ(compound_angle_to_deg(f.file.table->find(1)->args()[0]), c.degrees) << c.list;
  }
}

std::string site(std::string_view lat, std::string_view lon, std::string_view elev) {
  return "IFCSITE('0123456789abcdefghijkl',$,'S',$,$,$,$,$,.ELEMENT.," + std::string(lat) + "," + std::string(lon) +
         "," + std::string(elev) + ",$,$)";
}

core::CoordinateSystem summary(std::optional<std::string> name, std::optional<std::uint32_t> epsg,
                               std::optional<std::string> system) {
  core::CoordinateSystem cs;
  cs.name = std::move(name);
  cs.epsg_code = epsg;
  cs.horizontal_coordinate_system_name = std::move(system);
  return cs;
}

TEST(Georeference, Summary) {
  const std::string map =
      "#20=IFCPROJECTEDCRS('EPSG:2193',$,$,$,$,$,$);\n#21=IFCMAPCONVERSION($,#20,1000.,2000.,10.,$,$,$);\n";
  const std::string north =
      "#30=IFCDIRECTION((0.,1.));\n#31=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-5,$,#30);\n";
  const struct {
    std::string data;
    core::CoordinateSystem want;
  } cases[] = {
      {"", {}},
      {"#1=" + site("(-33,52,4,500000)", "(151,12,30)", "$") + ";",
       summary("Site anchor lat=-33.867917, lon=151.208333", 4326, std::nullopt)},
      {"#1=" + site("(10,0)", "$", "$") + ";\n#2=" + site("(1,30)", "(2,15)", "12000.") + ";",
       summary("Site anchor lat=1.500000, lon=2.250000, elev=12000.000 m", 4326, std::nullopt)},
      {map, summary(std::nullopt, 2193, "EPSG:2193")},
      {"#1=" + site("(1,0)", "(2,0)", "$") + ";\n" + map + north,
       summary("Site anchor lat=1.000000, lon=2.000000; TrueNorth=90.00\u00B0", 2193, "EPSG:2193")},
      {"#20=IFCPROJECTEDCRS('GDA94 / MGA zone 55',$,$,$,$,$,$);\n#21=IFCMAPCONVERSION($,#20,0.,0.,0.,$,$,$);\n",
       summary(std::nullopt, std::nullopt, "GDA94 / MGA zone 55")},
      {"#30=IFCDIRECTION((1.E-13,0.));\n#31=IFCGEOMETRICREPRESENTATIONCONTEXT($,'model',3,$,$,#30);\n"
       "#32=IFCDIRECTION((-1.,-1.E-13));\n#33=IFCGEOMETRICREPRESENTATIONCONTEXT($,'MODEL',3,$,$,#32);\n",
       summary("TrueNorth=-180.00\u00B0", std::nullopt, std::nullopt)},
      {"#30=IFCDIRECTION((0.,1.));\n#31=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Plan',2,$,$,#30);\n", {}},
  };
  for (const auto& c : cases) {
    StepFixture f(c.data);
    EXPECT_EQ(georeference_summary(f.ctx), c.want) << c.data;
  }
}

TEST(Georeference, DocumentUnitsAndSystem) {
  const struct {
    std::string_view unit;
    core::LinearUnit want;
  } cases[] = {
      {"IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)", core::LinearUnit::Meter},
      {"IFCSIUNIT(*,.LENGTHUNIT.,.KILO.,.METRE.)", core::LinearUnit::Kilometer},
      {"IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)", core::LinearUnit::Meter},
  };
  for (const auto& c : cases) {
    StepFixture f("#1=" + std::string(c.unit) + ";\n#2=IFCUNITASSIGNMENT((#1));");
    const auto doc = build_document(f.file).value();
    EXPECT_EQ(doc.units.linear_unit, c.want) << c.unit;
    EXPECT_EQ(doc.units.angular_unit, core::AngularUnit::Radians);
    EXPECT_EQ(doc.schema, "IFC4");
  }
}

}  // namespace
}  // namespace brelo::ifc
