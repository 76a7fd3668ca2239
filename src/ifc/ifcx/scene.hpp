#pragma once
// IFCX scene building: each root path and everything below it becomes a tree of IfcNodes, with
// transforms composed down the tree, entity class, colour, meshes, curves and properties read
// from well-known attribute keys.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "core/ifc_document.hpp"
#include "ifc/ifcx/composition.hpp"

namespace brelo::ifc::ifcx {

// One node per root, numbered in pre-order from 1 across all roots. A path listed under two
// parents is built twice, so n levels of doubled children give 2^n nodes from a file of n lines:
// the bytes of every node, with the texts, property rows, mesh and curve points it copies, are
// counted before anything is built, and each node takes its bytes from `budget` as it is built.
// What a node makes from its attributes (its points, triangles and property rows) is read once
// per node, or once per value for meshes and curves that several nodes inherit, and copied to
// each placement. Every node visited and child walked, in the count and in the build, and every
// element read takes a step of `budget`'s work. Fails only when the budget or the inheritance
// budget would be passed.
std::expected<std::vector<core::IfcNode>, std::string> build_scene(const ComposedMap& map,
                                                                   std::span<const std::uint32_t> roots,
                                                                   core::ExpansionBudget& budget);

}  // namespace brelo::ifc::ifcx
