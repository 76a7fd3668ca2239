#pragma once
// A mesh in an item's own coordinates, before the product's node matrix places it: what the
// tessellators and synthesizers return and the mesh booleans take.
#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::ifc {

struct LocalMesh {
  std::vector<core::Point3> vertices;
  // 0-based indices into `vertices`; outward by the right-hand rule in the mesh's own frame.
  std::vector<core::Triangle> triangles;

  bool operator==(const LocalMesh&) const = default;
};

// Every triangle (a, b, c) becomes (a, c, b): the surface turned inside out.
void reverse_winding(std::span<core::Triangle> triangles);

// The volume a closed surface encloses, positive when its triangles face outward (negative for
// an inside-out one). Triangles with an index out of range are skipped. Measured from the first
// vertex, so that far-off coordinates lose no more precision than the mesh's own size.
double signed_volume(std::span<const core::Point3> vertices, std::span<const core::Triangle> triangles);

// How a surface bounds a solid. Closed: every edge, its two ends matched by position, is run as
// often one way as the other, so the triangles agree on which side is outside; then the sign of
// the enclosed volume tells which way they face. Anything else is Open, and its volume means
// nothing. Triangles with an index out of range or two corners at one position are passed
// over.
enum class Facing : std::uint8_t { Open, Positive, Negative };

Facing surface_facing(std::span<const core::Point3> vertices, std::span<const core::Triangle> triangles);

}  // namespace brelo::ifc
