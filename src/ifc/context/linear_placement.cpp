#include "ifc/context/linear_placement.hpp"

#include <algorithm>
#include <cmath>

#include "core/budget.hpp"

namespace brelo::ifc {

namespace {

// Gradient and reference curves are built on another curve: at most this many instances are
// looked at on the way to a layout, so a chain that loops ends.
constexpr int kMaxCurveChain = 8;

}  // namespace

std::optional<PlanPoint> LayoutTracer::at(double distance) {
  const std::vector<HorizontalSegment>& segments = *segments_;
  if (segments.empty()) return std::nullopt;
  const std::vector<double>& ends = *ends_;
  const std::size_t last = segments.size() - 1;
  // Past the end of the segment before, and within this one's (the last one takes all beyond).
  const bool stays = (index_ == 0 || distance > from_ + 1e-6) && (index_ == last || distance <= ends[index_] + 1e-6);
  if (!stays) {
    // The first segment whose end, summed as the walk from the start sums it, reaches the
    // distance: the ends rise, lengths being positive.
    const auto reached = std::partition_point(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(last),
                                              [&](double end) { return !(distance <= end + 1e-6); });
    index_ = static_cast<std::size_t>(reached - ends.begin());
    from_ = index_ == 0 ? 0.0 : ends[index_ - 1];
    if (segment_) traced_before_ += segment_->points_traced();
    segment_.reset();
  }
  if (!segment_) segment_.emplace(segments[index_], cache_->trace(layout_, index_));
  return segment_->at(distance - from_);
}

std::optional<PlanPoint> point_along_layout(AlignmentCache& cache, std::uint32_t layout, double distance) {
  return LayoutTracer(cache, layout).at(distance);
}

std::optional<BasisCurveSample> sample_basis_curve_at_distance(AlignmentCache& cache, std::uint32_t curve,
                                                               double distance) {
  const EntityTable& table = *cache.ctx().entities;
  bool through_curve = false;
  std::optional<std::uint32_t> layout;
  for (int looked = 1;; ++looked) {
    const auto e = table.find(curve);
    if (!e) return std::nullopt;
    const std::string_view type = table.type_upper(e->type());
    if (type == "IFCGRADIENTCURVE" || type == "IFCSEGMENTEDREFERENCECURVE") {
      if (looked == kMaxCurveChain) return std::nullopt;
      const auto base = Args(*e).opt_reference(2);
      if (!base || !*base) return std::nullopt;
      through_curve = true;
      curve = **base;
      continue;
    }
    layout = cache.horizontal_layout_of(curve);
    if (!layout) return std::nullopt;
    break;
  }

  LayoutTracer tracer(cache, *layout);
  const auto point = tracer.at(distance);
  if (!point) return std::nullopt;
  // The point itself; a transition's table of integration points took its own work once.
  if (!cache.ctx().take_work(core::times(tracer.points_traced(), core::kWorkPerCurvePoint))) return std::nullopt;
  // A plan curve has no heights; a gradient curve takes them from the vertical layout.
  const double z = through_curve ? z_along_pub(cache, *layout, distance) : 0.0;
  return BasisCurveSample{{point->position.x, point->position.y, z}, point->tangent};
}

BasisCurveSampler basis_curve_sampler(AlignmentCache& cache) {
  return [&cache](std::uint32_t curve, double distance) {
    return sample_basis_curve_at_distance(cache, curve, distance);
  };
}

}  // namespace brelo::ifc
