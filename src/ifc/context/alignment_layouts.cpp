#include "ifc/context/alignment_layouts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ifc/decode/points.hpp"
#include "support/ascii.hpp"
#include "support/memory.hpp"

namespace brelo::ifc {

namespace {

using support::ascii_iequals;

constexpr std::size_t kMinSamples = 2;
constexpr std::size_t kMaxSamples = 4096;
// A radius smaller than this is no radius: the segment is straight there.
constexpr double kMinRadius = 1e-9;
// Station tolerance when deciding which segment holds a station.
constexpr double kStationSlack = 1e-6;

// The unsigned value of v, 0 below zero (and for NaN), the largest value beyond the range.
std::size_t saturate(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

double real_or(const Args& args, std::size_t i, double fallback) {
  const auto v = args.opt_real(i);
  return v && *v ? **v : fallback;
}

double curvature(double radius) { return std::fabs(radius) >= kMinRadius ? 1.0 / radius : 0.0; }

HorizontalSegmentKind horizontal_kind(std::string_view text) {
  static constexpr std::pair<std::string_view, HorizontalSegmentKind> kKinds[] = {
      {"CIRCULARARC", HorizontalSegmentKind::CircularArc},   {"CLOTHOID", HorizontalSegmentKind::Clothoid},
      {"CUBIC", HorizontalSegmentKind::Cubic},               {"BLOSSCURVE", HorizontalSegmentKind::BlossCurve},
      {"COSINECURVE", HorizontalSegmentKind::CosineCurve},   {"SINECURVE", HorizontalSegmentKind::SineCurve},
      {"HELMERTCURVE", HorizontalSegmentKind::HelmertCurve}, {"VIENNESEBEND", HorizontalSegmentKind::VienneseBend},
  };
  for (const auto& [name, kind] : kKinds) {
    if (ascii_iequals(text, name)) return kind;
  }
  return HorizontalSegmentKind::Line;
}

VerticalSegmentKind vertical_kind(std::string_view text) {
  if (ascii_iequals(text, "CIRCULARARC")) return VerticalSegmentKind::CircularArc;
  if (ascii_iequals(text, "PARABOLICARC")) return VerticalSegmentKind::ParabolicArc;
  if (ascii_iequals(text, "CLOTHOID")) return VerticalSegmentKind::Clothoid;
  return VerticalSegmentKind::ConstantGradient;
}

// Cant transitions share the horizontal blends; every other cant type changes linearly.
HorizontalSegmentKind cant_kind(std::string_view text) {
  const HorizontalSegmentKind kind = horizontal_kind(text);
  switch (kind) {
    case HorizontalSegmentKind::BlossCurve:
    case HorizontalSegmentKind::CosineCurve:
    case HorizontalSegmentKind::SineCurve:
    case HorizontalSegmentKind::HelmertCurve:
    case HorizontalSegmentKind::VienneseBend:
      return kind;
    default:
      return HorizontalSegmentKind::Clothoid;
  }
}

// The enumeration at `i` when the entity has that attribute and it is one.
std::optional<std::string_view> enum_at(const Args& args, std::size_t i) {
  if (i >= args.size()) return std::nullopt;
  const auto v = args.opt_enum(i);
  return v ? *v : std::nullopt;
}

// Design parameters of one IfcAlignmentSegment: writers put them at attribute 7 (where the
// schema has them) or at 8 or 9, so the first of 8, 7 and 9 that names an instance of the
// wanted type is taken.
std::optional<Entity> design_parameters(const EntityTable& table, const Entity& segment, TypeId type) {
  const Args args(segment);
  for (const std::size_t i : {8u, 7u, 9u}) {
    if (i >= args.size()) continue;
    const auto ref = args.opt_reference(i);
    if (!ref || !*ref) continue;
    const auto e = table.find(**ref);
    if (e && e->type() == type) return e;
  }
  return std::nullopt;
}

// Calls `visit` with the design parameters of type `params` of every segment nested under
// `layout`, relationships in ascending number and members in list order.
template <class Visit>
void for_each_nested_segment(const EntityTable& table, const Relations& relations, std::uint32_t layout,
                             std::string_view params, Visit&& visit) {
  const TypeId nests = table.type_id("IFCRELNESTS");
  const TypeId segment_type = table.type_id("IFCALIGNMENTSEGMENT");
  const TypeId params_type = table.type_id(params);
  if (nests == kNoType || segment_type == kNoType || params_type == kNoType) return;
  for (const std::uint32_t rel : relations.decomposes[layout]) {
    const auto r = table.find(rel);
    if (!r || r->type() != nests) continue;
    const auto related = Args(*r).opt_list_reference(5);
    if (!related || !*related) continue;
    for (const std::uint32_t id : **related) {
      const auto segment = table.find(id);
      if (!segment || segment->type() != segment_type) continue;
      if (const auto p = design_parameters(table, *segment, params_type)) visit(*p);
    }
  }
}

std::optional<HorizontalSegment> read_horizontal_segment(const Ctx& ctx, const Entity& e) {
  const Args args(e);
  const auto start_ref = args.require_reference(2);
  if (!start_ref) return std::nullopt;
  const auto start = decode_cartesian_point(ctx, *start_ref);
  if (!start) return std::nullopt;
  const auto length = args.opt_real(6);
  // A length read as infinity is refused like a zero one: no point of the segment could be placed.
  if (!length || !*length || !(**length > 0.0) || !std::isfinite(**length)) return std::nullopt;
  HorizontalSegment s;
  s.start = {start->x, start->y};
  s.start_direction = real_or(args, 3, 0.0);
  s.start_curvature = curvature(real_or(args, 4, 0.0));
  s.end_curvature = curvature(real_or(args, 5, 0.0));
  s.length = **length;
  if (args.size() > 8) {
    if (const auto kind = enum_at(args, 8)) s.kind = horizontal_kind(*kind);
  }
  return s;
}

std::optional<VerticalSegment> read_vertical_segment(const Entity& e) {
  const Args args(e);
  const auto station = args.require_real(2);
  const auto length = args.require_real(3);
  const auto height = args.require_real(4);
  if (!station || !length || !height) return std::nullopt;
  VerticalSegment s;
  s.start_station = *station;
  s.length = *length;
  s.start_height = *height;
  s.start_gradient = real_or(args, 5, 0.0);
  s.end_gradient = real_or(args, 6, s.start_gradient);
  s.radius = real_or(args, 7, 0.0);
  if (const auto kind = enum_at(args, 8)) s.kind = vertical_kind(*kind);
  return s;
}

std::optional<CantSegment> read_cant_segment(const Entity& e) {
  const Args args(e);
  const auto station = args.require_real(2);
  const auto length = args.require_real(3);
  if (!station || !length || !(*length > 0.0) || !std::isfinite(*length)) return std::nullopt;
  CantSegment s;
  s.start_station = *station;
  s.length = *length;
  s.start_cant_left = real_or(args, 4, 0.0);
  s.end_cant_left = real_or(args, 5, s.start_cant_left);
  s.start_cant_right = real_or(args, 6, 0.0);
  s.end_cant_right = real_or(args, 7, s.start_cant_right);
  // Some writers put the type one position further on.
  auto kind = enum_at(args, 9);
  if (!kind) kind = enum_at(args, 8);
  s.kind = kind ? cant_kind(*kind) : HorizontalSegmentKind::Clothoid;
  return s;
}

template <class Segment>
void sort_by_station(std::vector<Segment>& segments) {
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Segment& a, const Segment& b) { return a.start_station < b.start_station; });
}

template <class Segment>
bool holds(const Segment& s, double station) {
  return s.start_station - kStationSlack <= station && station <= s.start_station + s.length + kStationSlack;
}

double height_in(const VerticalSegment& s, double station) {
  const double d = station - s.start_station;
  const double g0 = s.start_gradient;
  const double g1 = s.end_gradient;
  const double z0 = s.start_height;
  const double floored = std::max(s.length, 1e-9);
  switch (s.kind) {
    case VerticalSegmentKind::ConstantGradient:
      return z0 + d * g0;
    case VerticalSegmentKind::ParabolicArc:
      return z0 + d * g0 + (g1 - g0) * d * d / (2.0 * floored);
    case VerticalSegmentKind::Clothoid: {
      const double t = std::clamp(d / floored, 0.0, 1.0);
      return z0 + d * (g0 + (g1 - g0) * t / 2.0);
    }
    case VerticalSegmentKind::CircularArc: {
      const double a0 = std::atan(g0);
      const double s0 = std::sin(a0);
      const double s1 = std::sin(std::atan(g1));
      if (std::fabs(s1 - s0) < 1e-9) return z0 + d * g0;
      const double r = s.length / (s1 - s0);
      const double v = std::min(std::max(s0 + d / r, -1.0), 1.0);
      return z0 + r * (std::cos(a0) - std::cos(std::asin(v)));
    }
  }
  return z0;
}

std::size_t sample_count(double length) {
  return std::clamp(saturate(std::ceil(0.5 * length)), kMinSamples, kMaxSamples);
}

// Transition curves are integrated in about four steps per sample.
std::size_t integration_steps(std::size_t samples) { return std::clamp<std::size_t>(4 * samples, 64, kMaxSamples) - 1; }

// One step of `length` from `from` whose curvature is `curvature` at its middle: the heading
// turns by that curvature over the step, and the point advances along the heading at the
// step's middle, the mean of the headings before and after it. Advancing along the heading
// after the turn instead would lag the curve by half a step times the turn, step after step.
TracePoint advance(const TracePoint& from, double curvature, double length) {
  TracePoint next = from;
  next.heading = from.heading + curvature * length;
  const double middle = 0.5 * (from.heading + next.heading);
  next.position.x += length * std::cos(middle);
  next.position.y += length * std::sin(middle);
  return next;
}

// The integration point one step of `ds` on from `from`, the step being step `j` (from 1) of
// those whose count is 1 / `inv`.
TracePoint step_on(const HorizontalSegment& segment, const TracePoint& from, std::size_t j, double inv, double ds) {
  const double k0 = segment.start_curvature;
  const double k1 = segment.end_curvature;
  const double u = (static_cast<double>(j) - 0.5) * inv;
  return advance(from, transition_blend(segment.kind, u) * (k1 - k0) + k0, ds);
}

bool is_reference_curve(std::string_view type_upper) {
  return type_upper == "IFCGRADIENTCURVE" || type_upper == "IFCSEGMENTEDREFERENCECURVE";
}

}  // namespace

double transition_blend(HorizontalSegmentKind kind, double u) {
  switch (kind) {
    case HorizontalSegmentKind::BlossCurve:
      return 3.0 * u * u - 2.0 * u * u * u;
    case HorizontalSegmentKind::CosineCurve:
      return (1.0 - std::cos(std::numbers::pi * u)) / 2.0;
    case HorizontalSegmentKind::SineCurve:
      return u - std::sin(2.0 * std::numbers::pi * u) / (2.0 * std::numbers::pi);
    case HorizontalSegmentKind::HelmertCurve:
      return u < 0.5 ? 2.0 * u * u : 1.0 - 2.0 * (1.0 - u) * (1.0 - u);
    case HorizontalSegmentKind::VienneseBend:
      return ((6.0 * u - 15.0) * u + 10.0) * u * u * u;
    default:
      return u;
  }
}

std::vector<HorizontalSegment> collect_horizontal_segments(const Ctx& ctx, const Relations& relations,
                                                           std::uint32_t layout) {
  std::vector<HorizontalSegment> out;
  for_each_nested_segment(*ctx.entities, relations, layout, "IFCALIGNMENTHORIZONTALSEGMENT", [&](const Entity& e) {
    if (auto s = read_horizontal_segment(ctx, e)) out.push_back(*s);
  });
  return out;
}

std::vector<Vec2> sample_horizontal_segment(const HorizontalSegment& segment) {
  const double length = segment.length;
  const double theta = segment.start_direction;
  const auto [x0, y0] = segment.start;
  const std::size_t n = sample_count(length);
  const double last = static_cast<double>(n - 1);
  const auto station = [&](std::size_t i) { return (static_cast<double>(i) * length) / last; };

  std::vector<Vec2> points;
  points.reserve(n);
  const auto line = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      const double s = station(i);
      points.push_back({x0 + s * std::cos(theta), y0 + s * std::sin(theta)});
    }
  };

  switch (segment.kind) {
    case HorizontalSegmentKind::Line:
      line();
      break;
    case HorizontalSegmentKind::CircularArc: {
      const double k = segment.start_curvature;
      if (std::fabs(k) < 1e-12) {
        line();
        break;
      }
      const double r = 1.0 / k;
      const double cx = x0 - r * std::sin(theta);
      const double cy = y0 + r * std::cos(theta);
      const double phi0 = std::atan2(y0 - cy, x0 - cx);
      const double sweep = length * k;
      for (std::size_t i = 0; i < n; ++i) {
        const double phi = phi0 + (static_cast<double>(i) / last) * sweep;
        points.push_back({cx + std::fabs(r) * std::cos(phi), cy + std::fabs(r) * std::sin(phi)});
      }
      break;
    }
    case HorizontalSegmentKind::Cubic: {
      const double k = segment.end_curvature;
      if (std::fabs(k) < 1e-12) {
        line();
        break;
      }
      // y = x³ / (6·R·L) in the segment's own frame, the abscissa taken as the arc length.
      for (std::size_t i = 0; i < n; ++i) {
        const double s = station(i);
        const double q = s * s * s / ((1.0 / k) * 6.0 * length);
        points.push_back({x0 + s * std::cos(theta) - q * std::sin(theta), y0 + s * std::sin(theta) + q * std::cos(theta)});
      }
      break;
    }
    default: {
      // Transition curves have no closed form here: their curvature is integrated in small
      // steps, each step advancing along the heading at its middle.
      const std::size_t steps = integration_steps(n);
      const double inv = 1.0 / static_cast<double>(steps);
      const double ds = length * inv;
      TracePoint at{segment.start, theta};
      points.push_back(at.position);
      std::size_t next = 1;
      for (std::size_t j = 1; j <= steps && next < n; ++j) {
        at = step_on(segment, at, j, inv, ds);
        // Output point i is integration point ⌊i·M / (N − 1)⌋.
        while (next < n && (next * steps) / (n - 1) == j) {
          points.push_back(at.position);
          ++next;
        }
      }
      break;
    }
  }
  return points;
}

bool is_transition(const HorizontalSegment& segment) {
  switch (segment.kind) {
    case HorizontalSegmentKind::Line:
    case HorizontalSegmentKind::CircularArc:
    case HorizontalSegmentKind::Cubic:
      return false;
    default:
      return true;
  }
}

std::vector<TracePoint> trace_transition(const HorizontalSegment& segment) {
  std::vector<TracePoint> trace;
  if (!is_transition(segment)) return trace;
  // The steps of the samples, so that a sample is an integration point.
  const std::size_t steps = integration_steps(sample_count(segment.length));
  const double inv = 1.0 / static_cast<double>(steps);
  const double ds = segment.length * inv;
  trace.reserve(steps + 1);
  trace.push_back({segment.start, segment.start_direction});
  for (std::size_t j = 1; j <= steps; ++j) trace.push_back(step_on(segment, trace.back(), j, inv, ds));
  return trace;
}

SegmentTracer::SegmentTracer(const HorizontalSegment& segment) : SegmentTracer(segment, nullptr) {}

SegmentTracer::SegmentTracer(const HorizontalSegment& segment, const std::vector<TracePoint>* trace)
    : segment_(segment) {
  steps_ = integration_steps(sample_count(segment.length));
  ds_ = segment.length * (1.0 / static_cast<double>(steps_));
  // A table of another length belongs to another segment: the tracer then traces its own.
  if (trace != nullptr && trace->size() == steps_ + 1) shared_ = trace;
}

const TracePoint& SegmentTracer::after_steps(std::size_t whole) {
  if (shared_ != nullptr) return (*shared_)[whole];
  if (own_.empty()) own_.push_back({segment_.start, segment_.start_direction});
  const double inv = 1.0 / static_cast<double>(steps_);
  while (own_.size() <= whole) {
    own_.push_back(step_on(segment_, own_.back(), own_.size(), inv, ds_));
    ++traced_;
  }
  return own_[whole];
}

PlanPoint SegmentTracer::at(double distance) {
  ++traced_;
  const double length = segment_.length;
  const double theta = segment_.start_direction;
  const auto [x0, y0] = segment_.start;
  // A NaN distance stands at the start.
  const double s = distance > 0.0 ? std::min(distance, length) : 0.0;
  const auto line = [&] {
    const Vec2 along{std::cos(theta), std::sin(theta)};
    return PlanPoint{{x0 + s * along.x, y0 + s * along.y}, along};
  };

  switch (segment_.kind) {
    case HorizontalSegmentKind::Line:
      return line();
    case HorizontalSegmentKind::CircularArc: {
      const double k = segment_.start_curvature;
      if (std::fabs(k) < 1e-12) return line();
      const double r = 1.0 / k;
      const double cx = x0 - r * std::sin(theta);
      const double cy = y0 + r * std::cos(theta);
      const double phi = std::atan2(y0 - cy, x0 - cx) + (s / length) * (length * k);
      // Counter-clockwise about a centre on the left, clockwise about one on the right.
      const double turn = k > 0.0 ? 1.0 : -1.0;
      return PlanPoint{{cx + std::fabs(r) * std::cos(phi), cy + std::fabs(r) * std::sin(phi)},
                       {-turn * std::sin(phi), turn * std::cos(phi)}};
    }
    case HorizontalSegmentKind::Cubic: {
      const double k = segment_.end_curvature;
      if (std::fabs(k) < 1e-12) return line();
      const double q = s * s * s / ((1.0 / k) * 6.0 * length);
      const double slope = 3.0 * s * s / ((1.0 / k) * 6.0 * length);
      const Vec2 d = Vec2{std::cos(theta) - slope * std::sin(theta), std::sin(theta) + slope * std::cos(theta)} *
                     (1.0 / std::hypot(1.0, slope));
      return PlanPoint{{x0 + s * std::cos(theta) - q * std::sin(theta), y0 + s * std::sin(theta) + q * std::cos(theta)},
                       d};
    }
    default: {
      // The integration point of the last whole step before the distance, then what is left of
      // it as one shorter step turned by the curvature at its middle.
      const double k0 = segment_.start_curvature;
      const double k1 = segment_.end_curvature;
      const std::size_t whole = std::min(saturate(s / ds_), steps_);
      TracePoint reached = after_steps(whole);
      const double rest = s - static_cast<double>(whole) * ds_;
      if (whole < steps_ && rest > 0.0) {
        const double u = (static_cast<double>(whole) + 0.5 * rest / ds_) * (1.0 / static_cast<double>(steps_));
        reached = advance(reached, transition_blend(segment_.kind, u) * (k1 - k0) + k0, rest);
      }
      return PlanPoint{reached.position, {std::cos(reached.heading), std::sin(reached.heading)}};
    }
  }
}

PlanPoint evaluate_horizontal_segment(const HorizontalSegment& segment, double distance) {
  return SegmentTracer(segment).at(distance);
}

std::optional<std::uint32_t> find_layout(const EntityTable& table, const Relations& relations, std::uint32_t alignment,
                                         std::string_view type) {
  const TypeId wanted = table.type_id(type);
  if (wanted == kNoType) return std::nullopt;
  for (const std::uint32_t rel : relations.decomposes[alignment]) {
    const auto related = Args(*table.find(rel)).opt_list_reference(5);
    if (!related || !*related) continue;
    for (const std::uint32_t id : **related) {
      const auto e = table.find(id);
      if (e && e->type() == wanted) return id;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> find_vertical_alignment(const EntityTable& table, const Relations& relations,
                                                     std::uint32_t alignment) {
  return find_layout(table, relations, alignment, "IFCALIGNMENTVERTICAL");
}

std::vector<VerticalSegment> collect_vertical_segments(const EntityTable& table, const Relations& relations,
                                                       std::uint32_t layout) {
  std::vector<VerticalSegment> out;
  for_each_nested_segment(table, relations, layout, "IFCALIGNMENTVERTICALSEGMENT", [&](const Entity& e) {
    if (auto s = read_vertical_segment(e)) out.push_back(*s);
  });
  sort_by_station(out);
  return out;
}

std::vector<CantSegment> collect_cant_segments(const EntityTable& table, const Relations& relations,
                                               std::uint32_t layout) {
  std::vector<CantSegment> out;
  for_each_nested_segment(table, relations, layout, "IFCALIGNMENTCANTSEGMENT", [&](const Entity& e) {
    if (auto s = read_cant_segment(e)) out.push_back(*s);
  });
  sort_by_station(out);
  return out;
}

template <class Segment>
StationIndex<Segment>::StationIndex(std::vector<Segment> segments) : segments_(std::move(segments)) {
  reach_.reserve(segments_.size());
  double reach = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& s = segments_[i];
    const double end = s.start_station + s.length;
    if (!std::isfinite(s.start_station) || !std::isfinite(end) || (i > 0 && !(s.start_station >= segments_[i - 1].start_station))) {
      searchable_ = false;
      reach_.clear();
      return;
    }
    reach = std::max(reach, end);
    reach_.push_back(reach);
  }
}

template <class Segment>
const Segment* StationIndex<Segment>::holding(double station) const {
  if (!searchable_) {
    for (const Segment& s : segments_) {
      if (holds(s, station)) return &s;
    }
    return nullptr;
  }
  // Segments that start early enough form a prefix, since starts rise; of those, the first
  // whose reach gets to the station ends there itself (an earlier segment would have got
  // there first), and none before it does.
  const auto starts = std::ranges::partition_point(
      segments_, [&](const Segment& s) { return s.start_station - kStationSlack <= station; });
  const auto count = static_cast<std::size_t>(starts - segments_.begin());
  const auto short_of = std::partition_point(reach_.begin(), reach_.begin() + static_cast<std::ptrdiff_t>(count),
                                             [&](double reach) { return !(station <= reach + kStationSlack); });
  const auto i = static_cast<std::size_t>(short_of - reach_.begin());
  return i < count ? &segments_[i] : nullptr;
}

template class StationIndex<VerticalSegment>;
template class StationIndex<CantSegment>;

double z_at_station(const VerticalProfile& profile, double station) {
  const std::span<const VerticalSegment> segments = profile.segments();
  if (segments.empty()) return 0.0;
  if (const VerticalSegment* s = profile.holding(station)) return height_in(*s, station);
  if (station < segments.front().start_station) return segments.front().start_height;
  // Past the end, or in a gap: the end height of the last segment by the parabola rule.
  const VerticalSegment& s = segments.back();
  return s.start_height + s.length * s.start_gradient + (s.end_gradient - s.start_gradient) * s.length / 2.0;
}

double z_at_station(std::span<const VerticalSegment> segments, double station) {
  return z_at_station(VerticalProfile({segments.begin(), segments.end()}), station);
}

std::pair<double, double> cant_at(const CantProfile& profile, double station) {
  const std::span<const CantSegment> segments = profile.segments();
  if (const CantSegment* s = profile.holding(station)) {
    const double u = std::clamp((station - s->start_station) / std::max(s->length, 1e-9), 0.0, 1.0);
    const double f = transition_blend(s->kind, u);
    return {s->start_cant_left + f * (s->end_cant_left - s->start_cant_left),
            s->start_cant_right + f * (s->end_cant_right - s->start_cant_right)};
  }
  if (station < segments.front().start_station) return {segments.front().start_cant_left, segments.front().start_cant_right};
  return {segments.back().end_cant_left, segments.back().end_cant_right};
}

std::pair<double, double> cant_at(std::span<const CantSegment> segments, double station) {
  return cant_at(CantProfile({segments.begin(), segments.end()}), station);
}

AlignmentCache::Layout& AlignmentCache::layout(std::uint32_t id) {
  auto [it, added] = layouts_.try_emplace(id);
  if (added) {
    ++layout_reads_;
    it->second.segments = collect_horizontal_segments(ctx_, *relations_, id);
    it->second.ends.reserve(it->second.segments.size());
    double along = 0.0;
    for (const HorizontalSegment& s : it->second.segments) {
      along += s.length;
      it->second.ends.push_back(along);
    }
    it->second.samples.resize(it->second.segments.size());
    it->second.traces.resize(it->second.segments.size());
  }
  return it->second;
}

const std::vector<HorizontalSegment>& AlignmentCache::horizontal_segments(std::uint32_t layout_id) {
  return layout(layout_id).segments;
}

const std::vector<Vec2>& AlignmentCache::samples(std::uint32_t layout_id, std::size_t index) {
  Layout& l = layout(layout_id);
  std::vector<Vec2>& points = l.samples[index];
  if (!points.empty()) return points;
  const HorizontalSegment& segment = l.segments[index];
  // Samples are kept for the whole read, so they are taken like any point list. A file being
  // refused gets the segment's start twice: every caller carries on at once with two points.
  if (ctx_.take_bytes(core::times(sample_count(segment.length), core::kPointBytes))) {
    points = sample_horizontal_segment(segment);
  } else {
    points = {segment.start, segment.start};
  }
  return points;
}

const std::vector<TracePoint>* AlignmentCache::trace(std::uint32_t layout_id, std::size_t index) {
  Layout& l = layout(layout_id);
  const HorizontalSegment& segment = l.segments[index];
  if (!is_transition(segment)) return nullptr;
  std::vector<TracePoint>& points = l.traces[index];
  if (points.empty()) {
    // Kept for the whole read like the samples, and each point worked out like a sample.
    const std::size_t steps = integration_steps(sample_count(segment.length));
    if (!ctx_.take_bytes(core::times(steps + 1, core::kPointBytes)) ||
        !ctx_.take_work(core::times(steps, core::kWorkPerCurvePoint))) {
      return nullptr;
    }
    points = trace_transition(segment);
    points_traced_ += steps;
  }
  return &points;
}

const std::vector<double>& AlignmentCache::segment_ends(std::uint32_t layout_id) { return layout(layout_id).ends; }

const std::vector<double>& AlignmentCache::sample_stations(std::uint32_t layout_id) {
  Layout& l = layout(layout_id);
  if (l.stations) return *l.stations;
  ++layout_reads_;
  std::vector<double> stations;
  bool ordered = true;
  double from = 0.0;
  for (std::size_t k = 0; k < l.segments.size(); ++k) {
    const std::size_t n = samples(layout_id, k).size();
    const double last = static_cast<double>(n - 1);
    support::reserve_more(stations, n);
    for (std::size_t i = k == 0 ? 0 : 1; i < n; ++i) {
      const double s = from + (static_cast<double>(i) / last) * l.segments[k].length;
      ordered = ordered && !std::isnan(s) && (stations.empty() || s >= stations.back());
      stations.push_back(s);
    }
    from += l.segments[k].length;
  }
  l.stations_ordered = ordered;
  return l.stations.emplace(std::move(stations));
}

bool AlignmentCache::sample_stations_ordered(std::uint32_t layout_id) {
  sample_stations(layout_id);
  return layout(layout_id).stations_ordered;
}

const VerticalProfile& AlignmentCache::vertical_profile(std::uint32_t layout_id) {
  auto [it, added] = verticals_.try_emplace(layout_id);
  if (added) {
    ++layout_reads_;
    it->second = VerticalProfile(collect_vertical_segments(*ctx_.entities, *relations_, layout_id));
  }
  return it->second;
}

const CantProfile& AlignmentCache::cant_profile(std::uint32_t layout_id) {
  auto [it, added] = cants_.try_emplace(layout_id);
  if (added) {
    ++layout_reads_;
    it->second = CantProfile(collect_cant_segments(*ctx_.entities, *relations_, layout_id));
  }
  return it->second;
}

const VerticalProfile& AlignmentCache::owner_vertical_segments(std::uint32_t horizontal) {
  static const VerticalProfile kNone;
  auto [it, added] = owner_vertical_.try_emplace(horizontal, &kNone);
  if (added) {
    // The owner is the relating object of the first decomposition that lists the layout.
    const auto rels = relations_->decomposed_by[horizontal];
    const auto owner = rels.empty() ? std::nullopt : Args(*ctx_.entities->find(rels.front())).opt_reference(4).value_or(std::nullopt);
    if (owner) {
      if (const auto vertical = layout_of(*owner, "IFCALIGNMENTVERTICAL")) it->second = &vertical_profile(*vertical);
    }
  }
  return *it->second;
}

std::optional<std::uint32_t> AlignmentCache::horizontal_layout_of(std::uint32_t curve) {
  const EntityTable& table = *ctx_.entities;
  const auto e = table.find(curve);
  if (!e) return std::nullopt;
  if (table.type_upper(e->type()) == "IFCALIGNMENTHORIZONTAL") return curve;
  if (!curve_layouts_) index_representation_curves();
  const auto it = curve_layouts_->find(curve);
  if (it == curve_layouts_->end()) return std::nullopt;
  return it->second;
}

// Files place products along the curves of an alignment's representation (its plan curve, or
// a gradient curve built on it), given to the alignment or to its layouts, while the geometry
// is read from the layouts' segments: each such curve, and every curve a gradient or
// reference curve is built on, stands for the alignment's horizontal layout. The first
// alignment to show a curve keeps it.
void AlignmentCache::index_representation_curves() {
  const EntityTable& table = *ctx_.entities;
  curve_layouts_.emplace();
  const auto list_at = [&](std::uint32_t id, std::size_t at) -> std::optional<RefList> {
    const auto e = table.find(id);
    if (!e) return std::nullopt;
    const auto list = Args(*e).opt_list_reference(at);
    return list && *list ? *list : std::nullopt;
  };
  for (const std::uint32_t alignment : table.ids_of("IFCALIGNMENT")) {
    const auto horizontal = layout_of(alignment, "IFCALIGNMENTHORIZONTAL");
    if (!horizontal) continue;
    std::vector<std::uint32_t> owners{alignment, *horizontal};
    for (const std::string_view type : {"IFCALIGNMENTVERTICAL", "IFCALIGNMENTCANT"}) {
      if (const auto layout = layout_of(alignment, type)) owners.push_back(*layout);
    }
    for (const std::uint32_t owner : owners) {
      const auto shape = Args(*table.find(owner)).opt_reference(6);
      if (!shape || !*shape) continue;
      const auto representations = list_at(**shape, 2);
      if (!representations) continue;
      for (const std::uint32_t representation : *representations) {
        const auto items = list_at(representation, 3);
        if (!items) continue;
        for (std::uint32_t item : *items) {
          // Along the curves each is built on; bounded like the sampler's walk.
          for (int depth = 0; depth < 8; ++depth) {
            curve_layouts_->try_emplace(item, *horizontal);
            const auto e = table.find(item);
            if (!e || !is_reference_curve(table.type_upper(e->type()))) break;
            const auto base = Args(*e).opt_reference(2);
            if (!base || !*base) break;
            item = **base;
          }
        }
      }
    }
  }
}

double z_along_pub(AlignmentCache& cache, std::uint32_t horizontal, double station) {
  return z_at_station(cache.owner_vertical_segments(horizontal), station);
}

}  // namespace brelo::ifc
