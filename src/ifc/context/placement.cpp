#include "ifc/context/placement.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "ifc/decode/curves.hpp"
#include "ifc/decode/flags.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

// v with its component along the unit vector z removed, normalised.
Vec3 orthogonal_unit(Vec3 v, Vec3 z) { return normalise_or_zero(v - z * dot(v, z)); }

bool is_zero(Vec3 v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

struct LocalPlacement {
  std::optional<std::uint32_t> parent;
  Axis2Placement axes;
};

// PlacementRelTo and the decoded RelativePlacement of an IfcLocalPlacement.
Decoded<LocalPlacement> read_local_placement(const Ctx& ctx, const Entity& e) {
  const Args args(e);
  const auto parent = BRELO_TRY(args.opt_reference(0));
  const auto axes = BRELO_TRY(decode_axis2_placement_3d(ctx, BRELO_TRY(args.require_reference(1))));
  return LocalPlacement{parent, axes};
}

// Chains longer than this are checked for repeats through a hash set instead of a scan.
constexpr std::size_t kShortChain = 32;
// Linear and grid placements resolved one inside the frame of another, at most.
constexpr int kMaxNestedDepth = 8;
// Segment pairs tried when crossing two grid axes: a grid axis is a line or a short polyline,
// and two curves of millions of points each would otherwise ask for 10^12 tests.
constexpr std::size_t kMaxAxisSegmentPairs = std::size_t{1} << 22;

double cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// One straight piece of an axis, moved sideways; the first and last are extended beyond their
// open ends, so that axes drawn short of each other still cross.
struct AxisSegment {
  Vec2 from;
  Vec2 along;  // to the other end
  bool open_start = false;
  bool open_end = false;
};

// The pieces of an axis drawn through `points`, each moved `offset` to its left; pieces of
// no length are left out.
std::vector<AxisSegment> offset_segments(const std::vector<Vec2>& points, double offset) {
  std::vector<AxisSegment> out;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec2 along{points[i + 1].x - points[i].x, points[i + 1].y - points[i].y};
    const double length = std::hypot(along.x, along.y);
    if (!(length > 0.0)) continue;
    const Vec2 left{-along.y / length * offset, along.x / length * offset};
    out.push_back({{points[i].x + left.x, points[i].y + left.y}, along});
  }
  if (!out.empty()) {
    out.front().open_start = true;
    out.back().open_end = true;
  }
  return out;
}

// The parameter along `a` where it meets `b`, both within their pieces (or beyond an open
// end); none when they are parallel or miss each other.
std::optional<double> meet(const AxisSegment& a, const AxisSegment& b) {
  const double denominator = cross2(a.along, b.along);
  const double scale = std::hypot(a.along.x, a.along.y) * std::hypot(b.along.x, b.along.y);
  if (!(std::abs(denominator) > 1e-12 * scale)) return std::nullopt;
  const Vec2 gap{b.from.x - a.from.x, b.from.y - a.from.y};
  const double t = cross2(gap, b.along) / denominator;
  const double u = cross2(gap, a.along) / denominator;
  // A crossing at a shared vertex must not fall between two pieces through rounding.
  constexpr double kSlack = 1e-9;
  const auto within = [](double v, const AxisSegment& s) {
    return (s.open_start || v >= -kSlack) && (s.open_end || v <= 1.0 + kSlack);
  };
  if (!within(t, a) || !within(u, b)) return std::nullopt;
  return t;
}

// The crossing of two axes as pieces: a point of the first and its unit tangent there.
struct AxisMeeting {
  Vec2 point;
  Vec2 tangent;
};

AxisMeeting meeting_on(const AxisSegment& a, double t) {
  const double length = std::hypot(a.along.x, a.along.y);
  return {{a.from.x + t * a.along.x, a.from.y + t * a.along.y}, {a.along.x / length, a.along.y / length}};
}

// Below this many pairs every pair is tried; above it, the closed pieces of the second axis
// are indexed so that each piece of the first meets only those near it.
constexpr std::size_t kIndexedPairs = 4096;

// Closed pieces of an axis, each listed in the cells of a uniform grid that its box, widened by
// `margin`, reaches. Two pieces that `meet` have widened boxes that overlap: rounding in `meet`
// moves the point it finds by about 1.1e-3 of the distance between the pieces' starts plus
// 1e-3 of a piece's length at most (its tests reject crossings steeper than 1e-12), and the
// margin is several times that.
class PieceGrid {
 public:
  PieceGrid(const std::vector<AxisSegment>& pieces, double x0, double y0, double x1, double y1, double reach,
            double magnitude)
      : x0_(x0), y0_(y0), reach_(reach), magnitude_(magnitude) {
    const double width = x1 - x0;
    const double height = y1 - y0;
    const double count = static_cast<double>(std::max<std::size_t>(pieces.size(), 1));
    // Square cells, about one per piece.
    double side = width > 0.0 && height > 0.0 ? std::sqrt(width * height / count) : std::max(width, height) / count;
    side = std::max(side, std::max(width, height) / 4096.0);
    cell_ = side > 0.0 ? side : 1.0;
    columns_ = cells_along(width);
    rows_ = cells_along(height);
    std::vector<std::uint32_t> counts(columns_ * rows_ + 1, 0);
    const auto each_cell = [&](const AxisSegment& s, auto&& visit) {
      const auto [c0, r0, c1, r1] = cell_range(s);
      for (std::size_t r = r0; r <= r1; ++r) {
        for (std::size_t c = c0; c <= c1; ++c) visit(r * columns_ + c);
      }
    };
    for (std::size_t j = 1; j + 1 < pieces.size(); ++j) each_cell(pieces[j], [&](std::size_t cell) { ++counts[cell + 1]; });
    for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
    starts_ = counts;
    members_.resize(counts.back());
    for (std::size_t j = 1; j + 1 < pieces.size(); ++j) {
      each_cell(pieces[j], [&](std::size_t cell) { members_[counts[cell]++] = static_cast<std::uint32_t>(j); });
    }
  }

  // The closed pieces whose widened boxes reach that of `a`, in ascending order, into `out`.
  void near(const AxisSegment& a, std::vector<std::uint32_t>& out) const {
    const auto [c0, r0, c1, r1] = cell_range(a);
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) {
        const std::size_t cell = r * columns_ + c;
        out.insert(out.end(), members_.begin() + starts_[cell], members_.begin() + starts_[cell + 1]);
      }
    }
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  std::size_t cells_along(double extent) const {
    return std::clamp<std::size_t>(static_cast<std::size_t>(extent / cell_) + 1, 1, 4097);
  }
  std::size_t cell_of(double v, double origin, std::size_t count) const {
    const double k = std::floor((v - origin) / cell_);
    if (!(k > 0.0)) return 0;
    return std::min(count - 1, static_cast<std::size_t>(std::min(k, 1e9)));
  }
  std::array<std::size_t, 4> cell_range(const AxisSegment& s) const {
    const double margin = 4e-3 * (reach_ + std::hypot(s.along.x, s.along.y)) + 1e-12 * magnitude_;
    const double ex = s.from.x + s.along.x;
    const double ey = s.from.y + s.along.y;
    return {cell_of(std::min(s.from.x, ex) - margin, x0_, columns_), cell_of(std::min(s.from.y, ey) - margin, y0_, rows_),
            cell_of(std::max(s.from.x, ex) + margin, x0_, columns_), cell_of(std::max(s.from.y, ey) + margin, y0_, rows_)};
  }

  double x0_, y0_, reach_, magnitude_;
  double cell_ = 1.0;
  std::size_t columns_ = 1, rows_ = 1;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> members_;
};

// The first pair, in the order of the first axis's pieces and then the second's, that meets.
std::optional<AxisMeeting> first_meeting(const std::vector<AxisSegment>& first, const std::vector<AxisSegment>& second) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto* pieces : {&first, &second}) {
    for (const AxisSegment& s : *pieces) {
      for (const Vec2 p : {s.from, Vec2{s.from.x + s.along.x, s.from.y + s.along.y}}) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
    }
  }
  const double reach = std::hypot(x1 - x0, y1 - y0);
  const double magnitude = std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)});
  const bool indexed = first.size() * second.size() > kIndexedPairs && std::isfinite(reach) && std::isfinite(magnitude);
  if (!indexed) {
    for (const AxisSegment& a : first) {
      for (const AxisSegment& b : second) {
        if (const auto t = meet(a, b)) return meeting_on(a, *t);
      }
    }
    return std::nullopt;
  }
  // The end pieces run on without bound: an open piece of the first axis tries every piece,
  // and every piece tries the open ones of the second.
  const PieceGrid grid(second, x0, y0, x1, y1, reach, magnitude);
  std::vector<std::uint32_t> candidates;
  const auto last = static_cast<std::uint32_t>(second.size() - 1);
  for (std::size_t i = 0; i < first.size(); ++i) {
    const AxisSegment& a = first[i];
    if (a.open_start || a.open_end) {
      for (const AxisSegment& b : second) {
        if (const auto t = meet(a, b)) return meeting_on(a, *t);
      }
      continue;
    }
    candidates.clear();
    candidates.push_back(0);
    grid.near(a, candidates);
    if (last > 0) candidates.push_back(last);
    for (const std::uint32_t j : candidates) {
      if (const auto t = meet(a, second[j])) return meeting_on(a, *t);
    }
  }
  return std::nullopt;
}

}  // namespace

Matrix4 placement_to_matrix(const Axis2Placement& placement) {
  Vec3 z = normalise_or_zero(placement.axis);
  if (is_zero(z)) z = {0.0, 0.0, 1.0};
  Vec3 x = orthogonal_unit(placement.ref_direction, z);
  if (is_zero(x)) {
    // RefDirection zero, along the axis or not a number: any direction across the axis will do.
    const Vec3 h = std::abs(z.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    x = orthogonal_unit(h, z);
  }
  const Vec3 y = cross(z, x);
  const Vec3 l = placement.location;
  return Matrix4{x.x, y.x, z.x, l.x,  //
                 x.y, y.y, z.y, l.y,  //
                 x.z, y.z, z.z, l.z,  //
                 0.0, 0.0, 0.0, 1.0};
}

core::Matrix4 node_matrix(const core::Matrix4& m) {
  return {m[5], m[4], m[6], m[7], m[1], m[0], m[2], m[3], m[9], m[8], m[10], m[11], m[13], m[12], m[14], m[15]};
}

PlacementResolver::PlacementResolver(const Ctx& ctx, BasisCurveSampler sampler)
    : ctx_(ctx),
      sampler_(std::move(sampler)),
      local_type_(ctx.entities->type_id("IFCLOCALPLACEMENT")),
      linear_type_(ctx.entities->type_id("IFCLINEARPLACEMENT")),
      grid_type_(ctx.entities->type_id("IFCGRIDPLACEMENT")) {}

Matrix4 PlacementResolver::resolve_product_placement(std::uint32_t placement) {
  if (const auto e = ctx_.entities->find(placement); e && e->type() == linear_type_) {
    if (const auto m = linear_placement(*e)) return *m;
  } else if (e && e->type() == grid_type_) {
    return grid_placement(*e).value_or(core::kIdentity4);
  }
  return local_chain(placement);
}

// Positions along a curve are given in the coordinates the curve is defined in, which is what
// PlacementRelTo names: the local placement of the alignment, in the files that write it. A
// linear PlacementRelTo is a station on a curve, not the frame of one: its own frame is taken.
Matrix4 PlacementResolver::linear_frame(const Entity& placement) {
  const EntityTable& table = *ctx_.entities;
  auto parent = Args(placement).opt_reference(0).value_or(std::nullopt);
  for (int step = 0; parent && step < kMaxNestedDepth; ++step) {
    const auto e = table.find(*parent);
    if (!e) return core::kIdentity4;
    if (e->type() != linear_type_) {
      // A walk that is still open there entered a cycle at it, and this placement leads back
      // to it: it stands on nothing.
      if (open_outside(*parent)) return core::kIdentity4;
      if (nested_depth_ >= kMaxNestedDepth) {
        ++cut_short_;
        return core::kIdentity4;
      }
      ++nested_depth_;
      const Matrix4 frame = resolve_product_placement(*parent);
      --nested_depth_;
      return frame;
    }
    parent = Args(*e).opt_reference(0).value_or(std::nullopt);
  }
  return core::kIdentity4;
}

// Where the station lies on its curve, and the placement's axes there, in the frame of the
// curve. A station is a trace along the layout of up to thousands of steps: it is sampled once
// per placement, whether or not what stands on it can be remembered.
std::optional<Matrix4> PlacementResolver::linear_station(const Entity& placement) {
  const auto [known, added] = stations_.try_emplace(placement.id());
  if (!added) return known->second;
  const EntityTable& table = *ctx_.entities;
  const auto relative = Args(placement).opt_reference(1).value_or(std::nullopt);
  const auto axis = relative ? table.find(*relative) : std::nullopt;
  if (!axis || !table.is(*axis, "IfcAxis2PlacementLinear")) return std::nullopt;
  const auto location = Args(*axis).opt_reference(0).value_or(std::nullopt);
  const auto point = location ? table.find(*location) : std::nullopt;
  if (!point || !table.is(*point, "IfcPointByDistanceExpression")) return std::nullopt;

  const Args args(*point);
  const auto offset = [&](std::size_t i) { return args.opt_real(i).value_or(std::nullopt).value_or(0.0); };
  const double along = offset(0);
  const double lateral = offset(1);
  const double vertical = offset(2);
  const double longitudinal = offset(3);
  const auto curve = args.opt_reference(4).value_or(std::nullopt);
  if (!curve) return std::nullopt;
  const auto sample = sampler_(*curve, along);
  if (!sample) return std::nullopt;

  // Local X along the tangent, Y to its left, Z up.
  const auto [x, y, z] = sample->position;
  const auto [tx, ty] = sample->tangent;
  known->second = Matrix4{tx,  -ty, 0.0, x + longitudinal * tx - lateral * ty,  //
                          ty,  tx,  0.0, y + lateral * tx + longitudinal * ty,   //
                          0.0, 0.0, 1.0, z + vertical,                          //
                          0.0, 0.0, 0.0, 1.0};
  return known->second;
}

// A linear placement is a link of the chain like a local one, its station standing in the frame
// of its PlacementRelTo, and it is remembered as local ones are. Met again while its frame is
// being resolved, it closes a cycle that the walk entered here: the placement leading back to
// it stands on nothing.
std::optional<Matrix4> PlacementResolver::linear_placement(const Entity& placement) {
  if (!sampler_) return std::nullopt;
  const std::uint32_t id = placement.id();
  if (const auto known = linear_memo_.find(id); known != linear_memo_.end()) return known->second;
  if (std::ranges::find(linears_open_, id) != linears_open_.end()) return std::nullopt;
  // Past the file's work the placement gives nothing: the file is being refused.
  const auto station = ctx_.take_work(1) ? linear_station(placement) : std::nullopt;
  if (!station) {
    linear_memo_.emplace(id, std::nullopt);
    return std::nullopt;
  }
  const Walk walk = open_walk();
  linears_open_.push_back(id);
  const Matrix4 m = mat_mul(linear_frame(placement), *station);
  linears_open_.pop_back();
  if (close_walk(walk)) linear_memo_.emplace(id, m);
  return m;
}

// The frame of a linear or grid placement met as the parent of a local chain. Resolving it
// walks other chains, through this walk's scratch lists, so they are set aside meanwhile, where
// the walks inside can still see what this one has open.
std::optional<Matrix4> PlacementResolver::nested_frame(const Entity& placement) {
  if (placement.type() != linear_type_ && placement.type() != grid_type_) return std::nullopt;
  outer_.push_back({std::move(chain_ids_), std::move(chain_), std::move(long_visited_)});
  chain_ids_.clear();
  chain_.clear();
  long_visited_.clear();
  const auto m = placement.type() == linear_type_ ? linear_placement(placement) : grid_placement(placement);
  OpenChain& outer = outer_.back();
  chain_ids_ = std::move(outer.ids);
  chain_ = std::move(outer.axes);
  long_visited_ = std::move(outer.long_visited);
  outer_.pop_back();
  return m;
}

bool PlacementResolver::open_outside(std::uint32_t id) const {
  for (const OpenChain& chain : outer_) {
    if (chain.ids.size() <= kShortChain ? std::ranges::find(chain.ids, id) != chain.ids.end()
                                        : chain.long_visited.contains(id)) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint32_t> PlacementResolver::grid_of_axis(std::uint32_t axis) {
  if (!axis_grids_built_) {
    axis_grids_built_ = true;
    const EntityTable& table = *ctx_.entities;
    for (const std::uint32_t grid : table.ids_of("IFCGRID")) {
      const Args args(*table.find(grid));
      for (std::size_t list = 7; list <= 9; ++list) {
        const auto axes = lenient_references(args, list);
        if (!axes) continue;
        for (const std::uint32_t a : *axes) axis_grids_.emplace_back(a, grid);
      }
    }
    // The first grid that lists an axis owns it.
    std::ranges::stable_sort(axis_grids_, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  }
  const auto it = std::ranges::lower_bound(axis_grids_, axis, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  if (it == axis_grids_.end() || it->first != axis) return std::nullopt;
  return it->second;
}

// The points of an IfcGridAxis's curve in the direction the axis runs. A bare IfcLine, which
// the curve decoders leave out for having no ends, is its point and one step along it: axes
// are crossed as lines anyway.
std::optional<std::vector<Vec2>> PlacementResolver::axis_points(std::uint32_t axis) {
  const EntityTable& table = *ctx_.entities;
  const auto e = table.find(axis);
  if (!e || !table.is(*e, "IFCGRIDAXIS")) return std::nullopt;
  const Args args(*e);
  const auto curve_id = lenient_reference(args, 1);
  if (!curve_id) return std::nullopt;
  std::vector<Vec2> points;
  const auto curve = table.find(*curve_id);
  if (curve && table.is(*curve, "IFCLINE")) {
    const Args line(*curve);
    const auto pnt = lenient_reference(line, 0);
    const auto vector = lenient_reference(line, 1);
    const auto vector_entity = vector ? table.find(*vector) : std::nullopt;
    if (!pnt || !vector_entity) return std::nullopt;
    const auto orientation = lenient_reference(Args(*vector_entity), 0);
    if (!orientation) return std::nullopt;
    const auto origin = decode_cartesian_point(ctx_, *pnt);
    const auto step = decode_direction(ctx_, *orientation);
    if (!origin || !step) return std::nullopt;
    points = {{origin->x, origin->y}, {origin->x + step->x, origin->y + step->y}};
  } else {
    if (!curves_) curves_ = std::make_unique<DecodeCache>();
    auto decoded = decode_curve_2d(ctx_, *curves_, *curve_id);
    if (!decoded) return std::nullopt;
    points = std::move(*decoded);
  }
  if (!flag_at(args, 2)) std::ranges::reverse(points);
  return points;
}

std::optional<GridCrossing> PlacementResolver::grid_crossing(std::uint32_t intersection) {
  const auto [known, added] = intersections_.try_emplace(intersection);
  if (added) known->second = read_grid_crossing(intersection);
  return known->second;
}

std::optional<GridCrossing> PlacementResolver::read_grid_crossing(std::uint32_t intersection) {
  const EntityTable& table = *ctx_.entities;
  const auto e = table.find(intersection);
  if (!e || !table.is(*e, "IFCVIRTUALGRIDINTERSECTION")) return std::nullopt;
  const Args args(*e);
  const auto axes = lenient_references(args, 0, 2);
  if (!axes || axes->size() < 2) return std::nullopt;
  const auto written = args.at(1);
  const std::vector<double> offsets =
      read_real_list(written ? std::optional<Value>(*written) : std::nullopt, 3).value_or(std::vector<double>{});
  const auto offset = [&](std::size_t i) { return i < offsets.size() ? offsets[i] : 0.0; };

  const CrossingKey key{(*axes)[0], (*axes)[1], std::bit_cast<std::uint64_t>(offset(0)),
                        std::bit_cast<std::uint64_t>(offset(1))};
  auto [known, added] = crossings_.try_emplace(key);
  if (added) known->second = axes_meeting((*axes)[0], (*axes)[1], offset(0), offset(1));
  if (!known->second) return std::nullopt;
  return GridCrossing{known->second->first, offset(2), known->second->second, (*axes)[0]};
}

std::optional<std::pair<Vec2, Vec2>> PlacementResolver::axes_meeting(std::uint32_t first, std::uint32_t second,
                                                                     double first_offset, double second_offset) {
  std::vector<AxisSegment> pieces[2];
  const std::uint32_t ids[2] = {first, second};
  const double offsets[2] = {first_offset, second_offset};
  for (std::size_t k = 0; k < 2; ++k) {
    const auto points = axis_points(ids[k]);
    if (!points) return std::nullopt;
    pieces[k] = offset_segments(*points, offsets[k]);
    if (pieces[k].empty()) return std::nullopt;
  }
  if (pieces[0].size() > kMaxAxisSegmentPairs / pieces[1].size()) return std::nullopt;
  const auto meeting = first_meeting(pieces[0], pieces[1]);
  if (!meeting) return std::nullopt;
  return std::pair{meeting->point, meeting->tangent};
}

std::optional<Matrix4> PlacementResolver::grid_placement(const Entity& placement) {
  const std::uint32_t id = placement.id();
  if (const auto known = grid_memo_.find(id); known != grid_memo_.end()) return known->second;
  if (const auto open = std::ranges::find(grids_open_, id); open != grids_open_.end()) {
    // The grid stands, through its own placement, on this very crossing: no frame to be had.
    // What is built on the missing frame holds only until that resolution ends.
    lowest_grid_cut_ = std::min(lowest_grid_cut_, static_cast<std::size_t>(open - grids_open_.begin()));
    return std::nullopt;
  }
  const Walk walk = open_walk();
  grids_open_.push_back(id);
  // A grid's frame is resolved as if nothing outside it were open: a cycle through a grid
  // placement is cut where the grid is met again inside its own frame.
  std::vector<OpenChain> outer = std::exchange(outer_, {});
  std::vector<std::uint32_t> linears_open = std::exchange(linears_open_, {});
  std::optional<Matrix4> m;
  if (ctx_.take_work(1)) m = grid_placement_unmemoised(placement);
  outer_ = std::move(outer);
  linears_open_ = std::move(linears_open);
  grids_open_.pop_back();
  if (close_walk(walk)) grid_memo_.emplace(id, m);
  return m;
}

PlacementResolver::Walk PlacementResolver::open_walk() {
  const Walk walk{cut_short_, grids_open_.size(), lowest_grid_cut_};
  lowest_grid_cut_ = kNoGridCut;
  return walk;
}

bool PlacementResolver::close_walk(const Walk& walk) {
  // A grid cut short at or above `open` was opened within this resolution and is the same
  // wherever it starts; one opened before it is not.
  const bool remember = cut_short_ == walk.cut_short && lowest_grid_cut_ >= walk.open;
  lowest_grid_cut_ = std::min(lowest_grid_cut_, walk.lowest_grid_cut);
  return remember;
}

// IFC2X3 and IFC4 write (PlacementLocation, PlacementRefDirection); IFC4X3 puts PlacementRelTo
// first. The crossing's frame is the grid's own placement, which PlacementRelTo only repeats
// where it is written.
std::optional<Matrix4> PlacementResolver::grid_placement_unmemoised(const Entity& placement) {
  const EntityTable& table = *ctx_.entities;
  const Args args(placement);
  const std::size_t first = args.size() >= 3 ? 1 : 0;
  const auto location = lenient_reference(args, first);
  if (!location) return std::nullopt;
  const auto crossing = grid_crossing(*location);
  if (!crossing) return std::nullopt;

  // Local x: toward a second crossing, along a direction, or else along the first axis.
  Vec2 x = crossing->tangent;
  if (const auto toward = lenient_reference(args, first + 1)) {
    const auto e = table.find(*toward);
    std::optional<Vec2> d;
    if (e && table.is(*e, "IFCVIRTUALGRIDINTERSECTION")) {
      if (const auto other = grid_crossing(*toward)) {
        d = Vec2{other->point.x - crossing->point.x, other->point.y - crossing->point.y};
      }
    } else if (e && table.is(*e, "IFCDIRECTION")) {
      if (const auto direction = decode_direction(ctx_, *toward)) d = Vec2{direction->x, direction->y};
    }
    const double length = d ? std::hypot(d->x, d->y) : 0.0;
    if (length > 0.0 && std::isfinite(length)) x = {d->x / length, d->y / length};
  }
  const Matrix4 local{x.x, -x.y, 0.0, crossing->point.x,  //
                      x.y, x.x,  0.0, crossing->point.y,  //
                      0.0, 0.0,  1.0, crossing->height,   //
                      0.0, 0.0,  0.0, 1.0};

  Matrix4 frame = core::kIdentity4;
  const auto grid = grid_of_axis(crossing->first_axis);
  const auto grid_entity = grid ? table.find(*grid) : std::nullopt;
  if (const auto grid_placement = grid_entity ? lenient_reference(Args(*grid_entity), 5) : std::nullopt) {
    if (nested_depth_ >= kMaxNestedDepth) {
      ++cut_short_;
    } else {
      ++nested_depth_;
      frame = resolve_product_placement(*grid_placement);
      --nested_depth_;
    }
  }
  return mat_mul(frame, local);
}

bool PlacementResolver::visited(std::uint32_t id) {
  if (chain_ids_.size() <= kShortChain) return std::ranges::find(chain_ids_, id) != chain_ids_.end();
  return long_visited_.contains(id);
}

Matrix4 PlacementResolver::local_chain(std::uint32_t placement) {
  const EntityTable& table = *ctx_.entities;
  chain_ids_.clear();
  chain_.clear();
  if (!long_visited_.empty()) long_visited_.clear();

  // What the outermost placement read is relative to: the identity, a remembered ancestor,
  // or none when the chain cannot be read.
  std::optional<Matrix4> base = core::kIdentity4;
  const Walk walk = open_walk();
  for (std::uint32_t id = placement;;) {
    if (const auto known = memo_.find(id); known != memo_.end()) {
      // A remembered chain never leads back here: that would have been a cycle.
      base = known->second;
      break;
    }
    // A cycle: the walk ends where it meets itself, or a walk still open outside it, which opens
    // the cycle there.
    if (visited(id) || (!outer_.empty() && open_outside(id))) break;
    const auto e = table.find(id);
    if (!e) {
      base = std::nullopt;
      break;
    }
    if (e->type() != local_type_) {
      // Products are commonly placed relative to a station along an alignment or a crossing
      // of a grid, so such a parent that can be resolved is the frame of the chain; one that
      // cannot contributes nothing.
      if (const auto m = nested_frame(*e)) base = *m;
      break;
    }
    chain_ids_.push_back(id);
    if (chain_ids_.size() == kShortChain + 1) {
      long_visited_.insert(chain_ids_.begin(), chain_ids_.end());
    } else if (chain_ids_.size() > kShortChain + 1) {
      long_visited_.insert(id);
    }
    const auto local = read_local_placement(ctx_, *e);
    if (!local) {
      base = std::nullopt;
      break;
    }
    chain_.push_back(local->axes);
    if (!local->parent) break;
    id = *local->parent;
  }
  const bool remember = close_walk(walk);
  // Past the file's work the walk gives nothing: the file is being refused.
  if (!ctx_.take_work(chain_ids_.size())) base = std::nullopt;

  if (!base) {
    // Every placement read fails the same way on its own: its chain runs into the same fault.
    for (const std::uint32_t id : chain_ids_) memo_.emplace(id, std::nullopt);
    return core::kIdentity4;
  }
  // Parent times local, from the outermost placement in; each step is the matrix of the
  // placement just composed, so it is remembered on the way. A walk that closed a cycle opened
  // it where it entered: the placement that leads back there stands on nothing, and each step
  // round the cycle is what that open chain gives, so no placement on it is walked again.
  Matrix4 m = *base;
  for (std::size_t i = chain_.size(); i-- > 0;) {
    m = mat_mul(m, placement_to_matrix(chain_[i]));
    if (remember) memo_.emplace(chain_ids_[i], m);
  }
  return m;
}

}  // namespace brelo::ifc
