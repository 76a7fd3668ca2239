#include "ifc/scene/materials.hpp"

#include <string_view>
#include <unordered_map>

#include "ifc/step/access.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

// The layer a layer set stands for: the thickest IfcMaterialLayer, else the first element;
// none when the list cannot be read or names an instance that does not exist.
std::optional<std::uint32_t> chosen_layer(const EntityTable& table, const Args& set) {
  const auto layers = lenient_references(set, 0);
  if (!layers || layers->empty()) return std::nullopt;
  std::optional<std::uint32_t> choice;
  double thickest = 0.0;
  for (const std::uint32_t id : *layers) {
    const auto layer = table.find(id);
    if (!layer) return std::nullopt;
    if (!table.is(*layer, "IFCMATERIALLAYER")) continue;
    const double thickness = lenient_real(Args(*layer), 1).value_or(0.0);
    if (!choice || thickness > thickest) {
      choice = id;
      thickest = thickness;
    }
  }
  return choice ? choice : (*layers)[0];
}

std::optional<std::uint32_t> first_of(const Args& args, std::size_t i) {
  const auto list = lenient_references(args, i);
  if (!list || list->empty()) return std::nullopt;
  return (*list)[0];
}

}  // namespace

std::optional<std::uint32_t> resolve_material(const EntityTable& table, std::uint32_t relating) {
  ChosenLayers chosen;
  return resolve_material(table, relating, chosen);
}

std::optional<std::uint32_t> resolve_material(const EntityTable& table, std::uint32_t relating, ChosenLayers& chosen) {
  std::uint32_t current = relating;
  for (int examined = 0; examined < kMaxMaterialChain; ++examined) {
    const auto e = table.find(current);
    if (!e) return std::nullopt;
    const std::string_view type = table.type_upper(e->type());
    const Args args(*e);
    std::optional<std::uint32_t> next;
    if (type == "IFCMATERIAL") return current;
    if (type == "IFCMATERIALLAYER" || type == "IFCMATERIALLAYERSETUSAGE" || type == "IFCMATERIALPROFILESETUSAGE") {
      next = lenient_reference(args, 0);
    } else if (type == "IFCMATERIALPROFILE" || type == "IFCMATERIALCONSTITUENT") {
      next = lenient_reference(args, 2);
    } else if (type == "IFCMATERIALLIST" || type == "IFCMATERIALLAYERSET" || type == "IFCMATERIALPROFILESET" ||
               type == "IFCMATERIALCONSTITUENTSET") {
      const auto [known, added] = chosen.try_emplace(current);
      if (added) {
        if (type == "IFCMATERIALLAYERSET") known->second = chosen_layer(table, args);
        else known->second = first_of(args, type == "IFCMATERIALLIST" ? 0 : 2);
      }
      next = known->second;
    }
    if (!next) return std::nullopt;
    current = *next;
  }
  return std::nullopt;
}

ColorMap build_element_colors(const EntityTable& table, const ColorMap& material_colors) {
  ColorMap out;
  // Many associations share one relating material (a layer set usage per wall type), so
  // each is resolved once.
  std::unordered_map<std::uint32_t, std::optional<core::Rgba>, support::KeyedHash> by_relating;
  // And many usages share one layer set, which may list thousands of layers.
  ChosenLayers chosen;
  for (const std::uint32_t id : table.ids_of("IFCRELASSOCIATESMATERIAL")) {
    const Args args(*table.find(id));
    const auto related = lenient_references(args, 4);
    const auto relating = lenient_reference(args, 5);
    if (!related || !relating) continue;
    auto [it, fresh] = by_relating.try_emplace(*relating);
    if (fresh) {
      if (const auto material = resolve_material(table, *relating, chosen)) {
        if (const auto c = material_colors.find(*material); c != material_colors.end()) it->second = c->second;
      }
    }
    if (!it->second) continue;
    for (const std::uint32_t object : *related) out.try_emplace(object, *it->second);
  }
  for (const std::uint32_t id : table.ids_of("IFCRELDEFINESBYTYPE")) {
    const Args args(*table.find(id));
    const auto related = lenient_references(args, 4);
    const auto type = lenient_reference(args, 5);
    if (!related || !type) continue;
    const auto c = out.find(*type);
    if (c == out.end()) continue;
    const core::Rgba colour = c->second;
    for (const std::uint32_t object : *related) out.try_emplace(object, colour);
  }
  return out;
}

}  // namespace brelo::ifc
