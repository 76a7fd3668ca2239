#pragma once
// Any supported IFC curve as a 3-D polyline: the curve entry of the scene builder (curve
// items, directrices of swept solids, axis curves) and of decode_curve_2d. It dispatches to
// the simple curves of curves.hpp and itself handles trimmed curves (over lines, circles
// and ellipses), composite curves and B-spline curves (65 samples by de Boor's algorithm).
//
// Results are memoised per instance in `cache`. A curve fails when its nesting passes
// kMaxCurveDepth, when it contains itself, or when it would hold more than kMaxCurvePoints
// points ("curve #{} exceeds 4194304 points"); such failures end the whole decode, also
// where a composite would otherwise pass over a failing segment.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ifc/decode/cache.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

Decoded<std::vector<Vec3>> decode_directrix_polyline(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);

// The same result as a view of the memoised polyline, valid as long as `cache`: for callers
// that only read the points.
Decoded<const std::vector<Vec3>*> directrix_points(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);

// The stretch of a curve between two values of its own parameter (an unset one: the curve's
// start or end), in the order of the curve whichever value is the larger. Circles and
// ellipses are parameterised by angle in the file's plane-angle unit (from 0; the end is 0 + a
// whole turn when unset, and at most a whole turn past the start), sampled by their angle
// (sample_conic_arc); lines by Magnitude per unit, the two end points, and only with both values
// set; polylines by 1 per segment and indexed poly curves by 1 per straight edge and an arc's
// angle, both clamped to the curve and empty when nothing of it lies between the two values.
// Asked for 0 to 1, a polyline or indexed poly curve whose own range is longer than 1 is given
// whole: exporters wrote those values for "the whole curve" where both parameters were required.
// None for every other curve: its parameterisation is not followed here.
Decoded<std::optional<std::vector<Vec3>>> directrix_stretch(const Ctx& ctx, DecodeCache& cache, std::uint32_t id,
                                                            std::optional<double> start, std::optional<double> end);

// The conic a curve draws and the parameters (radians) its polyline's points stand at, in
// order: an IfcCircle or IfcEllipse whole, or an IfcTrimmedCurve over one. None for any other
// curve, and for one that cannot be read.
struct ConicDrawing {
  Conic conic;
  std::vector<double> parameters;
};
std::optional<ConicDrawing> directrix_conic(const Ctx& ctx, std::uint32_t id);

// The unit tangents of a curve at the two ends of `points` (its polyline, or a stretch of it),
// each running the way the polyline leaves its start and reaches its end. Given where the end
// lies on a circle, an ellipse, a line or the end arc of an indexed poly curve, also through
// trimmed curves and the end segments of composite curves; none elsewhere, where the end chord is the tangent (polylines) or the best
// at hand (B-splines, offset curves), and for fewer than 2 points.
struct EndTangents {
  std::optional<Vec3> start;
  std::optional<Vec3> end;
};
EndTangents directrix_end_tangents(const Ctx& ctx, DecodeCache& cache, std::uint32_t id,
                                   std::span<const Vec3> points);

}  // namespace brelo::ifc
