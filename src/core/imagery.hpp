#pragma once
// An entry of the texture-image table.
#include <cstdint>
#include <optional>
#include <string>

namespace brelo::core {

struct TextureImage {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> mime_type;
  // Pixels, not lengths.
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // The payload without white space, kept as text and never decoded.
  std::optional<std::string> hex_string;

  bool operator==(const TextureImage&) const = default;
};

}  // namespace brelo::core
