#pragma once
// Filling planar polygons with holes by triangles (the caps of extrusions, bounded half-spaces,
// sectioned solids). Only the first two coordinates take part; the third is carried through.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/budget.hpp"
#include "core/geometry.hpp"

namespace brelo::core {

// The vertices a triangulation used and the triangles over them.
struct TriangulatedPolygon {
  std::vector<Point3> vertices;
  std::vector<Triangle> triangles;

  bool operator==(const TriangulatedPolygon&) const = default;
};

// Ear clipping with hole bridging over a flat coordinate list: `dim` numbers per vertex, of
// which the first two are the plane coordinates. The outer ring runs from vertex 0 to the first
// hole start; hole k runs from `hole_starts[k]` to the next start (or the end). Either ring
// orientation is accepted. The answer holds three vertex positions per triangle, every
// triangle counter-clockwise ((b - a) x (c - a) > 0), holes cut out. Fails (none) on a
// malformed call (dim < 2, a ragged list, hole starts out of order or out of range) and on
// any non-finite plane coordinate; a polygon with no area gives an empty list.
//
// The clipping takes at most `step_limit` steps (0: default_clip_steps of the vertex count,
// which real outlines stay far below). A ring that runs over itself can need far more, about
// the square of its length; past the limit each ring still open is filled by a fan of
// counter-clockwise triangles from one of its vertices, so the call ends in time near-linear
// in its vertices and the polygon is still covered (a hole already bridged into such a ring
// may be covered too).
//
// The steps are also drawn from `work`, or without it from the thread's current budget
// (kWorkPerClipStep each), so that the calls of one file share one count: a call that would
// pass what is left ends as one past its own limit, and the steps it took refuse the file.
// Holes not yet joined to the outer ring when the steps run out are left out.
std::optional<std::vector<std::size_t>> ear_clip(std::span<const double> coords,
                                                 std::span<const std::size_t> hole_starts,
                                                 std::size_t dim, std::size_t step_limit = 0,
                                                 ExpansionBudget* work = nullptr);

// Flips each triangle of no area in `triangles` (as ear_clip answers them, over the same
// `coords` and `dim`) with the triangle across its longest side, where a vertex lies on the
// line of two others but for the rounding of the turns that tell it (vertices along one side of
// a ring turned off their line by a placement's last digits, three corners of a model written
// on one line): the vertex between then takes part in two triangles of area instead. The
// triangles cover what they covered, as many of them, each counter-clockwise; without the flips
// a mesh keeps triangles that only retrace their sides, which whoever matches triangles by their
// corners rounded may take for their neighbours. A flat triangle along a side of the polygon, or
// across from another flat one after a few rounds, stays. The steps (about one a triangle, with
// a table of the sides where any is flat) are drawn from `work` as ear_clip's are. A malformed
// call changes nothing.
void flip_flat_triangles(std::span<const double> coords, std::size_t dim, std::vector<std::size_t>& triangles,
                         ExpansionBudget* work = nullptr);

// The clipping steps allowed for `vertex_count` vertices: a floor that small polygons never
// pass, and a fixed number more per vertex.
std::size_t default_clip_steps(std::size_t vertex_count);

// Triangulates an outer ring with holes, each ring open or closed (a last vertex within 1e-12
// of the first in x, y and z is the closing copy and is dropped). The vertices are the outer
// ring's, then each non-empty hole's, in the given order and unchanged, so a ring without
// holes is indexed by its own positions. None when the outer ring has fewer than three usable
// vertices or no triangle results.
std::optional<TriangulatedPolygon> triangulate_with_holes(
    std::span<const Point3> outer, std::span<const std::vector<Point3>> holes, ExpansionBudget* work = nullptr);

}  // namespace brelo::core
