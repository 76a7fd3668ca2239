/*
 * Bounds an instanced mesh in document space: the prototype's vertex box is taken once, and each
 * instance's transform of its eight corners is joined in.
 */
#include "core/instanced.hpp"

namespace brelo::core {

Aabb transformed_box(const Aabb& box, const Matrix4& transform) {
  std::optional<Aabb> out;
  // Bits 1, 2 and 4 of corner pick max over min for x, y and z, so corner 5 gives (max.x, min.y,
  // max.z).
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                   (corner & 4) ? box.max.z : box.min.z};
    include_point(out, transform_point(transform, p));
  }
  return *out;
}

std::optional<Aabb> world_bounds(const InstancedMesh& mesh) {
  const std::optional<Aabb> local = points_bounds(mesh.prototype.vertices);
  if (!local) return std::nullopt;
  std::optional<Aabb> out;
  for (const MeshInstance& instance : mesh.instances)
    join_into(out, transformed_box(*local, instance.transform));
  return out;
}

}  // namespace brelo::core
