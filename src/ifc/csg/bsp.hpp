#pragma once
// Union, difference and intersection of two triangle meshes by binary space partitioning:
// each mesh becomes a list of planar polygons and a tree of their planes, each operand's
// polygons are clipped by the other's tree, and the surviving polygons become triangles again.
//
// Both meshes are taken as closed surfaces facing outward by the right-hand rule. A triangle
// the operation did not cut comes out as it went in, with three vertices of its own. The
// pieces cut from one face (the input triangles on one plane, of either operand) are put back
// together into that face's region, holes included, and filled by ear clipping once: a cut
// leaves the triangles of the faces it makes, not a fragment for every plane of the other
// operand that crossed the face. Corners of pieces that lie on a straight run of the outline
// are left out unless a neighbouring face has a corner there, so a closed result stays closed
// without T-junctions where it was. Each such face has vertices of its own.
//
// A vertex within the operation's tolerance of a plane lies in it. Exporters round, so faces
// meant to coincide (an opening flush with its wall) come out a micrometre or so apart; the
// tolerance is a length, the same in every unit, and callers pass it in their meshes' unit.
// A result polygon thinner than the tolerance is a sliver of such a near-coincidence and is
// dropped.
//
// A tree is as deep as the input makes it and splitting can multiply the polygons, so every
// walk runs on its own stack and each operation has a budget of polygon pieces; past it the
// operation gives up and says so, and the caller keeps its mesh uncut. The operations of one
// file share its work budget besides (`work`, none outside a whole read): each takes what it
// cost, the pieces it cut, its sortings of polygons by planes and the polygons, corners, tree
// nodes and boxes it handled otherwise, and an operation that would pass what is left stops
// there and leaves the budget passed, so the file is refused.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/budget.hpp"
#include "core/geometry.hpp"
#include "ifc/context/local_mesh.hpp"

namespace brelo::ifc {

// Operation codes of boolean_op: any code other than these two computes the intersection.
inline constexpr std::uint8_t kBooleanUnion = 0;
inline constexpr std::uint8_t kBooleanDifference = 1;
inline constexpr std::uint8_t kBooleanIntersection = 2;

// One operand: vertices and triangles indexing them. Triangles with an index out of range,
// with collinear corners or with a non-finite coordinate are left out.
struct MeshRef {
  std::span<const core::Point3> vertices;
  std::span<const core::Triangle> triangles;
};

enum class BooleanFailure : std::uint8_t {
  // An operand has no usable triangle.
  NoPolygons,
  // The operation cut more pieces than piece_budget allows for its input, or sorted
  // polygons by planes too often, or would pass the file's work budget (which is then passed).
  OverBudget,
  // subtract_in_node_space only: the boxes of the two meshes do not meet, nothing is cut.
  Apart,
};

// A mesh (possibly without triangles: a mesh subtracted whole) or why there is none. On any
// failure the caller keeps its first operand as it was.
using BooleanResult = std::expected<LocalMesh, BooleanFailure>;

// How many pieces an operation over `input_polygons` triangles (both operands) may cut from
// its polygons before it gives up. It also gives up after 200,000,000 sortings of a polygon by
// a plane: without cutting anything a tree can still be as deep as its input (a convex mesh
// makes one chain), and sorting the input down it takes time with the square of its size.
std::size_t piece_budget(std::size_t input_polygons);

// The plane tolerance in metres: well above the rounding of exporters, well below any detail
// of a building.
inline constexpr double kBooleanToleranceMetres = 1e-5;

// kBooleanToleranceMetres in a unit of `length_factor` metres (the metre's tolerance when the
// factor is not a positive number).
double boolean_tolerance(double length_factor);

// `op`: kBooleanUnion, kBooleanDifference (first minus second) or anything else for the
// intersection. `tolerance` is in the meshes' unit (the default suits metres).
BooleanResult boolean_op(std::uint8_t op, MeshRef first, MeshRef second,
                         double tolerance = kBooleanToleranceMetres, core::ExpansionBudget* work = nullptr);

// The difference of two meshes of a product's node geometry, where points are stored with x
// and y exchanged and the triangle order of the local mesh unchanged; such a surface faces
// inward, and a boolean on it would keep the wrong side (a wall minus its opening would come
// out as the opening's slabs). Both operands are therefore turned outward first and the result
// back to the node's convention. A cutter whose box does not meet the mesh's box (touching
// counts as meeting) is not applied: BooleanFailure::Apart.
BooleanResult subtract_in_node_space(MeshRef mesh, MeshRef cutter, double tolerance = kBooleanToleranceMetres,
                                     core::ExpansionBudget* work = nullptr);

// Cutters in the groups subtract_all_in_node_space cuts together: positions into the boxes or
// cutters given, group after group, each group in their order.
struct CutterGroups {
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> starts;  // group g is members[starts[g] .. starts[g + 1])

  bool operator==(const CutterGroups&) const = default;
};

// What grouping cutters and cutting them from meshes looked at: boxes tested against a cutter's
// or a mesh's box (those of the index included), and cutters a mesh did not reach.
struct CutterCounts {
  std::uint64_t tested = 0;
  std::uint64_t set_aside = 0;
};

// A box of the index over an element's cutters: a leaf holds one cutter, any other node the box
// round its two children.
struct CutterNode {
  core::Aabb box;
  std::uint32_t left = 0;  // a leaf: its cutter
  std::uint32_t right = 0;
  std::uint32_t parent = 0;
  bool leaf = false;
};

// `boxes` in groups whose boxes do not meet one another, taken greedily in order: each box
// joins the first group none of whose boxes meets its own. The boxes that meet a box are found
// through an index of them, and a box exactly like an earlier one skips the groups that one
// could not join and that one's own; so identical boxes cost as little as boxes apart. None when
// the file's work ran out (`work` is then passed).
std::optional<CutterGroups> group_apart(std::span<const core::Aabb> boxes, core::ExpansionBudget* work = nullptr,
                                        CutterCounts* counts = nullptr);

// The cutters of one element, made ready to be cut from each of its meshes: their boxes, an
// index of them that finds the cutters a mesh reaches, and their groups (which depend on the
// cutters alone), worked out when a mesh first reaches a cutter and kept for the others. The
// cutters must outlive it.
struct PreparedCutters {
  std::span<const MeshRef> cutters;
  double tolerance = kBooleanToleranceMetres;
  std::vector<std::uint32_t> live;  // the cutters with a box, in order
  std::vector<core::Aabb> own;      // by position in `live`: the box of the cutter's vertices
  std::vector<core::Aabb> widened;  // the same widened by twice the tolerance, for grouping
  std::vector<CutterNode> index;    // over `widened`; empty for a few cutters
  std::vector<std::uint32_t> leaf_of;
  // Once grouped: the groups over positions in `live`, and each one's place among the members
  // and its group.
  std::optional<CutterGroups> groups;
  std::vector<std::uint32_t> rank, group_of;
  bool over = false;  // the file's work ran out
  CutterCounts counts;
};

PreparedCutters prepare_cutters(std::span<const MeshRef> cutters, double tolerance = kBooleanToleranceMetres,
                                core::ExpansionBudget* work = nullptr);

// Whether the box of one of the cutters meets `box` (touching counts, as for a cut), found
// through their index. False once the file's work runs out (`work` is then passed).
bool reaches_cutter(const PreparedCutters& cutters, const core::Aabb& box, core::ExpansionBudget* work = nullptr);

// `mesh` minus every one of `cutters`, in node space as subtract_in_node_space: the same solid
// as cutting them one after another, at the cost of one operation for each group of cutters
// whose boxes (widened by twice the tolerance) do not meet one another (group_apart). Within a
// group each of the mesh's polygons meets only the cutters whose boxes it reaches, so a host
// with n openings apart costs about n log n, where cutting one at a time rebuilds the whole host
// n times. A few cutters (up to 8, or a group that small) are cut one at a time, giving exactly
// the triangles of subtract_in_node_space; so is a group over budget, and a group of up to 32
// whose result has a face it could not fill as one. A cutter apart from the mesh as it then
// stands is skipped; those whose boxes do not come near the mesh are set aside before any group
// is looked at. BooleanFailure::Apart when no cutter changed the mesh.
BooleanResult subtract_all_in_node_space(MeshRef mesh, PreparedCutters& cutters, core::ExpansionBudget* work = nullptr);

// The same for cutters prepared for this one mesh.
BooleanResult subtract_all_in_node_space(MeshRef mesh, std::span<const MeshRef> cutters,
                                         double tolerance = kBooleanToleranceMetres,
                                         core::ExpansionBudget* work = nullptr);

}  // namespace brelo::ifc
