#pragma once
// IFC4x3 sectioned solids: cross-section profiles placed at distances along a directrix and
// lofted into one closed mesh.
#include <optional>

#include "ifc/context/context.hpp"
#include "ifc/context/local_mesh.hpp"

namespace brelo::ifc {

// The IfcSectionedSolidHorizontal `item` in its representation's coordinates: the outer rings
// of its sections placed along the directrix (profile x to the left of it, profile y up, at
// the directrix's height when it is a gradient or reference curve), joined ring to ring, with
// a cap at each end. Holes are lofted as inner walls through each run of consecutive sections
// that have as many holes of as many points each (a box girder); where a run reaches an end of
// the solid that end's cap is cut around them, and where it starts or ends at a section between
// its holes are closed there (a solid diaphragm). Between sections whose holes differ only the
// outer rings are lofted. None when the sections cannot be read, differ in outer point count,
// are fewer than two, or the directrix leads to no alignment segments.
std::optional<LocalMesh> loft_sectioned_solid(BuildContext& bctx, const Entity& item);

}  // namespace brelo::ifc
