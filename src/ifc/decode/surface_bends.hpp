#pragma once
// How far a B-spline surface bends: bounds on its derivatives of the second and third order over
// any box of its parameters, and on how far it lies from a plane there, read once from its
// control net for all its faces. With them a triangle between three points of the surface is
// known to lie within its tolerance of it, or not, wherever the surface bends between its
// corners (see ParameterMesh::refine): a face misses no bend, however fine, and is split in no
// direction in which its surface is flat (a planar net, a ruled direction).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ifc/decode/curved_surfaces.hpp"
#include "ifc/decode/vectors.hpp"

namespace brelo::ifc::curved {

// The derivatives bounded, by how often they derive along u and along v: the surface itself,
// the first, the second and the third derivatives, in that order.
inline constexpr std::array<std::array<int, 2>, 10> kDerivatives{
    {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}}};

// What one knot cell's control net, or a block of cells' nets, says of the surface there. The
// surface is the sum of its control points weighted by their basis functions and weights, over
// the sum of the weighted basis functions. Its control points less a centre of the cell (the
// first entry), and the derivative nets of those points times their weights (the others, in the
// order of kDerivatives), each reach at most `reach[k][a]` along axis a of the cell's frame. The
// frame's first axis is square to the net, its second along u: the bounds along a triangle's
// normal, near the first, take little of what the nets hold along the surface.
struct BendCell {
  Vec3 centre;
  std::array<Vec3, 3> frame{Vec3{0.0, 0.0, 1.0}, Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}};
  std::array<std::array<double, 3>, kDerivatives.size()> reach{};
  // The least weight, and the largest size of each derivative net of the weights (the first
  // entry unused; all 0 without weights).
  double least_weight = 1.0;
  std::array<double, kDerivatives.size()> weight_change{};
  bool weighted = false;  // weights that change, or are not 1
};

// A B-spline surface's cells, and blocks of them two by two, level by level, so that a box
// over many cells is looked up in a few blocks.
struct SurfaceBends {
  // Where each knot span of positive length starts along u and along v, and the domain's end.
  std::array<std::vector<double>, 2> starts;
  // levels[0] holds the cells, levels[k] the blocks of 2^k by 2^k of them, u major.
  std::vector<std::vector<BendCell>> levels;
  std::vector<std::size_t> columns;  // blocks along v at each level
  bool built = false;
};

// Most cells a surface's bounds are read for; a larger net is drawn without them (its triangles
// are tested at points of the surface instead).
inline constexpr std::size_t kMostBendCells = std::size_t{1} << 16;

// The bytes bends_of would keep for `s`; 0 when it keeps none.
std::size_t bend_bytes(const Surface& s);

// The bounds of a B-spline surface's cells (none for another kind, a net of more than
// kMostBendCells cells or of weights that are not all positive). `steps` counts the control
// points looked at.
SurfaceBends bends_of(const Surface& s, std::uint64_t& steps);

// Over a box of parameters, for a unit direction n and a point o: bounds on |n·(S - o)| (the
// surface lies within its control points' hull, so no farther from a plane through o than they
// are), and on the sizes of n·S's derivatives of the second order (along uu, uv, vv) and of the
// third (uuu, uuv, uvv, vvv).
struct Bends {
  double off = 0.0;
  std::array<double, 3> second{};
  std::array<double, 4> third{};
};

// The bounds over the box from `lo` to `hi` along `n`, about `origin`; none where none hold: no
// bounds were read, or the box crosses a crease (a knot repeated to the degree, where the
// surface folds).
std::optional<Bends> bends_over(const SurfaceBends& b, const Surface& s, Vec2 lo, Vec2 hi, const Vec3& n,
                                const Vec3& origin);

}  // namespace brelo::ifc::curved
