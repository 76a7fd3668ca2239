#pragma once
// A face laid out in its surface's parameter plane: its loops carried onto the surface, the
// region they bound made into rings a triangulation can fill (a band round a closed surface cut
// open along a seam, a cap about a pole laid out about it), and seeded with points in the cells
// of the surface's own make.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ifc/decode/advanced_faces.hpp"
#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/curved_surfaces.hpp"
#include "ifc/decode/parameter_mesh.hpp"
#include "ifc/decode/surface_inversion.hpp"

namespace brelo::ifc::curved {

// A point of a loop: where it lies on the surface and, for a loop point, where it is exactly.
struct Node {
  Vec2 uv;
  Vec3 p;
};

// A loop carried into parameter space, each point within half a period of the one before.
// What the loop runs out along and straight back is dropped; where it passes the surface's axis
// (a pole, an apex) it runs along the row of the plane that draws that point, keeping the face
// on the side `same_sense` (the side of the surface it shows) says. A stretch repeating an
// earlier one takes that one's parameters rather than being carried again. None when the
// file's work is spent.
std::optional<std::vector<Node>> carry_loop(const SurfaceEntry& entry, const std::vector<Vec3>& loop,
                                            std::span<const LoopRepeat> repeats, bool same_sense, Meter& meter);

// How a face's region is laid out for its triangulation: in its surface's parameter plane,
// or, for a cap round a pole (a sphere's, a cone's apex, where a revolved profile meets its
// axis), in the plane about the pole: the point at angle u and distance |v - pole| from it,
// where the pole is one point as it is on the surface and the cap needs no seam.
struct Chart {
  bool polar = false;
  double pole_v = 0.0;
  bool north = true;  // the cap lies towards greater v

  Vec2 place(Vec2 uv) const {
    if (!polar) return uv;
    const double rho = north ? pole_v - uv.y : uv.y - pole_v;
    return {rho * std::cos(uv.x), rho * std::sin(uv.x)};
  }
  Vec2 parameters(Vec2 w) const {
    if (!polar) return w;
    const double rho = std::hypot(w.x, w.y);
    return {std::atan2(w.y, w.x), north ? pole_v - rho : pole_v + rho};
  }
  // Counter-clockwise about a southern pole is clockwise in the parameter plane.
  bool turned() const { return polar && !north; }
};

// The region a face's rings bound on its surface, as rings of mesh points (the outer ring
// first): holes moved by whole periods beside the ring they lie in; a band running round a
// periodic direction between two rings cut open along a seam from one to the other; a cap
// round a pole laid out about the pole. False when the rings bound nothing of the kind.
bool place_rings(const Surface& s, bool same_sense, const std::vector<std::vector<Node>>& rings, ParameterMesh& mesh,
                 std::vector<std::vector<std::uint32_t>>& out, Chart& chart, std::uint64_t& evaluated);

// Where along the side from a to b of the chart (0 to 1) it crosses a crease, the one nearest
// its middle; none when it crosses none. In the polar chart a crease of v is a circle about
// the pole.
std::optional<double> crease_crossing(const Chart& chart, const Surface& s, Vec2 a, Vec2 b);

// Puts a point of the surface in the middle of each cell of its own make that the face covers
// (4,096 at most), row by row, each found by walking from the one before: a face with few,
// straight bounds over a surface that bends all over (a B-spline), or whose profile turns
// corners between its bounds (a revolved or extruded polyline), would otherwise be sampled
// only at a few points of large triangles, and bends between them would pass unseen. Returns
// the points worked out.
std::uint64_t seed_cells(const Surface& s, const Chart& chart, const std::vector<std::vector<Node>>& rings,
                         const std::vector<std::vector<std::uint32_t>>& polygon, ParameterMesh& mesh,
                         std::uint64_t& steps);

// Lays points on a sphere's own grid over the face, in rows of its latitude, each row's points
// evenly round it and every other row's half a step on, so that the triangles between rows are
// about equal-sided with sides of `side`: the chord rule's size there, so that they need no
// splitting. Each point is worked out from its row's and its column's sine and cosine, not by
// the surface's general evaluation; a point is put in only where the walk to it meets no
// bound (inside the face) and no corner of the triangle it falls in lies within half a side
// of it. Returns the points worked out; none for a surface of another kind.
std::uint64_t seed_grid(const Surface& s, const Chart& chart, const std::vector<std::vector<Node>>& rings,
                        const std::vector<std::vector<std::uint32_t>>& polygon, double side, ParameterMesh& mesh,
                        std::uint64_t& steps);

// A sphere's cap about one of its poles, bounded by one ring, laid on the sphere's own grid:
// the pole and circles about it `side` × √3/2 apart out to half a circle short of the ring,
// each circle's points evenly round it `side` apart at most, every other circle's half a step
// on. The points are added to `mesh` (each worked out from its circle's and its column's sine
// and cosine, not by the surface's general evaluation) and the triangles between the circles
// made directly, counter-clockwise in the chart; `rim` is the outermost circle, which the mesh's
// fill then joins to the ring. None, and nothing added, for any other face, or one whose grid
// would take more than `most` triangles.
struct CapGrid {
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<std::uint32_t> rim;
};
std::optional<CapGrid> lay_cap_grid(const Surface& s, const Chart& chart,
                                    const std::vector<std::vector<std::uint32_t>>& polygon, double side,
                                    std::size_t most, ParameterMesh& mesh);

// How far the surface moves for a unit step of u and of v about the rings' points: the
// parameter plane stretched by these gives its triangles about the shapes they take on the
// surface, which the triangulation judges them by.
Vec2 stretch_of(const Surface& s, const std::vector<std::vector<Node>>& rings, std::uint64_t& evaluated);

}  // namespace brelo::ifc::curved
