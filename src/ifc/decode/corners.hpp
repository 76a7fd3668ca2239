#pragma once
// The corners of a polyline as the curves drawn along it share them: where a mitre gives way to
// a bevel, and when a polyline comes back to its start. Swept solids stand their rings on these
// rules and offset curves their points, so that both turn the same corners alike.
#include <optional>
#include <span>

#include "ifc/decode/vectors.hpp"

namespace brelo::ifc {

// Past this stretch, a turn of about 151°, a mitred corner would reach far out of the solid
// or away from the curve (without end as the turn nears a reversal): such a corner is bevelled
// instead, as drawing programs limit their mitres.
inline constexpr double kMitreLimit = 4.0;

// The cosine of half the turn from the unit chord `in` to the unit chord `out`: a mitre there
// reaches 1 / it times as far as the legs stand apart.
inline double half_turn_cosine(const Vec3& in, const Vec3& out) { return length(in + out) / 2.0; }

// Whether the corner from unit chord `in` to unit chord `out` is bevelled rather than mitred.
inline bool bevelled(const Vec3& in, const Vec3& out) { return half_turn_cosine(in, out) * kMitreLimit < 1.0; }

// The points of a polyline that comes back to its start, without the closing copy: its last
// point lies on its first (to a millionth of its length: rounding, or a gap no one could see,
// not one that was meant) and it has 4 points or more. None for any other polyline, among them
// a polyline that only turns back along itself.
std::optional<std::span<const Vec3>> closed_loop(std::span<const Vec3> points);

}  // namespace brelo::ifc
