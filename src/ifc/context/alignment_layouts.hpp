#pragma once
// IFC4x3 alignments: the horizontal layout as plan segments (lines, arcs, cubic parabolas and
// transition curves), the vertical layout as heights along the stations, the cant layout as
// rail heights.
//
// Everything stays in the file's length unit and in the plan axes of the file; directions are
// radians as written. A layout's segments come from the IfcRelNests that nest its
// IfcAlignmentSegment members; the layouts of an alignment from the IfcRelNests or
// IfcRelAggregates that decompose it. Nothing here fails: what cannot be read is left out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/context/relations.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

enum class HorizontalSegmentKind {
  Line,
  CircularArc,
  Clothoid,
  Cubic,
  BlossCurve,
  CosineCurve,
  SineCurve,
  HelmertCurve,
  VienneseBend,
};

struct HorizontalSegment {
  Vec2 start;
  // Radians, counter-clockwise from the x axis.
  double start_direction = 0.0;
  // 1 / radius; positive turns left. A radius below 1e-9 in size counts as straight.
  double start_curvature = 0.0;
  double end_curvature = 0.0;
  // Always greater than 0.
  double length = 0.0;
  HorizontalSegmentKind kind = HorizontalSegmentKind::Line;
};

enum class VerticalSegmentKind { ConstantGradient, CircularArc, ParabolicArc, Clothoid };

struct VerticalSegment {
  double start_station = 0.0;
  double length = 0.0;
  double start_height = 0.0;
  double start_gradient = 0.0;
  double end_gradient = 0.0;
  // Read but used by no height rule.
  double radius = 0.0;
  VerticalSegmentKind kind = VerticalSegmentKind::ConstantGradient;
};

struct CantSegment {
  double start_station = 0.0;
  double length = 0.0;
  double start_cant_left = 0.0;
  double end_cant_left = 0.0;
  double start_cant_right = 0.0;
  double end_cant_right = 0.0;
  // Only its blend is used; linear transitions and constant cant are Clothoid.
  HorizontalSegmentKind kind = HorizontalSegmentKind::Clothoid;
};

// The fraction of the change from start to end curvature (or cant) reached at the fraction u
// of a transition's length.
double transition_blend(HorizontalSegmentKind kind, double u);

// The segments nested under `layout`, in relationship order and then list order; design
// parameters are looked for at attributes 8, 7 and 9 of each IfcAlignmentSegment, since
// writers disagree on the position.
std::vector<HorizontalSegment> collect_horizontal_segments(const Ctx& ctx, const Relations& relations,
                                                           std::uint32_t layout);
// The segment as plan points, the first at its start and the last at its end: one point per
// 2 units of length, at least 2 and at most 4096.
std::vector<Vec2> sample_horizontal_segment(const HorizontalSegment& segment);

// A point of a plan curve and the unit direction of travel there.
struct PlanPoint {
  Vec2 position;
  Vec2 tangent;
  bool operator==(const PlanPoint&) const = default;
};
// A point of a transition's integration: where a whole number of its steps leads, and the
// heading there.
struct TracePoint {
  Vec2 position;
  double heading = 0.0;
};

// Whether the segment is a transition curve, integrated in steps rather than in closed form.
bool is_transition(const HorizontalSegment& segment);
// The points of a transition's integration, the start first and then one after each of its
// steps, up to the end of the segment: at most 4096.
std::vector<TracePoint> trace_transition(const HorizontalSegment& segment);

// Points of one segment at arc lengths from its start, clamped to the segment, on the curve the
// samples are taken from: lines, arcs and cubic parabolas in closed form, transition curves
// integrated in the same steps as their samples, so that a sample's own distance gives the
// sample. A transition is read from the table of its integration points, at the last whole
// step before the distance, then one shorter step to the distance itself: each point of the
// table is worked out once, whatever order the distances come in. A tracer given no table
// fills its own as far as it is asked.
class SegmentTracer {
 public:
  explicit SegmentTracer(const HorizontalSegment& segment);
  // With the integration points of a transition as trace_transition gives them, which must
  // outlive the tracer; for any other segment, or when null, as above.
  SegmentTracer(const HorizontalSegment& segment, const std::vector<TracePoint>* trace);
  PlanPoint at(double distance);
  // Points of the curve worked out so far: each one asked for, and each integration point the
  // tracer filled in itself (none of a table it was given).
  std::size_t points_traced() const { return traced_; }

 private:
  // The integration point after `whole` steps.
  const TracePoint& after_steps(std::size_t whole);

  HorizontalSegment segment_;
  // Transition curves: `steps_` steps of `ds_`, and their points, shared or the tracer's own.
  std::size_t steps_ = 0;
  double ds_ = 0.0;
  const std::vector<TracePoint>* shared_ = nullptr;
  std::vector<TracePoint> own_;
  std::size_t traced_ = 0;
};

// The point of the segment at one distance.
PlanPoint evaluate_horizontal_segment(const HorizontalSegment& segment, double distance);

// The first instance of type `type` (upper case) that the decompositions of `alignment` list,
// relationships in ascending number and members in list order.
std::optional<std::uint32_t> find_layout(const EntityTable& table, const Relations& relations, std::uint32_t alignment,
                                         std::string_view type);
// The vertical layout of an alignment.
std::optional<std::uint32_t> find_vertical_alignment(const EntityTable& table, const Relations& relations,
                                                     std::uint32_t alignment);
// Sorted by start station; equal stations keep their order.
std::vector<VerticalSegment> collect_vertical_segments(const EntityTable& table, const Relations& relations,
                                                       std::uint32_t layout);
std::vector<CantSegment> collect_cant_segments(const EntityTable& table, const Relations& relations,
                                               std::uint32_t layout);
// Vertical or cant segments in collection order, with the furthest end station reached by each
// segment or any before it. When the stations rise and all is finite, as collected layouts
// are, that reach never falls either, so the first segment holding a station is found by two
// binary searches: a layout of n segments asked at n stations costs n log n, not n². Anything
// else (hand-made lists out of order, infinities, NaN) is scanned, with the same answer.
template <class Segment>
class StationIndex {
 public:
  StationIndex() = default;
  explicit StationIndex(std::vector<Segment> segments);
  std::span<const Segment> segments() const { return segments_; }
  // The first segment whose stations, widened by 1e-6 at both ends, hold `station`; none
  // when no segment does.
  const Segment* holding(double station) const;

 private:
  std::vector<Segment> segments_;
  std::vector<double> reach_;
  bool searchable_ = true;
};
using VerticalProfile = StationIndex<VerticalSegment>;
using CantProfile = StationIndex<CantSegment>;

// The height at `station`: the first segment that holds it (the earlier one at a shared
// boundary); before the first segment its start height, after the last (or in a gap) the
// last one's end height; 0 without segments.
double z_at_station(const VerticalProfile& profile, double station);
// One look-up in a list not indexed yet; many go through a VerticalProfile.
double z_at_station(std::span<const VerticalSegment> segments, double station);
// The left and right cant at a station; the profile holds one segment at least.
std::pair<double, double> cant_at(const CantProfile& profile, double station);
std::pair<double, double> cant_at(std::span<const CantSegment> segments, double station);

// What one document's alignments are made of, read once per layout: a document with a
// thousand referents along one alignment collects and samples its segments once.
class AlignmentCache {
 public:
  // `relations` must outlive the cache and be built before its first use.
  AlignmentCache(const Ctx& ctx, const Relations& relations) : ctx_(ctx), relations_(&relations) {}
  AlignmentCache(const AlignmentCache&) = delete;
  AlignmentCache& operator=(const AlignmentCache&) = delete;

  const Ctx& ctx() const { return ctx_; }

  std::optional<std::uint32_t> layout_of(std::uint32_t alignment, std::string_view type) const {
    return find_layout(*ctx_.entities, *relations_, alignment, type);
  }

  const std::vector<HorizontalSegment>& horizontal_segments(std::uint32_t layout);
  // The samples of segment `index` of `layout` (index below the segment count).
  const std::vector<Vec2>& samples(std::uint32_t layout, std::size_t index);
  // The integration points of segment `index` of `layout` when it is a transition, traced on
  // first use and kept for the document; null for any other segment, or once the file is
  // being refused. The table's points are taken as point bytes and curve work.
  const std::vector<TracePoint>* trace(std::uint32_t layout, std::size_t index);
  // Integration points traced into those tables so far: each transition's once per document.
  std::size_t points_traced() const { return points_traced_; }
  // The distance from the start of `layout` to the end of each of its segments, summed in
  // segment order.
  const std::vector<double>& segment_ends(std::uint32_t layout);
  // The vertical segments of the alignment that owns the horizontal layout; empty without.
  const VerticalProfile& owner_vertical_segments(std::uint32_t horizontal);
  // The segments nested under a vertical or a cant layout, indexed by station: however many
  // alignments nest the layout, and however many solids follow it, it is read once.
  const VerticalProfile& vertical_profile(std::uint32_t layout);
  const CantProfile& cant_profile(std::uint32_t layout);
  // The stations from the start of `layout` where it is sampled: every sample of its first
  // segment and every one but the first of each later segment, in segment order, summed as
  // segment_ends sums them. Built once, with every segment's samples.
  const std::vector<double>& sample_stations(std::uint32_t layout);
  // Whether those stations never fall and none is NaN, as for any layout of finite lengths
  // (a sum past the largest number is +inf, after every other): then a stretch of them is
  // found by binary search, not by a scan of them all for each sweep along the layout.
  bool sample_stations_ordered(std::uint32_t layout);
  // The work done per layout so far: segments read from the file (of all three kinds) and
  // sample stations listed. Each is done once per layout, however many products use it.
  std::size_t layout_reads() const { return layout_reads_; }

  // The horizontal layout an alignment curve stands for: the layout itself, or a curve of an
  // alignment's representation (the plan curve, or a gradient or reference curve built on it)
  // mapped to that alignment's horizontal layout; none for any other instance.
  std::optional<std::uint32_t> horizontal_layout_of(std::uint32_t curve);

 private:
  struct Layout {
    std::vector<HorizontalSegment> segments;
    std::vector<double> ends;
    // Filled on first use; a sampled segment has at least two points.
    std::vector<std::vector<Vec2>> samples;
    // trace(), filled on first use; a trace has 64 points at least.
    std::vector<std::vector<TracePoint>> traces;
    // sample_stations, filled on first use.
    std::optional<std::vector<double>> stations;
    bool stations_ordered = false;
  };
  Layout& layout(std::uint32_t id);
  void index_representation_curves();

  Ctx ctx_;
  const Relations* relations_;
  std::unordered_map<std::uint32_t, Layout, support::KeyedHash> layouts_;
  std::unordered_map<std::uint32_t, const VerticalProfile*, support::KeyedHash> owner_vertical_;
  std::unordered_map<std::uint32_t, VerticalProfile, support::KeyedHash> verticals_;
  std::unordered_map<std::uint32_t, CantProfile, support::KeyedHash> cants_;
  std::size_t layout_reads_ = 0;
  std::size_t points_traced_ = 0;
  std::optional<std::unordered_map<std::uint32_t, std::uint32_t, support::KeyedHash>> curve_layouts_;
};

// Height along a horizontal layout: the owning alignment's vertical layout at `station`
// (counted from the layout's first segment), or 0.
double z_along_pub(AlignmentCache& cache, std::uint32_t horizontal, double station);

}  // namespace brelo::ifc
