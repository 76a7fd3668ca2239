#pragma once
// Profiles swept along a directrix: IfcFixedReferenceSweptAreaSolid,
// IfcDirectrixDerivedReferenceSweptAreaSolid and IfcSurfaceCurveSweptAreaSolid, as local meshes
// in the item's representation coordinates.
//
// The directrix is read as curve items and swept disks read it (polylines, conics, trimmed,
// composite, B-spline, indexed poly curves), or, for the curves of an alignment (gradient and
// segmented reference curves, and the curves standing for a horizontal layout), along the
// layout's segments as sectioned solids are, with the vertical layout's heights.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ifc/context/context.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/points.hpp"

namespace brelo::ifc {

// Most vertices one swept profile may hold: rings × ring points, caps included.
inline constexpr std::size_t kMaxSweepVertices = std::size_t{1} << 22;

// Where the profile stands along the directrix: at each point, the unit tangent and the turn
// (radians, counter-clockwise looking along the tangent) of the profile about it beyond the
// reference; `rolls` is empty or as long as `points`. A path whose points are a curve's
// polyline, its tangents the bisectors of the chords at every corner, is `mitred`: its corners
// are mitred or bevelled as polyline_stations has it. Points sampled along an alignment stand
// square to the layout's own tangents and are left as they are. A mitred path that is `closed`
// is a loop: its last point runs on to its first, where it turns like at any other corner.
struct SweepPath {
  std::vector<Vec3> points;
  std::vector<Vec3> tangents;
  std::vector<double> rolls;
  bool mitred = false;
  bool closed = false;
};

// The profile swept along `path`: at each point the profile's x axis is `reference` with its
// part along the tangent taken away (turned by the point's roll), its y axis the tangent × x,
// so that the profile's plane stands square to the directrix. Every ring of every part of the
// profile (holes included) is joined to the next ring, and the ends are capped; round a closed
// path the last ring is joined to the first and there are no caps. The whole is placed by
// `position` and faces outward. Empty for fewer than 2 points (3 round a loop), a profile
// without a ring of 3 points, more than kMaxSweepVertices vertices, or a non-finite vertex.
// The mesh is taken from the file's budget before it is built: empty when the budget refuses it.
LocalMesh directrix_sweep_mesh(const Ctx& ctx, const ProfileDef& profile, const SweepPath& path,
                               const Vec3& reference, const Axis2Placement& position);

// The reader the item tessellation calls for the three entity types: nothing when the item
// cannot be read (its profile, its directrix, its reference direction or surface, a
// reference surface other than a plane).
std::optional<LocalMesh> tessellate_directrix_sweep(BuildContext& bctx, const Entity& item);

}  // namespace brelo::ifc
