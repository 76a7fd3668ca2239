#pragma once
// Swept solids as local meshes in the item's representation coordinates: extruded area
// solids, revolved area solids and swept disks. Each reader returns nothing when the item
// cannot be read, and an empty mesh when it reads but is degenerate. Every mesh is taken from
// the file's budget (ctx.take_bytes) before it is built, and is empty when the budget refuses
// it; a Ctx without a budget refuses nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/decode/revolved.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

struct ExtrudedAreaSolid {
  ProfileDef swept_area;
  // The identity placement when Position is unset.
  Axis2Placement position;
  // Unit length; (0, 0, 1) when unset or of zero length.
  Vec3 extruded_direction{0.0, 0.0, 1.0};
  double depth = 0.0;

  bool operator==(const ExtrudedAreaSolid&) const = default;
};

// IfcExtrudedAreaSolid.
Decoded<ExtrudedAreaSolid> decode_extruded_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);
// SweptArea, Position, ExtrudedDirection and Depth of a record whose type the caller has
// checked: the untapered extrusion and its tapered subtype read them alike.
Decoded<ExtrudedAreaSolid> decode_extruded_area_solid_attributes(const Ctx& ctx, DecodeCache& cache,
                                                                 const Args& args);
// Closed and facing outward whatever the orientation of the profile's rings. The direction
// is used as a unit vector even when the record holds another length. Empty for a depth that
// is no finite number and for a mesh that would hold a non-finite vertex.
LocalMesh extrusion_mesh(const Ctx& ctx, const ExtrudedAreaSolid& solid);
// Stands a mesh built from the profile's plane up along +z where `solid` puts it: a shear
// takes z to the extrusion direction (mirroring the mesh, so turning its triangles, when the
// direction points down), then the Position places it. Emptied when a vertex is not finite.
void place_extrusion(const Ctx& ctx, LocalMesh& mesh, const ExtrudedAreaSolid& solid);
// Facing outward whatever the turn of the profile and the sign of the angle; a partial
// revolution is closed by caps ear-clipped in the profile's plane. The holes of a hollow or
// voided profile turn as inner walls facing into them, the caps triangulated around them; a
// profile whose caps cannot be so triangulated turns its outer ring alone. Empty for an angle
// that is no finite number and for a mesh that would hold a non-finite vertex.
LocalMesh revolution_mesh(const Ctx& ctx, const RevolvedAreaSolid& solid);
// Whether a revolution by `angle` radians makes a whole turn or more (within 1e-6 of 2π).
bool full_turn(double angle);
// The Position of a revolution as a matrix, and its axis carried from the Position's frame:
// a unit direction ((0, 0, 1) when it has no length) and a point on it.
struct RevolutionAxis {
  core::Matrix4 placement;
  Vec3 direction;
  Vec3 location;
};
RevolutionAxis revolution_axis(const RevolvedAreaSolid& solid);
// The steps of a revolution, tapered or not, whatever its angle.
inline constexpr std::uint32_t kRevolutionSteps = 24;
// One part of a revolution, facing outward: `start`, its open rings (the outer ring, then holes
// running against it), carried about the axis in kRevolutionSteps steps of `step` radians and,
// unless `end` is empty, blended linearly with the angle into `end` (as many rings of as many
// points), which the last step reaches exactly. A `closed` turn comes back to its start: as
// many rings as steps, the last band joining the first, no caps. Otherwise one ring more, the
// start closed by `start_cap` and the end by `end_cap` turned over, each a cap over its rings'
// positions laid end to end, turned the way the outer ring runs. Empty for a mesh that would
// hold a non-finite vertex; none past 32-bit vertex numbers.
std::optional<LocalMesh> turned_part(const Ctx& ctx, std::span<const Ring> start, std::span<const Ring> end,
                                     const RevolutionAxis& axis, double step, bool closed,
                                     std::span<const core::Triangle> start_cap,
                                     std::span<const core::Triangle> end_cap);
// A tube of 24 segments about the directrix, hollow when 0 < inner_radius < radius, closed at
// both ends and facing outward. Its end rings stand square to the given end tangents, else to
// the end chords. Empty for fewer than 2 points, a radius of 0 or less (or no number), and for
// a mesh that would hold a non-finite vertex.
// The rings stand as polyline_stations places them: a corner is mitred, or bevelled past
// kMitreLimit. A directrix that closes (closed_loop) has no ends and no end tangents: where it
// closes is a corner like the others, and the last ring is joined to the first.
LocalMesh swept_disk_mesh(const Ctx& ctx, std::span<const Vec3> directrix, double radius, double inner_radius,
                          const EndTangents& ends = {});
// The polyline with every corner rounded by a circular arc of `radius` tangent to both legs
// (each shortened by radius · tan(θ/2) at a turn by θ), sampled as conic arcs are (32 steps a
// whole turn, at least 2). A corner may take at most half of a leg it shares with another
// corner and at most the whole of an end leg, so that two arcs never overlap: where the radius
// asks for more, that corner's radius is reduced to what its shorter leg allows. Repeated
// points are dropped; a straight joint and a reversal keep their point. A polyline that closes
// (closed_loop) is rounded where it closes too, every corner taking at most half of both its
// legs; it then starts where the first arc starts, and ends there again. The polyline as it is
// for a radius that is not a positive finite number.
// Empty when the file's budget refuses the copy and its arcs.
std::vector<Vec3> filleted_polyline(const Ctx& ctx, std::span<const Vec3> points, double radius);

// The readers the item tessellation calls: nothing when the item cannot be read.
std::optional<LocalMesh> tessellate_extruded_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);
std::optional<LocalMesh> tessellate_revolved_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);
// IfcSweptDiskSolid and IfcSweptDiskSolidPolygonal, whose FilletRadius rounds the corners of
// the stretch that is swept (filleted_polyline).
std::optional<LocalMesh> tessellate_swept_disk(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);

}  // namespace brelo::ifc
