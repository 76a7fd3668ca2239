#pragma once
// The curved surfaces advanced faces lie on, read from a file: cylinders, cones, spheres, tori,
// surfaces of revolution and of linear extrusion, and B-spline surfaces, each a point for any
// pair of parameters, with the lines along which it bends sharply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ifc/decode/curved_common.hpp"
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
  // B-spline surface.
  int pu = 1, pv = 1;
  std::size_t nu = 0, nv = 0;
  std::vector<Vec3> points;  // nu × nv, u major
  std::vector<double> weights;
  std::vector<double> ku, kv;
  std::uint64_t eval_steps = 0;  // of one point (spline_eval_steps); the other kinds take none
  // Where it bends sharply, along u and along v (see creases_of), found once for all its faces.
  std::array<std::vector<double>, 2> creases;
  // Parameter space.
  double period_u = 0.0, period_v = 0.0;
  double u0 = -kNone, u1 = kNone, v0 = -kNone, v1 = kNone;
};

// The point of `s` at parameters uv (a B-spline's clamped to its domain).
Vec3 eval(const Surface& s, Vec2 uv);

// Surface `id`, or none, with the bound in `why` when one is the cause.
std::optional<Surface> decode_surface(const Ctx& ctx, std::uint32_t id, std::string_view& why);

// One coordinate of a parameter point: u for axis 0, v for axis 1.
inline double coordinate(Vec2 p, int axis) { return axis == 0 ? p.x : p.y; }
inline double period_of(const Surface& s, int axis) { return axis == 0 ? s.period_u : s.period_v; }
inline Vec2 along_axis(int axis, double d) { return axis == 0 ? Vec2{d, 0.0} : Vec2{0.0, d}; }

// Where the surface bends sharply, along u and along v: the corners of a revolved profile or
// an extrusion's path, drawn as polylines, and a B-spline's knots repeated to its degree.
std::array<std::vector<double>, 2> creases_of(const Surface& s);

// The points of the straight parameter line from `a` to `b` that its drawing on the surface
// needs between them: where it crosses a crease, and as many more as its chords need (see
// refine_curve).
std::vector<Vec2> line_on_surface(const Surface& s, Vec2 a, Vec2 b, std::uint64_t& evaluated);

}  // namespace brelo::ifc::curved
