#pragma once
// IFCX scene building: each root path and everything below it becomes a tree of IfcNodes, with
// transforms composed down the tree, entity class, colour, meshes, curves and properties read
// from well-known attribute keys.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/ifc_document.hpp"
#include "ifc/ifcx/composition.hpp"

namespace brelo::ifc::ifcx {

// Nodes a read may build. A path listed under two parents is built twice, so n levels of
// doubled children give 2^n nodes from a file of n lines; the tree is counted before it is
// built and a read that would pass this fails instead.
inline constexpr std::uint64_t kMaxSceneNodes = 10'000'000;

// Below that, a small file may still not expand beyond a multiple of its own size: each built
// node takes a few hundred bytes, so a file of a few lines that passes its children twice per
// level would otherwise hold gigabytes. Measured in the file's paths and references: one level
// of sharing (p parts repeated under each of o occurrences, p·o nodes from some 2(p + o)
// entries) stays within the ratio up to the overall bound; only sharing nested level under
// level can pass it.
inline constexpr std::uint64_t kMinSceneBudget = 1'000'000;
inline constexpr std::uint64_t kMaxNodesPerEntry = 1'000;

// The nodes a composed map may expand to: kMaxNodesPerEntry per path and reference, at least
// kMinSceneBudget, at most kMaxSceneNodes.
std::uint64_t scene_budget(const ComposedMap& map);

// One node per root, numbered in pre-order from 1 across all roots. Fails only when the scene
// or the inheritance budget would be passed.
std::expected<std::vector<core::IfcNode>, std::string> build_scene(const ComposedMap& map,
                                                                   std::span<const std::uint32_t> roots);

}  // namespace brelo::ifc::ifcx
