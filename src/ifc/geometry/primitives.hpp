#pragma once
// The fixed meshes of the CSG primitives, fan triangulation of index loops, face-set
// conversion and the triangulation of B-rep face loops. Every mesh is built in the
// primitive's own frame, in (x, y, z) order; vertex and triangle orders are part of the
// output (tests and the de-duplication pass rely on them).
#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/face_sets.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// Segments of every circle of the primitives and sweeps.
inline constexpr std::uint32_t kCircleSegments = 24;
// (cos θ, sin θ) at θ = k·2π/24.
Vec2 circle_direction(std::uint32_t k);

// A mesh holding a vertex that is not a finite number is emptied: an infinite or NaN
// dimension would otherwise reach the bounds of the whole document. True when it was.
bool clear_if_not_finite(LocalMesh& mesh);
// The same, naming the overflow for the item being built (Ctx::leave_out), so that the report
// says where its geometry went, as it does of coordinates that overflow once placed.
void clear_if_not_finite(const Ctx& ctx, LocalMesh& mesh);

// Corner and side lengths used as given: 8 vertices, 12 triangles. An odd number of negative
// lengths mirrors the box, so its triangles are then reversed to keep facing outward.
LocalMesh tessellate_axis_aligned_box(const core::Point3& corner, double a, double b, double c);
// Cylinder about +z, 24 segments, radius and height each 0 unless greater than 0: 50 vertices,
// 96 triangles. Also the mesh of a circle-profile extrusion.
LocalMesh tessellate_circle_extrusion(double radius, double height);
// 26 vertices, 48 triangles.
LocalMesh tessellate_cone(double radius, double height);
// 17 rings of 16 vertices from +z to −z: 272 vertices, 512 triangles, facing outward.
LocalMesh tessellate_sphere(double radius);
// Base |x| × |y| centred on the origin, apex at max(h, 0): 5 vertices, 6 triangles.
LocalMesh tessellate_rectangular_pyramid(double x, double y, double h);

// (l0, lk, lk+1) for k = 1 … n−2; nothing for fewer than 3 entries.
std::vector<core::Triangle> fan_triangulate(std::span<const std::uint32_t> loop);

// Face sets with their 1-based indices made 0-based; a triangle that uses index 0 or an index
// beyond the coordinate list is dropped, so the mesh never indexes outside its vertices.
// A polygonal face is fanned where the fan covers it once (triangles, convex faces), else
// ear-clipped in its own plane with its voids cut out; the fan again where clipping fails.
LocalMesh polygonal_face_set_to_mesh(const PolygonalFaceSet& set);
LocalMesh triangulated_face_set_to_mesh(const TriangulatedFaceSet& set);

// The matrix of an IfcAxis2Placement3D reference; the identity when it fails to decode.
core::Matrix4 decode_position(const Ctx& ctx, std::uint32_t placement);
// Every vertex replaced by M × (x, y, z, 1), in place.
void bake_placement(std::span<core::Point3> vertices, const core::Matrix4& m);

// Appends one planar face of a B-rep or surface model as new vertices (none shared with other
// faces) and triangles over them: ear-clipped in the outer loop's own plane (Newell normal)
// with the holes cut out, wound like the outer loop; without holes n − 2 triangles on the
// loop's vertices. The vertices are the outer loop's, then each cut hole's, each loop less the
// points within rounding of the one before them (2^-40 of the loop's reach) and a closing copy
// of its first. Where clipping fails, the fan (b, b+k, b+k+1) over the outer loop alone. Loops
// of 2 points or fewer add nothing; a hole of fewer than 3 points or with a coordinate that
// is no number is left out.
void append_face_loop(LocalMesh& mesh, std::span<const Vec3> loop, std::span<const InnerLoop> holes = {});
// Every face of a shell or surface model, with its holes, in order, then its faces already
// tessellated on curved surfaces. The shell, or each face set of a surface model, is then
// turned to face one way and outward where its faces close (see face_shell_one_way).
// The faces are taken and let go once drawn.
void append_brep_faces(const Ctx& ctx, LocalMesh& mesh, FacetedBrep brep);
// The same for a shell whose curved faces draw on `budget`: one the shell memo holds finished
// (see FacetedBrep::shell) is appended as that one was finished, its vertices its own faces'
// drawn vertices, and is not made whole or turned again; one it may keep is kept once finished.
void append_brep_faces(const Ctx& ctx, LocalMesh& mesh, FacetedBrep brep, SurfaceBudget& budget);

}  // namespace brelo::ifc
