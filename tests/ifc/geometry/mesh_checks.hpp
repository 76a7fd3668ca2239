#pragma once
// Checks of tessellated meshes that hold whatever the vertex and triangle order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/ifc_document.hpp"
#include "ifc/context/local_mesh.hpp"

namespace brelo::ifc::testing {

using PointKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Appends to `out` one geometry of a document's node, a mesh or an instance of a prototype, in
// metres, its points read as (y, x, z): east, north, up, so that a solid facing out encloses a
// positive volume. Other geometries add nothing.
inline void append_geometry(const core::IfcDocument& doc, const core::IfcGeometry& g, LocalMesh& out) {
  std::vector<core::Point3> points;
  const std::vector<core::Triangle>* triangles = nullptr;
  if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
    points = mesh->vertices;
    triangles = &mesh->triangles;
  } else if (const auto* instance = std::get_if<core::Instance>(&g)) {
    const core::MeshPrototype& p = doc.prototypes.at(instance->prototype);
    for (const core::Point3& v : p.vertices) points.push_back(core::transform_point(instance->transform, v));
    triangles = &p.triangles;
  } else {
    return;
  }
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  for (const core::Point3& p : points) out.vertices.push_back({p.y, p.x, p.z});
  for (core::Triangle t : *triangles) {
    for (std::uint32_t& i : t.indices) i += base;
    out.triangles.push_back(t);
  }
}

// A point as the edge checks match it: its coordinates to 1e-9.
inline PointKey point_key(const core::Point3& p) {
  return PointKey{std::llround(p.x * 1e9), std::llround(p.y * 1e9), std::llround(p.z * 1e9)};
}

// Every edge, matched by the positions of its ends to 1e-9, is run as often one way as the
// other: the surface is closed and its triangles agree on which side is outside. Edges that
// collapse to a point (at the poles of a sphere) are passed over.
inline bool closed_and_consistent(const LocalMesh& m) {
  std::map<std::pair<PointKey, PointKey>, int> runs;
  for (const core::Triangle& t : m.triangles) {
    for (int e = 0; e < 3; ++e) {
      const PointKey p = point_key(m.vertices.at(t.indices[e]));
      const PointKey q = point_key(m.vertices.at(t.indices[(e + 1) % 3]));
      if (p == q) continue;
      ++runs[{p, q}];
    }
  }
  for (const auto& [edge, count] : runs) {
    const auto back = runs.find({edge.second, edge.first});
    if (back == runs.end() || back->second != count) return false;
  }
  return true;
}

// How a mesh's edges, matched by their ends as closed_and_consistent matches them, fail to pair
// up: edges of one triangle only (a hole or a gap), edges of three or more (faces drawn over
// each other or crossing), and edges of two triangles that run them the same way (one of the
// two faces inside out).
struct EdgeCounts {
  std::size_t open = 0;
  std::size_t non_manifold = 0;
  std::size_t same_way = 0;
  bool operator==(const EdgeCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const EdgeCounts& c) {
  return out << c.open << " open, " << c.non_manifold << " non-manifold, " << c.same_way << " used twice the same way";
}

inline EdgeCounts edge_counts(const LocalMesh& m) {
  // Each edge by its ends in order, with how often it is run from the first to the second and
  // back.
  std::map<std::pair<PointKey, PointKey>, std::pair<int, int>> uses;
  for (const core::Triangle& t : m.triangles) {
    for (int e = 0; e < 3; ++e) {
      const PointKey p = point_key(m.vertices.at(t.indices[e]));
      const PointKey q = point_key(m.vertices.at(t.indices[(e + 1) % 3]));
      if (p == q) continue;
      if (p < q) {
        ++uses[{p, q}].first;
      } else {
        ++uses[{q, p}].second;
      }
    }
  }
  EdgeCounts out;
  for (const auto& [edge, runs] : uses) {
    const int all = runs.first + runs.second;
    if (all == 1) ++out.open;
    if (all >= 3) ++out.non_manifold;
    if (all == 2 && runs.first != 1) ++out.same_way;
  }
  return out;
}

}  // namespace brelo::ifc::testing
