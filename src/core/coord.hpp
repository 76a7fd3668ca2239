#pragma once
// What a source says about its coordinate reference system, and EPSG codes derived from names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::core {

struct CoordinateSystem {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::uint32_t> epsg_code;
  std::optional<std::string> datum;
  std::optional<std::string> horizontal_datum;
  std::optional<std::string> vertical_datum;
  std::optional<std::string> ellipsoid_name;
  std::optional<std::string> horizontal_coordinate_system_name;
  std::optional<std::string> ogc_wkt_code;

  bool operator==(const CoordinateSystem&) const = default;
};

// The EPSG code a coordinate-system name denotes ("WGS 84" -> 4326, "WGS 84 / UTM zone 33N"
// -> 32633, "GDA94 / MGA zone 55" -> 28355), or none when the name is not one of the known
// geographic systems or a UTM/MGA zone of a known datum. Never guesses beyond those rules.
std::optional<std::uint32_t> resolve_crs_name(std::string_view name);

}  // namespace brelo::core
