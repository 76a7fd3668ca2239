#pragma once
// Positions at a distance along an alignment: the point of a horizontal layout at a distance
// along it, and the position, height and plan tangent that a linear placement takes from its
// basis curve. Points are evaluated on the segments' own curves, not picked from their samples,
// so a product lands at its station however coarsely the centreline is drawn.
#include <cstdint>
#include <optional>
#include <vector>

#include "ifc/context/alignment_layouts.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/decode/vectors.hpp"

namespace brelo::ifc {

// Points at distances along the segments of a layout, walked end to end in collection order:
// the first segment whose end reaches a distance (within 1e-6) holds it; a distance before the
// start stands at the first segment's start, one beyond the end at the last segment's end.
// A distance the segment reached last does not hold is found by binary search over the
// segments' ends, so a tracer made for one point costs log n, not a walk from the start.
// Transitions are read from the tables of their integration points the cache keeps, so no
// order of distances, and no number of tracers, integrates one twice.
class LayoutTracer {
 public:
  // `cache` must outlive the tracer.
  LayoutTracer(AlignmentCache& cache, std::uint32_t layout)
      : cache_(&cache), layout_(layout), segments_(&cache.horizontal_segments(layout)), ends_(&cache.segment_ends(layout)) {}
  // None when the layout has no segments.
  std::optional<PlanPoint> at(double distance);
  // Points of the layout's curves this tracer worked out (SegmentTracer::points_traced): one
  // for each distance asked, the cache counting and taking the points of its tables.
  std::size_t points_traced() const { return (segment_ ? segment_->points_traced() : 0) + traced_before_; }

 private:
  AlignmentCache* cache_;
  std::uint32_t layout_;
  const std::vector<HorizontalSegment>* segments_;
  const std::vector<double>* ends_;
  // The segment reached, the distance at its start, and its tracer once asked for.
  std::size_t index_ = 0;
  double from_ = 0.0;
  std::optional<SegmentTracer> segment_;
  // Points traced on segments left behind.
  std::size_t traced_before_ = 0;
};

// The point at one distance along the layout.
std::optional<PlanPoint> point_along_layout(AlignmentCache& cache, std::uint32_t layout, double distance);

// The position at `distance` along a basis curve and the unit plan tangent there; none when
// the curve is no horizontal layout, no curve of an alignment, nor a gradient or reference
// curve leading to one within eight instances, or when the file's work is spent. Heights come
// from the vertical layout only when a gradient or reference curve was passed through. The
// points traced on the way count as curve samples of the file's work.
std::optional<BasisCurveSample> sample_basis_curve_at_distance(AlignmentCache& cache, std::uint32_t curve,
                                                               double distance);

// The sampler of the document's object placements; `cache` must outlive it.
BasisCurveSampler basis_curve_sampler(AlignmentCache& cache);

}  // namespace brelo::ifc
