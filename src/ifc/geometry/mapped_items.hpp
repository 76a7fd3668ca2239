#pragma once
// Mapped items placed as instances of the mesh prototypes of the map they name.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"
#include "ifc/context/context.hpp"

namespace brelo::ifc {

// The MappingTarget of a mapped item as a matrix in the item's own frame: the identity when it
// cannot be decoded. Kept in bctx.operator_matrices.
core::Matrix4 operator_matrix(BuildContext& bctx, std::uint32_t target);

// One Instance per prototype of the item's MappingSource, placed by the node matrix and the
// MappingTarget operator (the identity when it cannot be decoded), coloured by its prototype
// or else by `fallback`. Nothing when the source or target is unset or the map has no entry
// or no prototype.
void instance_mapped_item(BuildContext& bctx, const Entity& item, const core::Matrix4& node_matrix,
                          const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out);

}  // namespace brelo::ifc
