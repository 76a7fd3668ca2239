/*
 * Turns IFCX mesh arrays into triangles, dropping any that name a vertex at or past vertex_count.
 * read_indices and read_counts convert JSON arrays entry for entry, so unusable entries keep their
 * positions. triangle_soup takes the indices three at a time; triangulate_polygons fans each
 * counted polygon from its first index. polygon_triangle_bound walks the counts the same way and
 * sums what the fans could give.
 */
#include "ifc/ifcx/mesh.hpp"

namespace brelo::ifc::ifcx {

namespace json = support::json;

std::vector<std::uint32_t> read_indices(json::Value indices) {
  std::vector<std::uint32_t> out;
  out.reserve(indices.size());
  for (const json::Value v : indices.elements()) {
    const json::Number n = v.number();
    // Anything but an unsigned integer below kBadIndex becomes kBadIndex, so later indices keep
    // their places.
    const bool usable = v.is_number() && n.kind == json::NumberKind::U64 && n.u < kBadIndex;
    out.push_back(usable ? static_cast<std::uint32_t>(n.u) : kBadIndex);
  }
  return out;
}

std::vector<std::uint64_t> read_counts(json::Value counts) {
  std::vector<std::uint64_t> out;
  out.reserve(counts.size());
  // An unreadable count becomes 0, which takes no indices.
  for (const json::Value v : counts.elements()) out.push_back(v.to_u64().value_or(0));
  return out;
}

std::vector<core::Triangle> triangle_soup(std::span<const std::uint32_t> indices, std::size_t vertex_count) {
  std::vector<core::Triangle> out;
  out.reserve(indices.size() / 3);
  for (std::size_t k = 0; k + 3 <= indices.size(); k += 3) {
    const std::uint32_t a = indices[k], b = indices[k + 1], c = indices[k + 2];
    if (a < vertex_count && b < vertex_count && c < vertex_count) out.push_back(core::Triangle{{a, b, c}});
  }
  return out;
}

std::vector<core::Triangle> triangulate_polygons(std::span<const std::uint32_t> indices,
                                                 std::span<const std::uint64_t> counts,
                                                 std::size_t vertex_count) {
  std::vector<core::Triangle> out;
  std::size_t cursor = 0;  // saturates at the end of the indices: nothing past it is read
  for (const std::uint64_t n : counts) {
    const std::size_t left = indices.size() - cursor;
    const bool fits = n <= left;
    // A polygon whose first index is out of range is dropped whole. Example: counts [4,3] give
    // (i0,i1,i2), (i0,i2,i3), (i4,i5,i6).
    if (n > 2 && fits && indices[cursor] < vertex_count) {
      const std::uint32_t f = indices[cursor];
      std::uint32_t b = indices[cursor + 1];
      for (std::size_t k = 2; k < n; ++k) {
        const std::uint32_t c = indices[cursor + k];
        if (b < vertex_count && c < vertex_count) out.push_back(core::Triangle{{f, b, c}});
        b = c;
      }
    }
    // After an overrun nothing is left, so only later counts of 0 fit and none of them emits.
    cursor = fits ? cursor + static_cast<std::size_t>(n) : indices.size();
  }
  return out;
}

std::uint64_t polygon_triangle_bound(std::size_t index_count, json::Value counts) {
  std::uint64_t out = 0;
  std::size_t cursor = 0;  // as triangulate_polygons moves it
  for (const json::Value v : counts.elements()) {
    const std::uint64_t n = v.to_u64().value_or(0);
    const bool fits = n <= index_count - cursor;
    // No vertex check, so this is never below what triangulate_polygons emits.
    if (n > 2 && fits) out += n - 2;
    cursor = fits ? cursor + static_cast<std::size_t>(n) : index_count;
  }
  return out;
}

}  // namespace brelo::ifc::ifcx
