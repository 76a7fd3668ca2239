#pragma once
// The curved geometry of advanced B-reps: edge curves sampled between their vertices, and faces
// on curved surfaces (B-spline, cylindrical, conical, spherical, toroidal, revolved and
// extruded) tessellated on their surfaces within their bounds. Coordinates come out as written,
// in the file's length unit, with no placement applied beyond the surfaces' own positions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// Most triangles one curved face may give, and all the curved faces of one document: a face
// asking for finer tessellation gets a coarser one, and a face that no longer fits in what is
// left of the document's budget is drawn as the plain polygon of its loops.
inline constexpr std::size_t kMaxSurfaceFaceTriangles = 65536;
inline constexpr std::size_t kMaxSurfaceTriangles = std::size_t{1} << 24;
// Most points a B-spline edge curve is sampled at (a coarser drawing past it). Polylines and
// composite curves on edges are drawn as written, up to the most points of any curve.
inline constexpr std::size_t kMaxEdgePoints = 4096;

// Faces tessellated on their curved surfaces: triangles (0-based) over their own vertices,
// each facing out of the face by the face's sense. `face_starts` holds where each face's
// triangles begin, in the order the faces come; a face's run ends where the next one's
// begins, the last one's at the end. A closed shell turns its faces by them.
struct SurfaceTriangles {
  std::vector<Vec3> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<std::size_t> face_starts;
  bool operator==(const SurfaceTriangles&) const = default;
};

// Surfaces read and edge curves sampled, kept by instance number (defined where they are read).
struct CurvedFaceMemo;

// What the curved faces of one document share: what is left of their budget of triangles, and
// the surfaces and edge curves read so far. A surface under a thousand faces, or an edge that
// a loop lists a thousand times, is read once; a B-spline surface's control net is taken from
// the file's budget then, once.
struct SurfaceBudget {
  SurfaceBudget() = default;
  explicit SurfaceBudget(std::size_t left) : triangles(left) {}

  std::size_t triangles = kMaxSurfaceTriangles;
  // Made at the first face; copies of the budget share it.
  std::shared_ptr<CurvedFaceMemo> memo;
  // Surfaces decoded and edge curves sampled so far, each at most once while the memo has room.
  std::size_t surfaces_decoded = 0;
  std::size_t edges_sampled = 0;
  // What the faces' loops took, each one step of the file's work: loop points carried onto
  // their surfaces, segments of a revolved profile or an extrusion's path tested for the one
  // nearest a loop point, and the steps of the faces' triangulations (corners put back, sides
  // turned, triangles tested against their surfaces).
  std::size_t points_carried = 0;
  std::size_t segments_tested = 0;
  std::size_t mesh_steps = 0;
  // Points of surfaces worked out, for the seeds of B-splines, the inversions of loop points and
  // the faces' vertices, each one step, or for a B-spline the steps its degrees ask (see
  // spline_eval_steps).
  std::size_t surface_points_evaluated = 0;
  // Shells read so far (see append_surface_face): faces drawn alike in one shell are one.
  std::size_t shells = 0;
  // How far the points of the shell being read lie off its curves, as its own edges show it, in
  // the file's length unit (see shell_slack): a face of the shell lies on its surface within
  // that, besides its share of the face's size.
  double shell_slack = 0.0;
  // The least distance between drawn points of the shell being read, in the file's unit, where
  // the shell is too small for the file's own (see least_apart); negative for the file's own.
  double apart = -1.0;
  // Faces drawn on their surfaces, copied from one drawn alike before, left out of a shell
  // that already holds one drawn alike, and drawn otherwise: as the flat polygon of their loops,
  // or as the strip between two of their edges.
  std::size_t faces_drawn = 0;
  std::size_t faces_copied = 0;
  // Faces drawn as one of the same shape drawn before elsewhere, moved into place (see
  // append_surface_face).
  std::size_t faces_moved = 0;
  std::size_t faces_repeated = 0;
  std::size_t faces_flat = 0;
  // Shells finished as one finished before elsewhere, moved into place (see find_shell).
  std::size_t shells_moved = 0;
};

// A shell finished (its faces turned to face one way and outward) whose corners all met where
// they were drawn: its triangles over the vertices of its curved faces as drawn. Any shell whose
// faces are those of this one moved is finished alike, over its own drawn vertices. A shell
// whose points had to be moved onto each other to close is not kept: how near two points must
// lie to be one depends on how the shell lies, and moved, it might close otherwise.
struct FinishedShell {
  std::vector<std::array<std::uint32_t, 3>> triangles;
  // How many vertices its faces were drawn with.
  std::size_t drawn_vertices = 0;
};

// A stretch of a loop that an edge listed again the same way round gives: the `count` points
// from `at` are those from `from`, an earlier stretch, point for point. Each is carried onto
// the surface once, where the first stretch is.
struct LoopRepeat {
  std::size_t at = 0;
  std::size_t from = 0;
  std::size_t count = 0;
};

// The steps of the file's work that one point of a B-spline surface of degrees `pu` and `pv`
// takes: finding its knot spans and the rest that any degree asks, as long as two steps take,
// and its sum over (pu + 1)(pv + 1) control points and the pu(pu + 1)/2 + pv(pv + 1)/2 terms
// of its bases, about as long as sixteen of them take (weights add little to either).
std::uint64_t spline_eval_steps(int pu, int pv);

// Where one loop of a face comes from: the loop the bound names and whether the bound runs
// along it. Faces on one surface that share a loop carry it onto the surface once; a loop of
// no source (0) is carried for its face alone.
struct LoopSource {
  std::uint32_t loop = 0;
  bool forward = true;
  // Stretches of the loop's points that repeat earlier ones, in the order they come.
  std::vector<LoopRepeat> repeats;
  // An edge loop's edges in the order the bound runs round them, each its instance number
  // shifted up by one and 1 where the bound runs along it: faces on one surface and of one
  // sense within the same edges are one drawing, whatever loops they name. Empty for a poly
  // loop.
  std::vector<std::uint64_t> edges;
  // Where each of `edges` starts among the loop's points, as the bound runs round it (where it
  // runs against the loop, the first may start at the last point); each ends where the next
  // starts, the last where the first does.
  std::vector<std::size_t> starts;
};

// The points of an IfcEdgeCurve from `from` to `to` (its EdgeStart and EdgeEnd, or the other
// way round for an oriented edge running against it): a line as the two vertices, a polyline
// as written, a circle or an ellipse by angle (32 steps a whole turn, at least 2; the whole
// curve when both vertices are one), a B-spline curve (rational or not) a few points per knot
// span, a trimmed curve as its basis between the vertices. The first and last points are the
// vertices exactly. None when the geometry is of another kind or cannot be read: the caller
// then joins the vertices straight. A bound that turns the curve away names itself
// (Ctx::leave_out), at every use of an edge sampled once.
std::optional<std::vector<Vec3>> sample_edge_curve(const Ctx& ctx, const Entity& edge, bool forward);
// The same, each edge sampled once for the document whose faces share `shared`; `off`, when
// given, gets how far the edge's vertex points lie from its curve (kNone where not known).
std::optional<std::vector<Vec3>> sample_edge_curve(const Ctx& ctx, const Entity& edge, bool forward,
                                                   SurfaceBudget& shared, double* off = nullptr);

// Tessellates one face on the curved surface `surface` (any but IfcPlane) within its loops,
// the outer loop first and the holes after, each a closed point list already sampled along
// its edges, and `sources` where each of them comes from (or empty). Appends to `out` and
// returns true; false, with nothing appended, when the surface is of an unsupported kind,
// cannot be read, the loops cannot be carried onto it or the budget (the document's triangles
// or the file's work) is spent. `out` holds the curved faces of shell number `budget.shells`:
// a face drawn alike before in it (the same surface, sense and edges) is there already, and is
// not appended again. A face whose surface and loops are, in the surface's own frame, those of
// one drawn before (a cylinder, cone, sphere or torus of the same sizes, or a B-spline of the
// same net moved without turning, bounded by the same points) is that drawing moved into its
// frame, its loops' points its own exactly.
bool append_surface_face(const Ctx& ctx, std::uint32_t surface, bool same_sense,
                         std::span<const std::vector<Vec3>> loops, std::span<const LoopSource> sources,
                         SurfaceTriangles& out, SurfaceBudget& budget);

// The shell memo. A shell of curved faces alone, each of them a face of a shape drawn before
// (see append_surface_face), is named by those shapes and where each face's frame lies in the
// first face's: a shell named alike is the same shell moved rigidly, not mirrored. Notes the
// faces shell number `budget.shells` draws from here on.
void begin_shell(SurfaceBudget& budget);
// What names the faces the shell being read drew since begin_shell, when `faces` were listed
// and all of them were drawn on their surfaces as a shape the memo holds, one face each, and
// `vertices` and `face_runs` are just theirs: empty otherwise, and for a shell the memo cannot
// tell apart. With `moved_only`, empty too unless every face was moved from the memo's shapes
// (as a shell finished alike must be for its drawn vertices to be told as that one's).
std::string shell_key(const SurfaceBudget& budget, std::size_t faces, std::size_t vertices, std::size_t face_runs,
                      bool moved_only);
// The shell named `key` finished before, if the memo holds it.
const FinishedShell* find_shell(const SurfaceBudget& budget, const std::string& key);
// Keeps a shell finished for the shells named alike after it, once its name is met again and
// while the memo has room.
void keep_shell(SurfaceBudget& budget, const std::string& key, FinishedShell shell);

}  // namespace brelo::ifc
