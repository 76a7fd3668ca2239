#pragma once
// What the parts that draw curved faces share: the tolerances they draw to, the small vector
// helpers they all use, and the meter that charges their steps to the file's work.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include "core/budget.hpp"
#include "ifc/decode/advanced_faces.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

// Yields the value of an optional, or returns none from the enclosing function.
#define BRELO_OR_NONE(expr)                         \
  __extension__({                                   \
    auto&& brelo_or_none_ = (expr);                 \
    if (!brelo_or_none_) return std::nullopt;       \
    std::move(*brelo_or_none_);                     \
  })

namespace brelo::ifc::curved {

inline constexpr double kTurn = 2.0 * std::numbers::pi;
// Chords of curved edges and triangles of curved faces stray from their curve or surface by at
// most this share of their own length: an arc is drawn in steps of at most about 0.13 radians.
inline constexpr double kChordRatio = 1.0 / 60.0;
// The steps of a conic's own angle its arcs are drawn at, a whole turn's (the chord of one
// strays from its circle by 1/61 of its length): arcs of one conic meet at the same points
// whichever vertices they run between.
inline constexpr double kStepsPerTurn = 48.0;
inline constexpr double kNone = std::numeric_limits<double>::infinity();
// No two points of a curved face or edge are drawn closer than this, a hair past √3 mm, the
// distance below which two points may round to the same millimetre (the document drops a
// triangle whose rounded corners are those of one kept before in another mesh), unless the
// face or edge is itself smaller or its shell is (see shell_apart). It bounds how finely the
// small features of ordinary parts are drawn, and what they cost.
inline constexpr double kApartMetres = 1.75e-3;
// In a shell whose box's diagonal is less than kApartMetres / kApartShare (175 mm), no two points
// are drawn closer than this share of that diagonal instead: within its own mesh the document
// tells triangles apart by a millionth of the mesh's size, so a part a few millimetres across
// is drawn as finely, for its size, as one 175 mm across, and closes alike.
inline constexpr double kApartShare = 1.0 / 100.0;

// kApartMetres in the file's length unit; none (0) where the unit gives no length.
inline double least_apart(const Ctx& ctx) {
  const double apart = kApartMetres / ctx.length_factor;
  return std::isfinite(apart) && apart > 0.0 ? apart : 0.0;
}

// The least distance between drawn points of a shell whose box's diagonal is `extent` (in the
// file's unit), where its share of the extent is less than least_apart; else negative, for the
// file's own.
inline double shell_apart(const Ctx& ctx, double extent) {
  const double own = least_apart(ctx);
  const double share = kApartShare * extent;
  return own > 0.0 && share > 0.0 && share < own ? share : -1.0;
}

// The least distance between drawn points of the shell `budget` is reading (see shell_apart).
inline double least_apart(const Ctx& ctx, const SurfaceBudget& budget) {
  return budget.apart >= 0.0 ? budget.apart : least_apart(ctx);
}

// The steps of a whole turn a conic whose nearer axis is `radius` long is drawn in: kStepsPerTurn,
// or fewer where its chords would come closer than `apart` (but never fewer than three).
inline double steps_per_turn(double radius, double apart) {
  if (!(apart > 0.0)) return kStepsPerTurn;
  if (!(2.0 * radius > apart)) return 3.0;
  return std::clamp(std::floor(std::numbers::pi / std::asin(apart / (2.0 * radius))), 3.0, kStepsPerTurn);
}

// Notes the first bound that turned something away in `why`; a later one is a consequence.
inline void name_bound(std::string_view& why, std::string_view reason) {
  if (why.empty()) why = reason;
}

inline std::string_view upper(const Ctx& ctx, const Entity& e) { return ctx.entities->type_upper(e.type()); }

inline bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
inline bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline double distance2(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

inline double magnitude(const Vec2& p) { return std::max(std::abs(p.x), std::abs(p.y)); }
inline double magnitude(const Vec3& p) { return std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}); }
inline Vec2 lowest(const Vec2& a, const Vec2& b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
inline Vec3 lowest(const Vec3& a, const Vec3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
inline Vec2 highest(const Vec2& a, const Vec2& b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
inline Vec3 highest(const Vec3& a, const Vec3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// The steps of the faces' loops, taken from the file's work a batch at a time (a call for each
// point would cost about what the point does) and counted in the document's statistics.
class Meter {
 public:
  Meter(const Ctx& ctx, SurfaceBudget& stats) : ctx_(ctx), stats_(stats) {}

  bool carried(std::size_t points) {
    stats_.points_carried += points;
    return take(points);
  }
  bool tested(std::size_t segments) {
    stats_.segments_tested += segments;
    return take(segments);
  }
  bool meshed(std::uint64_t steps) {
    stats_.mesh_steps += steps;
    return take(steps);
  }
  // `points` points of a surface worked out, `each` steps apiece (a B-spline's), or one.
  bool evaluated(std::uint64_t points, std::uint64_t each) {
    if (points == 0) return true;
    stats_.surface_points_evaluated += points;
    return take(core::times(points, std::max<std::uint64_t>(each, 1)));
  }
  // False once the file's work is spent; a loop may run on for up to a batch before it hears.
  bool take(std::uint64_t steps) {
    pending_ += steps;
    return pending_ < kBatch || flush();
  }
  bool flush() {
    const bool ok = ctx_.take_work(pending_);
    pending_ = 0;
    return ok;
  }

 private:
  static constexpr std::uint64_t kBatch = std::uint64_t{1} << 14;
  const Ctx& ctx_;
  SurfaceBudget& stats_;
  std::uint64_t pending_ = 0;
};

}  // namespace brelo::ifc::curved
