#include "ifc/geometry/primitives.hpp"

// Placeholder bodies: the meshes are filled in next.
namespace brelo::ifc {

LocalMesh tessellate_axis_aligned_box(const core::Point3&, double, double, double) { return {}; }
LocalMesh tessellate_circle_extrusion(double, double) { return {}; }
LocalMesh tessellate_cone(double, double) { return {}; }
LocalMesh tessellate_sphere(double) { return {}; }
LocalMesh tessellate_rectangular_pyramid(double, double, double) { return {}; }
std::vector<core::Triangle> fan_triangulate(std::span<const std::uint32_t>) { return {}; }
LocalMesh polygonal_face_set_to_mesh(const PolygonalFaceSet&) { return {}; }
LocalMesh triangulated_face_set_to_mesh(const TriangulatedFaceSet&) { return {}; }
core::Matrix4 decode_position(const Ctx&, std::uint32_t) { return core::kIdentity4; }
void bake_placement(std::span<core::Point3>, const core::Matrix4&) {}
void append_face_loop(LocalMesh&, std::span<const Vec3>) {}

}  // namespace brelo::ifc
