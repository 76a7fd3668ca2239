#pragma once
// A volume calculation between two surfaces. Volumes and factors are never scaled.
#include <optional>
#include <string>

namespace brelo::core {

struct VolumeCalc {
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> volume_type;
  std::optional<std::string> existing_surface_ref;
  std::optional<std::string> proposed_surface_ref;
  std::optional<double> cut_factor;
  std::optional<double> fill_factor;
  std::optional<double> cut_volume;
  std::optional<double> fill_volume;
  std::optional<double> net_volume;

  bool operator==(const VolumeCalc&) const = default;
};

}  // namespace brelo::core
