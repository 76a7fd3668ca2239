#pragma once
// Object placements: the matrix that takes a product's local coordinates to project
// coordinates, from a chain of local placements or a linear placement along a curve.
// Matrices are row-major, applied to column vectors, translation in elements 3, 7 and 11.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/geometry.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/step/access.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

using core::Matrix4;
using core::mat_mul;

// The frame of one placement: columns are the unit X, Y and Z axes (Gram–Schmidt from Axis
// and RefDirection, with fallbacks for degenerate ones), then the location.
Matrix4 placement_to_matrix(const Axis2Placement& placement);

// The node matrix of an object placement: P with its first two rows and its first two
// columns exchanged.
core::Matrix4 node_matrix(const core::Matrix4& placement);

// node_matrix × (p.y, p.x, p.z, 1): a product's local point placed as all its node geometry is
// (the node matrix works on points whose first two coordinates are exchanged).
inline core::Point3 place_local(const Matrix4& node_matrix, const core::Point3& p) {
  return core::transform_point(node_matrix, core::Point3{p.y, p.x, p.z});
}

// A position on a basis curve at a distance along it, and the unit plan tangent there.
struct BasisCurveSample {
  Vec3 position;
  Vec2 tangent;
};
// Samples the basis curve `curve` at `distance`; none when it cannot.
using BasisCurveSampler = std::function<std::optional<BasisCurveSample>(std::uint32_t curve, double distance)>;

// Where two grid axes cross, in the coordinates of their grid: the point, the height given by
// a third offset, and the unit tangent of the first axis there.
struct GridCrossing {
  Vec2 point;
  double height = 0.0;
  Vec2 tangent;
  std::uint32_t first_axis = 0;
};

// Resolves the ObjectPlacements of one document. Products of a storey share its placement,
// so every placement resolved, local or linear, is remembered: a model of 100,000 products
// decodes each placement once, and each placement read is one step of the file's work. A chain
// that runs into a cycle, also one that passes through linear placements, composes the
// placements read before the repeat: the cycle is opened once, where the first walk that meets
// it enters it, as if the placement leading back there had no parent. That entry gives the
// whole cycle, and every placement on the cycle and beyond what the open chain gives, so that
// none of them is walked again; which placement opens a cycle follows from the order products
// are asked in.
class PlacementResolver {
 public:
  // `sampler` places products by linear placements; without one they fall back to the
  // local chain (which gives them the identity).
  explicit PlacementResolver(const Ctx& ctx, BasisCurveSampler sampler = {});

  // Never fails: a chain that cannot be read gives the identity; a cycle, or a parent that
  // is no local placement, gives the composition of the placements read before it, on the
  // frame of that parent when it is a linear placement that can be sampled or a grid
  // placement whose axes cross. A linear placement stands in the frame of its PlacementRelTo,
  // a grid placement in the frame of its grid.
  Matrix4 resolve_product_placement(std::uint32_t placement);

 private:
  // The crossing an IfcVirtualGridIntersection names: its two axes, each moved sideways by its
  // offset (to the left of the axis as it runs, SameSense included), crossed as lines, their
  // end segments extended. None when they do not cross or cannot be read.
  std::optional<GridCrossing> grid_crossing(std::uint32_t intersection);
  std::optional<GridCrossing> read_grid_crossing(std::uint32_t intersection);
  // Where two axes, moved by their offsets, cross: the point and the first axis's tangent.
  std::optional<std::pair<Vec2, Vec2>> axes_meeting(std::uint32_t first, std::uint32_t second, double first_offset,
                                                    double second_offset);
  std::optional<Matrix4> linear_placement(const Entity& placement);
  std::optional<Matrix4> linear_station(const Entity& placement);
  Matrix4 linear_frame(const Entity& placement);
  std::optional<Matrix4> grid_placement(const Entity& placement);
  std::optional<Matrix4> grid_placement_unmemoised(const Entity& placement);
  std::optional<std::uint32_t> grid_of_axis(std::uint32_t axis);
  std::optional<std::vector<Vec2>> axis_points(std::uint32_t axis);
  std::optional<Matrix4> nested_frame(const Entity& placement);
  Matrix4 local_chain(std::uint32_t placement);
  bool visited(std::uint32_t id);
  // Whether a walk set aside for a nested frame has `id` open.
  bool open_outside(std::uint32_t id) const;
  // What a resolution needs to know, when it ends, of the cuts made meanwhile.
  struct Walk {
    int cut_short;
    std::size_t open;             // grids_open_.size() when it started
    std::size_t lowest_grid_cut;  // lowest_grid_cut_ when it started
  };
  Walk open_walk();
  // Whether what the resolution gives may be remembered: nothing in it was cut short at the
  // nesting bound or at a grid opened before it.
  bool close_walk(const Walk& walk);

  Ctx ctx_;
  BasisCurveSampler sampler_;
  TypeId local_type_;
  TypeId linear_type_;
  TypeId grid_type_;
  // Resolved local placements; none for a chain that failed to read.
  std::unordered_map<std::uint32_t, std::optional<Matrix4>, support::KeyedHash> memo_;
  // The walk of one call: instance numbers and their placements, product first.
  std::vector<std::uint32_t> chain_ids_;
  std::vector<Axis2Placement> chain_;
  // Visited instances of a long chain (a short one is searched in chain_ids_).
  std::unordered_set<std::uint32_t, support::KeyedHash> long_visited_;
  // The walks set aside while the linear or grid placement they met is resolved, outermost
  // first: a placement still open in one of them closes a cycle.
  struct OpenChain {
    std::vector<std::uint32_t> ids;
    std::vector<Axis2Placement> axes;
    std::unordered_set<std::uint32_t, support::KeyedHash> long_visited;
  };
  std::vector<OpenChain> outer_;
  // Resolved linear placements (none: no station to be had), their stations, and the linear
  // placements whose frames are being resolved now.
  std::unordered_map<std::uint32_t, std::optional<Matrix4>, support::KeyedHash> linear_memo_;
  std::unordered_map<std::uint32_t, std::optional<Matrix4>, support::KeyedHash> stations_;
  std::vector<std::uint32_t> linears_open_;
  // Linear and grid placements being resolved, each inside the frame of the one before: a file
  // can nest them through local placements, and round a cycle (a grid placed relative to a
  // column placed on that grid).
  int nested_depth_ = 0;
  // Grid placements resolved (none: their axes do not cross), and grid placements being
  // resolved now, so that one met again inside its own frame is seen as a cycle.
  std::unordered_map<std::uint32_t, std::optional<Matrix4>, support::KeyedHash> grid_memo_;
  std::vector<std::uint32_t> grids_open_;
  // The lowest position in grids_open_ of a grid met again inside its own frame since the
  // innermost resolution began. Such a cut gives what is built on it only while that grid is
  // open: the grid itself, resolved from the top, is the same each time and is remembered, but
  // what was resolved inside it is not.
  static constexpr std::size_t kNoGridCut = SIZE_MAX;
  std::size_t lowest_grid_cut_ = kNoGridCut;
  // Crossings found, by their two axes and those axes' offsets (as bits): the products of a
  // grid stand on few of them.
  struct CrossingKey {
    std::uint32_t first, second;
    std::uint64_t first_offset, second_offset;
    bool operator==(const CrossingKey&) const = default;
  };
  struct CrossingHash {
    // Instance numbers and offsets from the file: keyed like every table of file numbers.
    std::size_t operator()(const CrossingKey& k) const {
      support::SipWords<1, 3> h(support::process_sip_key());
      h.add((std::uint64_t{k.first} << 32) ^ k.second);
      h.add(k.first_offset);
      return static_cast<std::size_t>(h.finish(k.second_offset));
    }
  };
  std::unordered_map<CrossingKey, std::optional<std::pair<Vec2, Vec2>>, CrossingHash> crossings_;
  // Crossings by the intersection that names them, each read once: many grid placements stand
  // on one.
  std::unordered_map<std::uint32_t, std::optional<GridCrossing>, support::KeyedHash> intersections_;
  // (axis, grid) for every axis of every grid, sorted by axis; built when the first grid
  // placement is met, so that files without one pay nothing.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> axis_grids_;
  bool axis_grids_built_ = false;
  // Axis curves decoded once each; made with the first grid placement.
  std::unique_ptr<DecodeCache> curves_;
  // Counts the resolutions cut short at the nesting bound; what depends on one is not
  // remembered, since it would differ when met at another depth.
  int cut_short_ = 0;
};

}  // namespace brelo::ifc
