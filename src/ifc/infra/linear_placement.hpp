#pragma once
// Positions at a distance along an alignment: the sample of a sampled horizontal segment
// nearest a distance, and the position, height and plan tangent that a linear placement
// takes from its basis curve. Samples are picked, not interpolated, so a product lands on a
// point of the drawn centreline.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "ifc/decode/vectors.hpp"
#include "ifc/infra/alignment.hpp"
#include "ifc/scene/placement.hpp"

namespace brelo::ifc {

// Two consecutive samples of one segment.
struct SegmentPair {
  Vec2 p;
  Vec2 q;
  // The unit direction from p to q (a zero chord divided by 1e-12 stays zero).
  Vec2 tangent() const { return (q - p) * (1.0 / std::max(length(q - p), 1e-12)); }
};

// The samples (i, i + 1) of a segment of `length` sampled as `samples`, i the sample nearest
// `distance` from the segment's start (clamped to the segment), and never the last.
SegmentPair pair_at(std::span<const Vec2> samples, double length, double distance);
SegmentPair sample_pair(const HorizontalSegment& segment, double distance);

// The position at `distance` along a basis curve and the unit plan tangent there; none when
// the curve is no horizontal layout, no curve of an alignment, nor a gradient or reference
// curve leading to one within eight instances. Heights come from the vertical layout only
// when a gradient or reference curve was passed through.
std::optional<BasisCurveSample> sample_basis_curve_at_distance(AlignmentCache& cache, std::uint32_t curve,
                                                               double distance);

// The sampler of the document's object placements; `cache` must outlive it.
BasisCurveSampler basis_curve_sampler(AlignmentCache& cache);

}  // namespace brelo::ifc
