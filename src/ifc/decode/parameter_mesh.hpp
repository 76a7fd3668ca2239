#pragma once
// A face's region in its surface's parameter plane, filled with triangles between the points
// of its bounds and split further until every triangle lies close to the surface. The bounds'
// points are kept as they are and no point is ever put between two of them: a face meets its
// neighbours at exactly the points of their shared edges, so a shell closed in the file comes
// out closed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ifc/decode/vectors.hpp"

namespace brelo::ifc {

class ParameterMesh {
 public:
  // `scale` stretches u and v so that a step of each covers about the same length on the
  // surface: the triangles' shapes are judged in the stretched plane.
  explicit ParameterMesh(Vec2 scale);
  // Before any point is added.
  void set_stretch(Vec2 scale) { scale_ = scale; }
  // How near to the points about it a point put in may come, at the least (0: as near as it
  // may); what is drawn no finer than this keeps no two points closer. A face's bounds are
  // kept as they come.
  void set_apart(double apart) {
    apart_ = apart;
    per_cube_ = 0.25 / apart;
  }
  double apart() const { return apart_; }

  // A vertex at `p`, and a point of the parameter plane drawing it. Points that draw one
  // vertex (the two sides of a seam cut open, the row of points of a pole) share it. `fit` is
  // where the surface lies at the point's parameters: a bound's point may lie off the surface
  // by the file's rounding, and how far the triangles stray is judged from where the surface
  // is, or that gap would be split at for ever.
  std::uint32_t add_vertex(const Vec3& p);
  std::uint32_t add_point(Vec2 uv, std::uint32_t vertex, const Vec3& fit);

  // Fills the polygon of `rings` (point numbers, the outer ring first and the holes after, in
  // either orientation) with triangles whose corners are the rings' points, every one of them,
  // then turns their shared sides until each triangle's circle holds no other corner. False when
  // the polygon cannot be filled so.
  bool fill(std::span<const std::vector<std::uint32_t>> rings);

  // Fills a hole that `fill` left (one of its rings, its points and every point inside added
  // already) with `inside`, triangles counter-clockwise that cover it exactly, joined to those
  // about it across the hole's ring. False, with the mesh as it stands, when they do not close
  // on each other and the ring.
  bool fill_hole(std::span<const std::array<std::uint32_t, 3>> inside);

  // Puts a point at `uv` drawing a vertex at `p` into the triangle it falls in (a pole, which no
  // bound reaches). False, and nothing added, when it falls in none, on a bound or on a point.
  bool insert(Vec2 uv, const Vec3& p);
  // The same, the triangle found by walking from `hint` (which it leaves at the point): points
  // put in one after the other, each near the one before, take a few steps each. False, and
  // nothing added, where the walk meets a bound first (the point may lie beyond it) or the point
  // would come closer than `apart` to one about it.
  // With `clear` above 0, nothing is added either where a corner of the triangle it falls in
  // lies closer than `clear` to p: a point laid on a grid is left out beside a bound's point
  // rather than making a sliver with it.
  bool insert_near(Vec2 uv, const Vec3& p, std::uint32_t& hint, double clear = 0.0);

  using SurfaceAt = std::function<Vec3(Vec2)>;
  // Told the steps taken and the surface points worked out since it was last told; false stops
  // the work.
  using Work = std::function<bool(std::uint64_t steps, std::uint64_t evaluated)>;
  // Where along the side from a to b (0 to 1) it crosses a line along which the surface bends
  // sharply (a revolved profile's corner), the crossing nearest its middle; none when it
  // crosses none.
  using CreaseCrossing = std::function<std::optional<double>(Vec2 a, Vec2 b)>;
  // Bounds over the box of parameters from `lo` to `hi`, along the unit direction `normal`: on
  // how far the surface there lies from the plane through `origin` square to it, on the sizes of
  // its second derivatives (along uu, uv, vv) and of its third (uuu, uuv, uvv, vvv); none where
  // none are known.
  using BendsOver =
      std::function<std::optional<std::array<double, 8>>(Vec2 lo, Vec2 hi, const Vec3& normal, const Vec3& origin)>;
  // The most the surface may lie off the plane of a triangle whose `corners` lie on it, at
  // `places` of the plane (its unit `normal` given), over the triangle, worked out without a
  // point of the surface (a sphere's cap over the plane); none where it cannot be told so.
  using Bulge = std::function<std::optional<double>(const std::array<Vec3, 3>& corners,
                                                    const std::array<Vec2, 3>& places, const Vec3& normal)>;
  // Splits each triangle that strays from `surface` by more than `ratio` of its own size, or
  // `near` if that is more, at the middle of a side shared with another triangle or at its
  // centre, until none does or the mesh holds `most` triangles; a split that would put a point
  // closer than `apart` to one about it is not made. Where `bends` knows how the surface bends
  // over a triangle's box, how far it strays is bounded, which sees every bend between its
  // corners: by the second derivatives over the box's spans, or, with the surface
  // worked out at its shared sides' middles, by the quadratic through them and what the third
  // derivatives leave. Elsewhere it strays as far as the surface lies off its plane at its centre
  // and at its sides' middles. What it strays because one of its sides is a bound's chord is not
  // counted, since no split inside mends it. A triangle whose sides are all shorter than `least`
  // is left as it is. A side across a crease is split where it crosses it, so that sides come to
  // lie along the crease rather than being split at for ever. A triangle that `bulge` tells is
  // within the share as it is takes no point of the surface to test. False when `work` stops it.
  bool refine(const SurfaceAt& surface, double ratio, double near, double least, std::size_t most,
              const CreaseCrossing& crossing, const Work& work, const BendsOver& bends = {},
              const Bulge& bulge = {});

  const std::vector<Vec3>& vertices() const { return vertices_; }
  Vec2 point_uv(std::uint32_t point) const { return uv_[point]; }
  std::size_t triangle_count() const { return triangles_.size(); }
  // The triangles as vertex numbers, counter-clockwise in the parameter plane; one with two
  // corners on one vertex (beside a pole) has no area and is left out.
  std::vector<std::array<std::uint32_t, 3>> triangles() const;

  // Steps taken so far: corners restored, sides turned, triangles tested.
  std::uint64_t steps() const { return steps_; }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  struct Triangle {
    std::array<std::uint32_t, 3> corner{};
    // Across the side facing each corner; kNone where that side is a bound.
    std::array<std::uint32_t, 3> across{kNone, kNone, kNone};
  };

  // Two triangles t = (a, b, c) and u = (d, c, b) on a side, and the triangles across the
  // sides c-a, a-b, b-d and d-c.
  struct Quad {
    std::uint32_t u, a, b, c, d, ca, ab, bd, dc;
  };
  Quad quad_of(std::uint32_t t, int i) const;

  Vec2 at(std::uint32_t point) const;
  double orient(std::uint32_t a, std::uint32_t b, std::uint32_t c) const;
  void put(std::uint32_t t, const Triangle& triangle);
  std::uint32_t push(const Triangle& triangle);
  void relink(std::uint32_t neighbour, std::uint32_t from, std::uint32_t to);
  std::uint32_t side_towards(std::uint32_t t, std::uint32_t neighbour) const;
  bool is_bound(std::uint32_t a, std::uint32_t b) const;
  bool should_turn(std::uint32_t t, int i) const;
  void turn(std::uint32_t t, int i);
  void make_fair(std::vector<std::pair<std::uint32_t, int>>& sides);
  void split_inside(std::uint32_t t, std::uint32_t point);
  void split_side(std::uint32_t t, int i, std::uint32_t point);
  bool place(std::uint32_t point, std::uint32_t& hint);
  int spot_in(std::uint32_t t, Vec2 q, int start) const;
  std::pair<std::uint32_t, int> walk_to(Vec2 q, std::uint32_t t);
  bool put_point(std::uint32_t t, int where, Vec2 uv, const Vec3& p);
  bool roomy(const Vec3& p);
  std::array<std::int64_t, 3> cube_of(const Vec3& p) const;
  std::size_t slot_of(const std::array<std::int64_t, 3>& cube) const;
  void index_vertices();
  void put_far(std::uint32_t t, const SurfaceAt& surface, std::uint64_t& evaluated);
  bool find_side(std::uint32_t a, std::uint32_t b, std::uint32_t& t, int& i) const;
  bool bind(std::uint32_t a, std::uint32_t b);
  void keep_inside(std::uint32_t first_outer);
  void queue(std::uint32_t t);
  bool thin(std::uint32_t t) const;
  // Tests triangle t against the bounds `bends` gives over its box and splits it where they say
  // it may stray too far; false when they give none, and it is tested at points instead.
  bool split_by_bends(std::uint32_t t, const BendsOver& bends, double share, double near, double least,
                      const SurfaceAt& surface, std::uint64_t& evaluated);

  Vec2 scale_;
  double apart_ = 0.0;
  // The vertices by the cube of side 4 apart_ they lie in: an open-addressed table of the cubes
  // that hold any, at most half full, each slot the last vertex put in its cube (which tells
  // the cube) and half its place's hash, and each vertex's next in its cube. Those indexed so
  // far are the first `indexed_`.
  struct Cube {
    std::uint32_t last = 0xffffffffu;
    std::uint32_t check = 0;
  };
  double per_cube_ = 0.0;  // 1 / (4 apart_)
  std::vector<Cube> cubes_;
  std::size_t cubes_held_ = 0;
  std::vector<std::uint32_t> next_in_cube_;
  std::size_t indexed_ = 0;
  std::vector<Vec2> uv_;
  std::vector<Vec3> fit_;
  std::vector<std::uint32_t> vertex_of_;
  std::vector<Vec3> vertices_;
  std::vector<Triangle> triangles_;
  // A triangle at each point, for walking round it.
  std::vector<std::uint32_t> incident_;
  // The rings' sides, by their two points (the lesser in the high half): never turned. Once
  // filled, only those with triangles on both sides.
  std::unordered_set<std::uint64_t> bounds_;
  // Triangles waiting to be tested while refining, and which of them are waiting.
  std::vector<std::uint32_t> pending_;
  std::vector<bool> waiting_;
  bool refining_ = false;
  std::uint64_t steps_ = 0;
  // Sides turned; past kMaxTurns a side is no longer turned (rounding could make a ring of
  // turns that never ends).
  std::uint64_t turns_ = 0;
  std::uint64_t max_turns_ = 0;
};

}  // namespace brelo::ifc
