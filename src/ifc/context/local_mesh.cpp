#include "ifc/context/local_mesh.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace brelo::ifc {

void reverse_winding(std::span<core::Triangle> triangles) {
  for (core::Triangle& t : triangles) std::swap(t.indices[1], t.indices[2]);
}

double signed_volume(std::span<const core::Point3> vertices, std::span<const core::Triangle> triangles) {
  if (vertices.empty()) return 0.0;
  const core::Point3 o = vertices[0];
  double six_volume = 0.0;
  for (const core::Triangle& t : triangles) {
    const auto [i, j, k] = t.indices;
    if (i >= vertices.size() || j >= vertices.size() || k >= vertices.size()) continue;
    const double ax = vertices[i].x - o.x, ay = vertices[i].y - o.y, az = vertices[i].z - o.z;
    const double bx = vertices[j].x - o.x, by = vertices[j].y - o.y, bz = vertices[j].z - o.z;
    const double cx = vertices[k].x - o.x, cy = vertices[k].y - o.y, cz = vertices[k].z - o.z;
    six_volume += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
  }
  return six_volume / 6.0;
}

Facing surface_facing(std::span<const core::Point3> vertices, std::span<const core::Triangle> triangles) {
  // Positions by their bits, -0 taken as 0: corners written as one point are equal to the bit
  // whatever face lists them, and a position that is not a number is still one position.
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
  const std::size_t n = vertices.size();
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  const auto key = [&](std::uint32_t i) {
    return std::tuple{bits(vertices[i].x), bits(vertices[i].y), bits(vertices[i].z)};
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  // Each vertex's position as a number, equal positions one number.
  std::vector<std::uint32_t> position(n);
  for (std::size_t k = 0; k < n; ++k) {
    position[order[k]] = k > 0 && key(order[k]) == key(order[k - 1]) ? position[order[k - 1]]
                                                                     : static_cast<std::uint32_t>(k);
  }
  // Each edge by its ends, the lower first, with +1 when run from the lower end and -1 the other
  // way: a closed, consistent surface sums to 0 on every edge.
  std::vector<std::pair<std::uint64_t, int>> runs;
  runs.reserve(3 * triangles.size());
  for (const core::Triangle& t : triangles) {
    const auto [i, j, k] = t.indices;
    if (i >= n || j >= n || k >= n) continue;
    const std::uint32_t p[3] = {position[i], position[j], position[k]};
    if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) continue;
    for (int e = 0; e < 3; ++e) {
      const std::uint32_t a = p[e], b = p[(e + 1) % 3];
      runs.emplace_back(std::uint64_t{std::min(a, b)} << 32 | std::max(a, b), a < b ? 1 : -1);
    }
  }
  if (runs.empty()) return Facing::Open;
  std::sort(runs.begin(), runs.end());
  for (std::size_t k = 0; k < runs.size();) {
    int sum = 0;
    const std::uint64_t edge = runs[k].first;
    for (; k < runs.size() && runs[k].first == edge; ++k) sum += runs[k].second;
    if (sum != 0) return Facing::Open;
  }
  const double volume = signed_volume(vertices, triangles);
  if (volume > 0.0) return Facing::Positive;
  if (volume < 0.0) return Facing::Negative;
  return Facing::Open;
}

}  // namespace brelo::ifc
