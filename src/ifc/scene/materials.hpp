#pragma once
// Materials matter to the scene only through their colour: each material association is
// followed down to one IfcMaterial, whose colour (from the styles) the related objects take;
// occurrences without one of their own take their type object's.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "ifc/scene/styles.hpp"
#include "ifc/step/table.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

// At most this many entities are looked at on the way from a relating material to its
// IfcMaterial, the material itself included; a longer chain (or a cycle) gives none.
inline constexpr int kMaxMaterialChain = 6;

// The IfcMaterial that a relating material (a material, list, layer, layer set or its usage,
// profile, profile set or its usage, constituent or constituent set) stands for: the first
// of a list or set, the thickest layer of a layer set (the earlier of equals).
std::optional<std::uint32_t> resolve_material(const EntityTable& table, std::uint32_t relating);

// Layer set, profile set, constituent set or material list → the entry it stands for, each
// looked through once however many usages and associations name it.
using ChosenLayers = std::unordered_map<std::uint32_t, std::optional<std::uint32_t>, support::KeyedHash>;
// The same, the layer sets met kept in `chosen`.
std::optional<std::uint32_t> resolve_material(const EntityTable& table, std::uint32_t relating, ChosenLayers& chosen);

// Object → colour of its associated material (the first association wins), then type
// object's colour for each typed occurrence that has none.
ColorMap build_element_colors(const EntityTable& table, const ColorMap& material_colors);

}  // namespace brelo::ifc
