#pragma once
// An entry of the material table. Nothing in it is a length.
#include <cstdint>
#include <optional>
#include <string>

namespace brelo::core {

struct Material {
  // The attribute, or the table's running counter when absent; not unique.
  std::uint32_t index = 0;
  std::optional<std::string> name;
  std::optional<std::string> desc;
  std::optional<std::string> color;
  // Name of a texture image, never resolved.
  std::optional<std::string> texture_image_ref;
  // Name of a symbol, never resolved.
  std::optional<std::string> symbol_ref;
  std::optional<double> texture_image_scale;
  std::optional<double> symbol_rotation;
  std::optional<double> symbol_x_scale;
  std::optional<double> symbol_y_scale;
  std::optional<double> symbol_z_scale;

  bool operator==(const Material&) const = default;
};

}  // namespace brelo::core
