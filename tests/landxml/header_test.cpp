// Header readers: units, coordinate system, project, grade models.
#include <gtest/gtest.h>

#include "landxml/header.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;
using testing::read_error;

TEST(Header, LinearUnitTexts) {
  using core::LinearUnit;
  const std::pair<const char*, LinearUnit> cases[] = {
      {"foot", LinearUnit::Foot},
      {"USSurveyFoot", LinearUnit::UsSurveyFoot},
      {"usSurveyFoot", LinearUnit::UsSurveyFoot},
      {"UsSurveyFoot", LinearUnit::Meter},
      {"kilometer", LinearUnit::Kilometer},
      {"mile", LinearUnit::Mile},
      {"internationalFoot", LinearUnit::InternationalFoot},
      {"InternationalFoot", LinearUnit::InternationalFoot},
      {"millimeter", LinearUnit::Millimeter},
      {"centimeter", LinearUnit::Centimeter},
      {"inch", LinearUnit::Inch},
      {"meter", LinearUnit::Meter},
      {"Millimeter", LinearUnit::Meter},
      {"millimetre", LinearUnit::Meter},
      {"inches", LinearUnit::Meter},
      {"Foot", LinearUnit::Meter},
      {"feet", LinearUnit::Meter},
      {" foot", LinearUnit::Meter},
      {"", LinearUnit::Meter},
  };
  for (const auto& [text, unit] : cases) EXPECT_EQ(linear_unit_from_attr(text), unit) << text;
}

TEST(Header, AngularUnitTexts) {
  using core::AngularUnit;
  const std::pair<const char*, AngularUnit> cases[] = {
      {"grads", AngularUnit::Grads},
      {"Grads", AngularUnit::Radians},
      {"decimalDegrees", AngularUnit::DecimalDegrees},
      {"decimal degrees", AngularUnit::DecimalDegrees},
      {"degreesMinutesSeconds", AngularUnit::DegreesMinutesSeconds},
      {"degrees minutes seconds", AngularUnit::DegreesMinutesSeconds},
      {"radians", AngularUnit::Radians},
  };
  for (const auto& [text, unit] : cases) EXPECT_EQ(angular_unit_from_attr(text), unit) << text;
}

TEST(Header, UnitsApplyInOrder) {
  // A later Metric without linearUnit keeps the foot but clears the unit texts it lacks;
  // Metric nested in another element still counts.
  auto doc = read_doc(
      "<Units><Imperial linearUnit=\"foot\" angularUnit=\"grads\" areaUnit=\"squareFoot\" volumeUnit=\"cubicYard\"/>"
      "<Metric volumeUnit=\"cubicMeter\"></Metric><Wrapper><Metric temperatureUnit=\"celsius\"/></Wrapper></Units>");
  EXPECT_EQ(doc.units.linear_unit, core::LinearUnit::Foot);
  EXPECT_EQ(doc.units.angular_unit, core::AngularUnit::Grads);
  EXPECT_EQ(doc.units.area_unit, std::nullopt);
  EXPECT_EQ(doc.units.volume_unit, std::nullopt);
  EXPECT_EQ(doc.units.temperature_unit, "celsius");
  EXPECT_EQ(doc.units.pressure_unit, std::nullopt);
}

TEST(Header, NestedUnitsEndsAtTheInnerEndTag) {
  auto doc = read_doc("<Units><Units></Units><Imperial linearUnit=\"foot\"/></Units>");
  // The Imperial tag is then a child of the root, which has no reader for it.
  EXPECT_EQ(doc.units.linear_unit, core::LinearUnit::Meter);
  EXPECT_EQ(testing::whole_error("<LandXML><Units><Metric/>"), "unexpected end of document while parsing Units");
}

TEST(Header, CoordinateSystemIsReplacedWhole) {
  auto doc = read_doc(
      "<CoordinateSystem name=\"a\" desc=\"d\" epsgCode=\" 4326 \" datum=\"x\" horizontalDatum=\"h\" "
      "verticalDatum=\"v\" ellipsoidName=\"e\" horizontalCoordinateSystemName=\"n\" ogcWktCode=\"w\"/>");
  EXPECT_EQ(doc.coordinate_system.epsg_code, 4326u);
  EXPECT_EQ(doc.coordinate_system.ogc_wkt_code, "w");
  auto second = read_doc("<CoordinateSystem name=\"a\" desc=\"d\" epsgCode=\"1\"/><CoordinateSystem name=\"b\"/>");
  core::CoordinateSystem expected;
  expected.name = "b";
  EXPECT_EQ(second.coordinate_system, expected);
}

TEST(Header, TextsAreKeptAsWritten) {
  auto doc = read_doc("<Project name=\" A &amp; B \" desc=\"\"/>");
  EXPECT_EQ(doc.project.name, " A & B ");
  EXPECT_EQ(doc.project.desc, "");
}

TEST(Header, GradeModelNumbers) {
  auto doc = read_doc(
      "<GradeModel name=\"g\" existingSurfaceRef=\"e\" proposedSurfaceRef=\"p\" cutVolume=\"12.5\" fillVolume=\"INF\"/>");
  ASSERT_EQ(doc.grade_models.size(), 1u);
  EXPECT_EQ(doc.grade_models[0].cut_volume, 12.5);
  EXPECT_EQ(doc.grade_models[0].fill_volume, std::nullopt);
  EXPECT_EQ(read_error("<GradeModel cutVolume=\"\"/>"),
            "invalid number: \"\" (cannot parse float from empty string)");
}

}  // namespace
}  // namespace brelo::landxml
