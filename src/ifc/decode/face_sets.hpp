#pragma once
// Explicit boundary geometry: point lists, indexed triangle and polygon sets, the faces of
// shells and face-based surface models. Coordinates come out as written (no placement, no
// axis exchange, no unit scaling) and indices exactly as written, 1-based.
//
// Indices are only checked to lie between 1 and 4294967295, not against the point list: an
// index may name a point the set does not have. So each face set is handed out together with
// its own coordinates, and a user turning indices into vertex numbers must drop any index
// above `coordinates.size()` (as well as 0) instead of reading past the list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ifc/decode/advanced_faces.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// IfcTriangulatedFaceSet and IfcTriangulatedIrregularNetwork; of a network, the triangles its
// Flags mark as holes or voids (negative) are left out.
struct TriangulatedFaceSet {
  std::vector<Vec3> coordinates;
  std::vector<std::array<std::uint32_t, 3>> triangles;  // 1-based, as written
  bool operator==(const TriangulatedFaceSet&) const = default;
};

// One inner loop (a void) of a face of a polygonal face set.
struct IndexedInnerLoop {
  std::uint32_t face = 0;              // position of its face in PolygonalFaceSet::faces
  std::vector<std::uint32_t> indices;  // 1-based, as written
  bool operator==(const IndexedInnerLoop&) const = default;
};

// IfcPolygonalFaceSet: the outer index loop of every face of 3 or more indices, and the inner
// loops of 3 or more indices of the kept faces with voids, in face order.
struct PolygonalFaceSet {
  std::vector<Vec3> coordinates;
  std::vector<std::vector<std::uint32_t>> faces;  // 1-based, as written
  std::vector<IndexedInnerLoop> inner_loops;
  bool operator==(const PolygonalFaceSet&) const = default;
};

// One inner bound (a hole) of a face of a shell.
struct InnerLoop {
  std::size_t face = 0;      // position of its face in FacetedBrep::faces
  std::vector<Vec3> points;  // in boundary order, reversed where the bound says so
  bool operator==(const InnerLoop&) const = default;
};

// Where one face set of a surface model begins: its first face in FacetedBrep::faces and its
// first curved face in FacetedBrep::surfaces.face_starts.
struct FaceSetStart {
  std::size_t faces = 0;
  std::size_t curved_faces = 0;
  bool operator==(const FaceSetStart&) const = default;
};

// Shells and surface models: the outer point loop of each face that decoded, in boundary order
// (reversed where the bound says so); a loop may have fewer than 3 points. The other bounds of
// the kept faces with 3 or more points are their holes, in face order and within a face in
// the order of its bounds. Edge loops follow their edges' curves. Advanced faces on curved
// surfaces come already tessellated in `surfaces` instead, or, where their surface cannot be
// drawn, as loops like the others.
struct FacetedBrep {
  std::vector<std::vector<Vec3>> faces;
  std::vector<InnerLoop> inner_loops;
  SurfaceTriangles surfaces = {};
  // Of a surface model, where each of its face sets begins, in order: each is a shell of its
  // own. Empty for a single shell.
  std::vector<FaceSetStart> sets = {};
  // Of a single shell of curved faces alone, each drawn as a shape drawn before, what names it
  // in the shell memo (see shell_key): finished before, the shell is finished as that one was,
  // and its faces have not been settled against each other (see append_brep_faces); else kept
  // once finished. Empty for any other.
  std::string shell = {};
  bool operator==(const FacetedBrep&) const = default;
};

Decoded<std::vector<Vec2>> decode_cartesian_point_list_2d(const Ctx& ctx, std::uint32_t id);
Decoded<std::vector<Vec3>> decode_cartesian_point_list_3d(const Ctx& ctx, std::uint32_t id);
Decoded<TriangulatedFaceSet> decode_triangulated_face_set(const Ctx& ctx, std::uint32_t id);
Decoded<PolygonalFaceSet> decode_polygonal_face_set(const Ctx& ctx, std::uint32_t id);
// Any entity whose attribute 0 lists faces (IfcClosedShell, IfcOpenShell,
// IfcConnectedFaceSet); its own type is not checked. A face is its IfcFaceOuterBound (the
// first bound when none is one) with the other bounds as holes. A face whose outer bound cannot
// be read is passed over, so the result may be empty; a hole that cannot be read is left out.
// Only the face list itself fails.
// Curved faces draw on `budget`, the document's; the forms without it have one of their own.
Decoded<FacetedBrep> decode_shell_faces(const Ctx& ctx, std::uint32_t id, SurfaceBudget& budget);
Decoded<FacetedBrep> decode_shell_faces(const Ctx& ctx, std::uint32_t id);
// The faces of every listed IfcConnectedFaceSet, IfcOpenShell or IfcClosedShell that
// decodes, in order.
Decoded<FacetedBrep> decode_face_based_surface_model(const Ctx& ctx, std::uint32_t id, SurfaceBudget& budget);
Decoded<FacetedBrep> decode_face_based_surface_model(const Ctx& ctx, std::uint32_t id);

}  // namespace brelo::ifc
