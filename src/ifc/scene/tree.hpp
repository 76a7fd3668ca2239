#pragma once
// The spatial tree: a project aggregates sites, a site buildings, a building storeys, a storey
// contains elements, an element nests its parts. Nodes are built depth first from the roots,
// each object once, its geometry resolved before its children.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/ifc_document.hpp"
#include "ifc/context/context.hpp"
#include "ifc/context/relations.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

struct SpatialIndex {
  // Child → the first parent recorded for it.
  std::unordered_map<std::uint32_t, std::uint32_t, support::KeyedHash> parent_of;
  // Parent → children in the order recorded; a child may stand under several parents.
  IdMultiMap children_of;
};

// Parent–child pairs of IfcRelNests, IfcRelAggregates, IfcRelContainedInSpatialStructure and
// IfcRelReferencedInSpatialStructure, relationships met in ascending instance number.
SpatialIndex build_spatial_index(const EntityTable& table);

// Objects that take part in the index and have no parent, ascending: projects, and other
// objects with a 22-byte GlobalId.
std::vector<std::uint32_t> spatial_roots(const EntityTable& table, const SpatialIndex& index);

// One node per spatial root that exists, with its subtree; then every product with a shape
// that no relationship brought into the tree (not an opening, a spatial element or a type), in
// ascending instance number with its own subtree, under the project, or as roots of their own
// when there is none. The walk keeps its own stack, so a tree as deep as the file makes it
// cannot exhaust the call stack.
std::vector<core::IfcNode> build_tree(BuildContext& bctx, const SpatialIndex& index);

}  // namespace brelo::ifc
