#pragma once
// IFC4x3 sectioned solids: cross-section profiles placed at distances along a directrix and
// lofted into one closed mesh.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.hpp"
#include "core/ifc_document.hpp"
#include "ifc/infra/alignment.hpp"
#include "ifc/scene/context.hpp"

namespace brelo::ifc {

// The instance whose horizontal segments a directrix follows: a horizontal layout itself, the
// base of a gradient curve (whatever nests segments under it, else the layout it stands
// for), or a curve of an alignment's representation; none for anything else.
std::optional<std::uint32_t> directrix_layout(AlignmentCache& cache, std::uint32_t directrix);

// One mesh coloured (0.3, 0.3, 0.32, 1): the outer rings of the sections placed along the
// directrix (profile x to the left of it, profile y up), joined ring to ring, with a cap at
// each end; nothing when the sections cannot be read, differ in point count, are fewer than
// two, or the directrix has no segments. Each local point p is placed as
// node_matrix × (p.y, p.x, p.z, 1).
std::vector<core::IfcGeometry> synth_sectioned_solid(BuildContext& bctx, const Entity& element,
                                                     const core::Matrix4& node_matrix);

}  // namespace brelo::ifc
