#pragma once
// Where a point of a face's loop lies in its surface's parameters: the angles of a surface of
// turn, the nearest point of a revolved profile or an extrusion's path (found through a tree of
// its segments' boxes), Newton's method on a B-spline surface from the nearest of its seeds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/curved_surfaces.hpp"

namespace brelo::ifc::curved {

// The box of a run of segments.
template <class P>
struct SegmentBox {
  P lo, hi;
};

// The segments of a polyline boxed in a tree, built once for its surface, so that the segment
// nearest a point is found without testing them all: a face of thousands of loop points on a
// profile of thousands would otherwise take millions of tests, and again for every face. The
// answer is the one nearest_parameter gives, to the bit: the same distances, computed alike,
// and the first segment of the least one.
template <class P>
struct SegmentIndex {
  // Each distinct segment (its two ends, bit for bit) at its first occurrence, in order: a
  // later copy is exactly as far from any point and loses to the first.
  std::vector<std::uint32_t> segments;
  // The boxes of kLeafSegments consecutive entries of `segments`, then of pairs of those, level
  // by level up to one.
  std::vector<std::vector<SegmentBox<P>>> levels;
  double magnitude = 0.0;  // largest coordinate of the polyline
  bool built = false;      // false: the polyline is searched segment by segment
};

// Samples of a B-spline surface for the first guess of its inversion.
struct Seeds {
  std::vector<Vec2> uv;
  std::vector<Vec3> points;
  double size2 = 0.0;  // squared diagonal of their box
};

// A decoded surface and what its inversion starts from, which depends on it alone: the seeds
// of a B-spline surface, the index of a revolved profile's or an extrusion's path's segments.
struct SurfaceEntry {
  std::optional<Surface> surface;
  // The bound that turned the surface away, named again at each face on it.
  std::string_view left_out;
  Seeds seeds;
  SegmentIndex<Vec2> profile_index;
  SegmentIndex<Vec3> path_index;
};

// The parameters of a point. `hint`, the previous point's, seeds a B-spline's search, and
// `cursor`, the previous point's nearest segment, a profile's or a path's.
Vec2 invert(const SurfaceEntry& entry, const Vec3& q, const std::optional<Vec2>& hint, std::size_t& cursor,
            Meter& meter);

// The bytes an entry keeps besides itself.
std::size_t bytes_of(const SurfaceEntry& e);

// Readies `entry`'s surface for inversion: the seeds of a B-spline, the index of a revolved
// profile's or an extrusion path's segments. Each point worked out or segment indexed is a step.
void prepare_inversion(SurfaceEntry& entry, Meter& meter);

}  // namespace brelo::ifc::curved
