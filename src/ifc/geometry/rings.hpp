#pragma once
// The plane rings and turns the swept solids share: signed areas, closing points, flat
// copies for the triangulator, and the turns that carry a profile about an axis.
#include <span>
#include <vector>

#include "core/geometry.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/vectors.hpp"

namespace brelo::ifc {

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

}  // namespace brelo::ifc
