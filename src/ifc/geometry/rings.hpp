#pragma once
// The plane rings and turns the swept solids share: signed areas, closing points, flat
// copies for the triangulator, the turns that carry a profile about an axis, and the rings'
// places at the corners of a directrix.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/corners.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// Whether `bytes` still fit in the file's budget, without taking them: for a builder that must
// do work (a cap to triangulate, stations to work out) before it knows its whole size, and can
// see from part of it that the whole will not fit. When they do not, the budget is made to
// refuse, so the file is refused as if they had been taken.
bool budget_fits(const Ctx& ctx, std::uint64_t bytes);

// A unit direction, or `fallback` when `v` has no length or is no number.
Vec3 unit_or(const Vec3& v, const Vec3& fallback);

// Twice the signed area of a ring, positive when it runs counter-clockwise; measured from its
// first point so that far-off coordinates keep the sign.
double twice_area(std::span<const Vec2> ring);

// The ring without its closing copy of the first point (a last point within 1e-12 of it).
std::span<const Vec2> open_ring(std::span<const Vec2> ring);

// The ring's points at z = 0, for the triangulator.
std::vector<core::Point3> flat_points(std::span<const Vec2> ring);

// Turns a triangle counter-clockwise in the x-y plane (a flat one is left as it is).
core::Triangle counter_clockwise(const std::vector<core::Point3>& v, core::Triangle t);

// The side walls from `lower` at z = 0 to `upper` at z = h, two open rings of as many points
// joined point for point, appended to `mesh`. An `outer` ring's walls face away from its
// inside, a hole's towards it, whichever way `lower` runs. The caller keeps the vertex numbers
// within 32 bits.
void append_walls(LocalMesh& mesh, std::span<const Vec2> lower, std::span<const Vec2> upper, bool outer, double h);

// v turned by θ about the unit axis a, counter-clockwise looking down a.
Vec3 rotate(const Vec3& v, const Vec3& a, double theta);

// A unit normal to t from the seed axis that lies least along it.
Vec3 seed_normal(const Vec3& t);

// One ring of a profile swept along a polyline: at point `at`, square to the unit `tangent`,
// and stretched by `stretch` along the unit `across`, which lies in the ring's plane.
struct Station {
  std::size_t at = 0;
  Vec3 tangent;
  Vec3 across;
  double stretch = 1.0;
};

// The rings of a profile swept along the polyline `points` whose rings stand square to
// `tangents` (as many; at a corner, the bisector of the two unit chords that meet there). A
// corner turning by θ keeps its one ring in the bisector plane, stretched by 1/cos(θ/2) along
// the turn and left as it is along the fold axis, so that the solid measured square to either
// leg is the profile itself and its volume is the profile's area times the polyline's length.
// Where the stretch would pass kMitreLimit (a reversal among them) the corner gets two rings
// instead, square to the incoming and to the outgoing chord: the band between them bevels it.
// The ends, points that repeat their neighbour and straight joints keep one plain ring.
//
// A `closed` polyline is a loop (closed_loop) whose last point runs on to its first: there
// every point is a corner, the first one too, and the caller joins the last ring to the first.
// A bevelled first corner gives its outgoing ring first and its incoming ring last, so that
// the band that closes the loop is the bevel.
std::vector<Station> polyline_stations(std::span<const Vec3> points, std::span<const Vec3> tangents,
                                       bool closed = false);

// The unit tangents of a polyline: at every point halfway between the chords that meet there,
// along the one that has a length where the other has none, and at the ends of an open one
// along the end chords. Round a `closed` polyline (a loop) the last point's next is the first.
std::vector<Vec3> chord_tangents(std::span<const Vec3> points, bool closed);

// `offset`, a vector in the plane of the station's ring, as the station's mitre stretches it.
Vec3 mitred(const Vec3& offset, const Station& station);

// Whether two rings run the same way round; false when either has no area.
bool runs_like(std::span<const Vec2> a, std::span<const Vec2> b);

// Triangles over the positions of `rings` laid end to end (an outer ring, then its holes, each
// open and of 3 points or more), each turned counter-clockwise in the x-y plane; none when the
// rings cannot be triangulated.
std::optional<std::vector<core::Triangle>> counter_clockwise_cap(std::span<const Ring> rings);

// The same cap turned the way the outer ring runs, so that it agrees with bands built along
// the rings when the holes run against the outer ring.
std::optional<std::vector<core::Triangle>> profile_cap(std::span<const Ring> rings);

}  // namespace brelo::ifc
