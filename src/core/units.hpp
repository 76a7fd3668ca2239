#pragma once
// A document's units and the factor that converts its lengths to metres.
#include <optional>
#include <string>
#include <string_view>

namespace brelo::core {

enum class LinearUnit { Meter, Foot, UsSurveyFoot, Kilometer, Mile, InternationalFoot, Millimeter, Centimeter, Inch };

// Recorded as read; nothing in the model converts angles.
enum class AngularUnit { Radians, DecimalDegrees, DegreesMinutesSeconds, Grads };

struct Units {
  LinearUnit linear_unit = LinearUnit::Meter;
  AngularUnit angular_unit = AngularUnit::Radians;
  // Unit texts exactly as the source wrote them, never interpreted.
  std::optional<std::string> area_unit;
  std::optional<std::string> volume_unit;
  std::optional<std::string> temperature_unit;
  std::optional<std::string> pressure_unit;

  bool operator==(const Units&) const = default;
};

// Metres per unit: 1.0, 0.3048, 1200/3937, 1000.0, 1609.344, 0.3048, 0.001, 0.01, 0.0254.
double metres_per_unit(LinearUnit unit);

// The alternative's name as printed by reports: "Meter", "UsSurveyFoot", "Grads", ...
std::string_view unit_name(LinearUnit unit);
std::string_view unit_name(AngularUnit unit);

}  // namespace brelo::core
