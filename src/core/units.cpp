/*
 * Maps each linear unit to its length in metres and each unit to the name reports print, one
 * switch case per enumerator.
 */
#include "core/units.hpp"

namespace brelo::core {

double metres_per_unit(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Meter: return 1.0;
    case LinearUnit::Foot: return 0.3048;
    // The US survey foot is defined as 1200/3937 m, about 0.3048006, slightly longer than the
    // international foot.
    case LinearUnit::UsSurveyFoot: return 1200.0 / 3937.0;
    case LinearUnit::Kilometer: return 1000.0;
    case LinearUnit::Mile: return 1609.344;
    // The international foot is the plain foot, not the survey foot.
    case LinearUnit::InternationalFoot: return 0.3048;
    case LinearUnit::Millimeter: return 0.001;
    case LinearUnit::Centimeter: return 0.01;
    case LinearUnit::Inch: return 0.0254;
  }
  // Reached only by a value cast outside the enumeration: it is then treated as metres, leaving
  // lengths unscaled.
  return 1.0;
}

std::string_view unit_name(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Meter: return "Meter";
    case LinearUnit::Foot: return "Foot";
    case LinearUnit::UsSurveyFoot: return "UsSurveyFoot";
    case LinearUnit::Kilometer: return "Kilometer";
    case LinearUnit::Mile: return "Mile";
    case LinearUnit::InternationalFoot: return "InternationalFoot";
    case LinearUnit::Millimeter: return "Millimeter";
    case LinearUnit::Centimeter: return "Centimeter";
    case LinearUnit::Inch: return "Inch";
  }
  // Same fallback as the factor, so an out-of-range unit reads as Meter.
  return "Meter";
}

std::string_view unit_name(AngularUnit unit) {
  switch (unit) {
    case AngularUnit::Radians: return "Radians";
    case AngularUnit::DecimalDegrees: return "DecimalDegrees";
    case AngularUnit::DegreesMinutesSeconds: return "DegreesMinutesSeconds";
    case AngularUnit::Grads: return "Grads";
  }
  return "Radians";
}

}  // namespace brelo::core
