/*
 * Checks each linear unit's metres-per-unit factor and name against one table, the names of the
 * four angular units, and that a default-built Units holds metres and radians with every optional
 * unit absent.
 */
#include <gtest/gtest.h>

#include "core/units.hpp"

namespace brelo::core {
namespace {

TEST(Units, FactorsAndNames) {
  struct Row {
    LinearUnit unit;
    double metres;
    std::string_view name;
  };
  const Row rows[] = {
      {LinearUnit::Meter, 1.0, "Meter"},
      {LinearUnit::Foot, 0.3048, "Foot"},
      {LinearUnit::UsSurveyFoot, 0.3048006096012192, "UsSurveyFoot"},
      {LinearUnit::Kilometer, 1000.0, "Kilometer"},
      {LinearUnit::Mile, 1609.344, "Mile"},
      // Not the survey foot.
      {LinearUnit::InternationalFoot, 0.3048, "InternationalFoot"},
      {LinearUnit::Millimeter, 0.001, "Millimeter"},
      {LinearUnit::Centimeter, 0.01, "Centimeter"},
      {LinearUnit::Inch, 0.0254, "Inch"},
  };
  for (const Row& row : rows) {
    // Exact double equality: each factor must come out as the very same value, e.g. 0.3048 for
    // Foot and InternationalFoot alike.
    EXPECT_EQ(metres_per_unit(row.unit), row.metres) << row.name;
    EXPECT_EQ(unit_name(row.unit), row.name);
  }
  EXPECT_EQ(unit_name(AngularUnit::Radians), "Radians");
  EXPECT_EQ(unit_name(AngularUnit::DecimalDegrees), "DecimalDegrees");
  EXPECT_EQ(unit_name(AngularUnit::DegreesMinutesSeconds), "DegreesMinutesSeconds");
  EXPECT_EQ(unit_name(AngularUnit::Grads), "Grads");
}

TEST(Units, Defaults) {
  const Units u;
  EXPECT_EQ(u.linear_unit, LinearUnit::Meter);
  EXPECT_EQ(u.angular_unit, AngularUnit::Radians);
  // Every optional unit must be unset by default.
  EXPECT_FALSE(u.area_unit || u.volume_unit || u.temperature_unit || u.pressure_unit);
}

}  // namespace
}  // namespace brelo::core
