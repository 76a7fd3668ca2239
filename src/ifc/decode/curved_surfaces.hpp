#pragma once
// The curved surfaces advanced faces lie on, read from a file: cylinders, cones, spheres, tori,
// surfaces of revolution and of linear extrusion, and B-spline surfaces, each a point for any
// pair of parameters, with the lines along which it bends sharply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/spline_bases.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc::curved {

enum class Kind { Cylinder, Cone, Sphere, Torus, Revolution, Extrusion, Spline };

// An orthonormal right-handed frame: its origin and axes.
struct Frame {
  Vec3 o;
  Vec3 x{1.0, 0.0, 0.0};
  Vec3 y{0.0, 1.0, 0.0};
  Vec3 z{0.0, 0.0, 1.0};
};

// A surface read: its kind and what its points are worked out from, and its parameter space
// (the periods of the directions in which it closes on itself, the domain of the others).
struct Surface {
  Kind kind = Kind::Cylinder;
  Frame f;
  double r = 0.0;       // radius; the torus's major radius
  double r2 = 0.0;      // the torus's minor radius
  double slope = 0.0;   // the cone's radius gained per unit of height
  std::vector<Vec2> profile;  // revolution: (height along the axis, distance from it)
  std::vector<Vec3> path;     // extrusion: the swept curve, placed
  Vec3 dir;                   // extrusion: unit direction
  // Extrusion of an open path: the chords it runs on along before its first point and past its
  // last (its first and last chords with a length; a B-spline whose end control point is
  // written several times is sampled with that point repeated). Zero where there is none.
  Vec3 run_before, run_after;
  // B-spline surface.
  int pu = 1, pv = 1;
  std::size_t nu = 0, nv = 0;
  std::vector<Vec3> points;  // nu × nv, u major
  std::vector<double> weights;
  std::vector<double> ku, kv;
  std::uint64_t eval_steps = 0;  // of one point (spline_eval_steps); the other kinds take none
  // Where it bends sharply, along u and along v (see creases_of), found once for all its faces.
  std::array<std::vector<double>, 2> creases;
  // A B-spline's knots where its spans meet, each once, along u and along v (see cells_of).
  std::array<std::vector<double>, 2> cells;
  // Parameter space. A direction in which the surface closes on itself (round a surface of
  // turn, a swept or revolved closed profile, a B-spline whose ends meet) has a period: points a
  // period apart are one, and a face may run across the profile's or the knots' start.
  double period_u = 0.0, period_v = 0.0;
  double u0 = -kNone, u1 = kNone, v0 = -kNone, v1 = kNone;
};

// The point of `s` at parameters uv (a B-spline's clamped to its domain).
Vec3 eval(const Surface& s, Vec2 uv);

// A line of a surface's parameters, one held: u (axis 0) or v (axis 1) at `held`. Of a B-spline,
// the span and basis functions of the held parameter, worked out once for all the line's points
// (the first degree + 1 of `basis`; the rest are left as they are, as clearing them all for each
// line would cost more than a low degree's bases save).
struct SurfaceLine {
  int axis = 0;
  double held = 0.0;
  std::size_t span = 0;
  std::array<double, kMaxDegree + 1> basis;
};
SurfaceLine line_of(const Surface& s, int axis, double held);
// The point of `s` at `t` along `line`: eval's point at those parameters, to the last bit.
Vec3 eval_on(const Surface& s, const SurfaceLine& line, double t);
// The point of `s` where a line of u held (`u_line`, axis 0) crosses one of v held (`v_line`,
// axis 1), from the bases both hold: eval's point there, to the last bit.
Vec3 eval_at(const Surface& s, const SurfaceLine& u_line, const SurfaceLine& v_line);

// How a swept surface may be read: its profile placed by its Position, as the schema has it, or
// taken as written, where it lies already (some writers give it so, and a Position at its start
// besides, which placed again would move it as far off again); its axis of revolution or its
// direction of extrusion likewise, each way with either (some writers place the profile and give
// the axis where it lies). Which reading a face lies on, its own loops tell.
struct Reading {
  bool profile_placed = true;
  bool axis_placed = true;
};
// The readings in the order they are preferred where a face lies on more than one: the
// schema's first.
inline constexpr std::array<Reading, 4> kReadings = {{{true, true}, {true, false}, {false, false}, {false, true}}};

// Surface `id` in each reading that gives a surface of its own (one for any but a swept surface
// under a Position that moves it), in the order of kReadings, the first `most` of them; none,
// with the bound in `why` when one is the cause, when it cannot be read.
std::vector<Surface> decode_surface_readings(const Ctx& ctx, std::uint32_t id, std::string_view& why,
                                             std::size_t most = kReadings.size());

// Surface `id` in its first reading, or none, with the bound in `why` when one is the cause.
std::optional<Surface> decode_surface(const Ctx& ctx, std::uint32_t id, std::string_view& why);

// One coordinate of a parameter point: u for axis 0, v for axis 1.
inline double coordinate(Vec2 p, int axis) { return axis == 0 ? p.x : p.y; }
inline double period_of(const Surface& s, int axis) { return axis == 0 ? s.period_u : s.period_v; }
inline Vec2 along_axis(int axis, double d) { return axis == 0 ? Vec2{d, 0.0} : Vec2{0.0, d}; }

// How many points of each end of a B-spline surface are compared to tell whether it closes.
inline constexpr int kClosingSamples = 9;

// Where one period of a closed direction starts: a B-spline's domain, else 0.
double period_base(const Surface& s, int axis);

// t moved by whole periods into [base, base + period); t itself where there is no period.
double wrap_into(double t, double base, double period);

// The parameter along extrusion `s` of point q of its loop lying beyond an end of its open path,
// where inversion, nearest at that end, gave `u`: its place along the end chord run on (as eval
// reads it there). Two loop points written just past a profile's end (an edge leaving its
// surface by a little) would otherwise both take the end's parameter and be drawn as one point,
// lost from the face's loop while the face beside it keeps it. Any other u is kept.
double run_on_ends(const Surface& s, const Vec3& q, double u);

// Values along one direction of a surface (its creases, its cells' edges), ascending within one
// period where the surface closes, seen repeated a period on and back: the g-th value after the
// period's start is found by its place, so that a face looks at the few values it covers, not at
// the whole list, whichever period its parameters lie in.
struct Cuts {
  std::span<const double> values;
  double period = 0.0;
  double base = 0.0;

  // How many values lie at or below x (below x when `strict`), counting from the period at
  // `base`: negative for values in periods before it.
  std::int64_t rank(double x, bool strict) const;
  // The value of rank g: values[g] itself, or one a whole number of periods on.
  double value(std::int64_t g) const;
  // Whether rank g names a value: any rank round a closed direction.
  bool holds(std::int64_t g) const;
};
Cuts cuts_of(const Surface& s, const std::vector<double>& values, int axis);

// A crease lies between two parameters when it lies more than this share of their span inside
// them: nearer an end, it is the end but for the end's rounding.
inline constexpr double kCreaseMargin = 1e-9;

// Where the surface bends sharply, along u and along v: the corners of a revolved profile or
// an extrusion's path, drawn as polylines, and a B-spline's knots repeated to its degree; the
// start of a closed profile or B-spline too.
std::array<std::vector<double>, 2> creases_of(const Surface& s);
// A B-spline's distinct knots inside its domain, along u and along v, and its domain's start
// where it closes.
std::array<std::vector<double>, 2> cells_of(const Surface& s);

// The points of the straight parameter line from `a` to `b` that its drawing on the surface
// needs between them: where it crosses a crease, and as many more as its chords need, none
// closer than `apart` (see refine_curve).
std::vector<Vec2> line_on_surface(const Surface& s, Vec2 a, Vec2 b, double apart, std::uint64_t& evaluated);

}  // namespace brelo::ifc::curved
