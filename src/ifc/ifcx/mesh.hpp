#pragma once
// Triangles of IFCX meshes: vertex indices taken three at a time, or polygon faces fanned from
// their first vertex.
#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry.hpp"
#include "support/json_document.hpp"

namespace brelo::ifc::ifcx {

// The slot of an index that is no usable vertex number (negative, fractional, not a number,
// 2^32 or more). It stays in the list, so the indices after it keep their places, and it is
// never below a vertex count (a file cannot hold 2^32 - 1 points).
inline constexpr std::uint32_t kBadIndex = UINT32_MAX;

// The elements of "faceVertexIndices", one slot each.
std::vector<std::uint32_t> read_indices(support::json::Value indices);

// The elements of "faceVertexCounts": the value of a non-negative integer, else 0.
std::vector<std::uint64_t> read_counts(support::json::Value counts);

// Triples from the start (one or two left over are ignored), kept when all three indices are
// below `vertex_count`.
std::vector<core::Triangle> triangle_soup(std::span<const std::uint32_t> indices, std::size_t vertex_count);

// One fan per face of n indices (n from `counts`): faces of 2 or fewer, faces running past the
// indices and faces whose first index is no vertex are skipped; a triangle of the fan is kept
// when its other two indices are vertices.
std::vector<core::Triangle> triangulate_polygons(std::span<const std::uint32_t> indices,
                                                 std::span<const std::uint64_t> counts,
                                                 std::size_t vertex_count);

// The most triangles triangulate_polygons can give from `index_count` indices and these
// "faceVertexCounts": n - 2 for each face of n > 2 indices that fits. Read from the counts
// alone, which are a fraction of the indices.
std::uint64_t polygon_triangle_bound(std::size_t index_count, support::json::Value counts);

}  // namespace brelo::ifc::ifcx
