#pragma once
// Colours as short text for scene tests: "r g b a" in shortest float form, or "none".
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/geometry.hpp"
#include "support/float_text.hpp"

namespace brelo::ifc::testing {

inline std::string colour_text(const std::optional<core::Rgba>& c) {
  if (!c) return "none";
  std::string out;
  for (const float v : *c) {
    if (!out.empty()) out += " ";
    out += support::json_f32(v);
  }
  return out;
}

// Of any hash: the scene's tables of colours are keyed by numbers from the file.
template <class Hash>
std::string colour_text(const std::unordered_map<std::uint32_t, core::Rgba, Hash>& colours, std::uint32_t id) {
  const auto it = colours.find(id);
  return colour_text(it == colours.end() ? std::nullopt : std::optional<core::Rgba>(it->second));
}

}  // namespace brelo::ifc::testing
