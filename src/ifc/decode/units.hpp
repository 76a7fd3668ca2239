#pragma once
// Units and georeferencing: how long the file's length unit is in metres, how large its
// plane-angle unit is in radians, and the map conversion that places the model in a projected
// coordinate reference system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// IfcMapConversion. SourceCRS is not read.
struct MapConversion {
  std::optional<std::string> target_crs_name;
  std::optional<std::uint32_t> epsg_code;
  double eastings = 0.0;
  double northings = 0.0;
  double orthogonal_height = 0.0;
  double x_axis_abscissa = 1.0;
  double x_axis_ordinate = 0.0;
  double scale = 1.0;
  bool operator==(const MapConversion&) const = default;
};

// The factor of an IfcSIPrefix (the enumeration text without its dots, any case); 1 for none
// and for a text that is no prefix.
double ifc_si_prefix_to_meters(std::optional<std::string_view> prefix);

// How many base SI units (metres for a length, radians for an angle) one conversion-based
// unit measures, given the IfcMeasureWithUnit of its ConversionFactor. Conversion-based units
// may be defined through one another; more than kMaxConversionDepth measures in a row (a
// cycle among them included) give none. Never fails: every problem gives none.
inline constexpr int kMaxConversionDepth = 8;
std::optional<double> conversion_factor_to_meters(const Ctx& ctx, std::uint32_t measure);

Decoded<MapConversion> decode_map_conversion(const Ctx& ctx, std::uint32_t id);

// The code of "EPSG:nnnn" or "epsg:nnnn" (white space around the text and the number allowed).
std::optional<std::uint32_t> parse_epsg(std::string_view text);

// Metres per length unit of the file: the first LENGTHUNIT of the IfcUnitAssignments that
// gives a usable factor, 1 when none does.
double length_unit_factor(const EntityTable& table);
// Radians per plane-angle unit of the file (0.017453292519943295 for degrees): the first
// PLANEANGLEUNIT that gives a usable factor, 1 when none does.
double plane_angle_factor(const EntityTable& table);

// The matrix that takes node geometry (already in metres, its first two coordinates exchanged)
// to (northing, easting, height) in the map's frame; none when the conversion is unusable
// (a non-finite easting, northing, height or axis), and the caller keeps its default.
std::optional<core::Matrix4> map_conversion_matrix(const MapConversion& conversion, double length_factor);

}  // namespace brelo::ifc
