#include "ifc/infra/linear_placement.hpp"

#include <algorithm>
#include <cmath>

namespace brelo::ifc {

namespace {

// Gradient and reference curves are built on another curve: at most this many instances are
// looked at on the way to a layout, so a chain that loops ends.
constexpr int kMaxCurveChain = 8;

}  // namespace

SegmentPair pair_at(std::span<const Vec2> samples, double segment_length, double distance) {
  if (samples.size() < 2) {
    const Vec2 start = samples.empty() ? Vec2{} : samples.front();
    return {start, start + Vec2{1.0, 0.0}};
  }
  const std::size_t last = samples.size() - 1;
  const double w = std::clamp(distance / segment_length, 0.0, 1.0);
  // Halves round away from zero. The index lies within [0, last] (a NaN distance picks the
  // first sample), and the pair never starts at the last sample.
  const double nearest = std::round(static_cast<double>(last) * w);
  const std::size_t i = nearest > 0.0 ? std::min(static_cast<std::size_t>(nearest), last - 1) : 0;
  return {samples[i], samples[i + 1]};
}

SegmentPair sample_pair(const HorizontalSegment& segment, double distance) {
  return pair_at(sample_horizontal_segment(segment), segment.length, distance);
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

  const std::vector<HorizontalSegment>& segments = cache.horizontal_segments(*layout);
  if (segments.empty()) return std::nullopt;
  // A plan curve has no heights; a gradient curve takes them from the vertical layout.
  const double z = through_curve ? z_along_pub(cache, *layout, distance) : 0.0;

  double from = 0.0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const double len = segments[k].length;
    if (distance <= from + len + 1e-6) {
      const SegmentPair pair = pair_at(cache.samples(*layout, k), len, std::clamp(distance - from, 0.0, len));
      return BasisCurveSample{{pair.p.x, pair.p.y, z}, pair.tangent()};
    }
    from += len;
  }
  // Beyond the end: the last sample, heading along the last chord.
  const std::vector<Vec2>& points = cache.samples(*layout, segments.size() - 1);
  const SegmentPair last{points[points.size() - 2], points.back()};
  return BasisCurveSample{{last.q.x, last.q.y, z}, last.tangent()};
}

BasisCurveSampler basis_curve_sampler(AlignmentCache& cache) {
  return [&cache](std::uint32_t curve, double distance) {
    return sample_basis_curve_at_distance(cache, curve, distance);
  };
}

}  // namespace brelo::ifc
