#pragma once
// Simple IFC curves as polylines: polylines, circles and ellipses sampled at fixed counts,
// indexed poly curves and offset curves, and any curve as 2-D points for profiles. Points
// are in the curve's own coordinate system and the file's length unit. Trimmed, composite
// and B-spline curves, and the dispatch over every curve type, are in directrix.hpp.
#include <cstdint>
#include <optional>
#include <vector>

#include "ifc/decode/cache.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// A circle or an ellipse: the point at parameter t (radians) is
// origin + a cos t x + b sin t y. The placement's axes are used as written, y = axis x x.
struct Conic {
  Vec3 origin;
  Vec3 x;
  Vec3 y;
  double a = 0.0;
  double b = 0.0;
};

// IfcPolyline: its points in order; a closed polyline keeps its repeated last point.
Decoded<std::vector<Vec3>> decode_polyline(const Ctx& ctx, std::uint32_t id);
// IfcCircle (a = b = Radius) or IfcEllipse (SemiAxis1, SemiAxis2). Position is an
// IfcAxis2Placement3D, or an IfcAxis2Placement2D taken as the placement in the plane z = 0.
Decoded<Conic> decode_conic(const Ctx& ctx, std::uint32_t id);
// The point at parameter t (radians).
Vec3 conic_point(const Conic& conic, double t);
// The parameters sample_conic and sample_conic_arc draw a conic at, in order.
std::vector<double> conic_samples(double t0, double t1);
std::vector<double> conic_arc_samples(double t0, double t1);
// 33 points from parameter t0 to t1 (radians) in 32 equal steps, backwards when t1 < t0.
std::vector<Vec3> sample_conic(const Conic& conic, double t0, double t1);
// The arc from parameter t0 to t1 (radians), backwards when t1 < t0, in as many equal steps as
// a whole turn's 32 would give it: at least 2, at most 32 however many turns it spans. A short
// arc costs a few points where a fixed count would spend 33 on it. The ends are the points at
// t0 and t1 themselves.
std::vector<Vec3> sample_conic_arc(const Conic& conic, double t0, double t1);
// The parameter (radians, in (-pi, pi]) of a point given in the conic's coordinate system: the
// angle of its coordinates in the conic's frame, each divided by its semi-axis. None when that
// angle is no number (a point at the centre is given 0).
std::optional<double> conic_parameter(const Conic& conic, const Vec3& point);
// IfcCircle from parameter t0 to t1 (radians): 33 points in 32 equal steps, backwards when
// t1 < t0.
Decoded<std::vector<Vec3>> decode_circle_as_polyline(const Ctx& ctx, std::uint32_t id, double t0, double t1);
// IfcEllipse: always the whole ellipse, 33 points, the last equal to the first up to rounding.
Decoded<std::vector<Vec3>> decode_ellipse_as_polyline(const Ctx& ctx, std::uint32_t id);
// IfcIndexedPolyCurve over an IfcCartesianPointList3D. Without Segments, the list's points in
// list order; with them, each IfcLineIndex joins its points straight and each IfcArcIndex is
// the circular arc through its three points, each half (first to middle, middle to last)
// sampled as finely as a whole circle's 32 steps and in at least 1 step, so all three given
// points are vertices (three collinear or coincident points are joined straight). A segment
// that starts at the index where the previous one ended does not repeat that point. More than
// kMaxCurvePoints points fail the whole decode ("curve #{} exceeds 4194304 points").
// `parameters`, when given, receives each point's parameter: 1 per straight edge, an arc's
// angle in the file's plane-angle unit.
Decoded<std::vector<Vec3>> decode_indexed_poly_curve(const Ctx& ctx, DecodeCache& cache, std::uint32_t id,
                                                     std::vector<double>* parameters = nullptr);
// IfcOffsetCurve2D and IfcOffsetCurve3D: the basis moved by Distance along RefDirection x
// (direction of travel), measured in the plane normal to RefDirection, so a positive distance
// with the default (0, 0, 1) goes to the left. Each side of a polyline moves square to itself
// and its corners are mitred, or bevelled on the outside of a turn past kMitreLimit; a basis
// that comes back to its start is offset as a loop; a circle or an ellipse (whole or trimmed)
// moves along its own normals. An offset that turns a side inside out fails, named as left
// out.
Decoded<std::vector<Vec3>> decode_offset_curve_as_polyline(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);
// Any curve as 2-D points, a 3-D curve projected onto xy by dropping z.
Decoded<std::vector<Vec2>> decode_curve_2d(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);

}  // namespace brelo::ifc
