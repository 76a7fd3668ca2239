#pragma once
// The georeferencing summary of a document: a text anchor from the first site with a latitude
// and a longitude, the target reference system of the map conversion, and the true north of
// the model context.
#include <optional>

#include "core/coord.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// Decimal degrees of an IfcCompoundPlaneAngleMeasure (degrees, minutes, seconds, millionths
// of a second); only the degrees carry the sign. None when the value is no list of numbers.
std::optional<double> compound_angle_to_deg(Value value);

// Sets at most `name`, `horizontal_coordinate_system_name` and `epsg_code`. Never fails.
core::CoordinateSystem georeference_summary(const Ctx& ctx);

}  // namespace brelo::ifc
