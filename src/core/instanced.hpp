#pragma once
// Shared meshes placed many times by 4x4 matrices.
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

struct MeshPrototype {
  // Prototype-local coordinates.
  std::vector<Point3> vertices;
  std::vector<Triangle> triangles;

  bool operator==(const MeshPrototype&) const = default;
};

struct MeshInstance {
  // Prototype-local to document coordinates, row-major, translation in elements 3, 7, 11.
  Matrix4 transform = kIdentity4;
  // Carried, never interpreted.
  std::optional<std::string> name;
  std::optional<std::string> source_ref;

  bool operator==(const MeshInstance&) const = default;
};

// A self-contained instanced mesh as a LandXML-shaped document holds it.
struct InstancedMesh {
  std::string name;
  MeshPrototype prototype;
  std::vector<MeshInstance> instances;
  std::optional<Rgba> color;

  bool operator==(const InstancedMesh&) const = default;
};

// Box of every placed copy: the prototype's box with its eight corners transformed by each
// instance's placement. None without instances or without prototype vertices.
std::optional<Aabb> world_bounds(const InstancedMesh& mesh);

// Box of the eight corners of `box` placed by `transform` (first three rows).
Aabb transformed_box(const Aabb& box, const Matrix4& transform);

}  // namespace brelo::core
